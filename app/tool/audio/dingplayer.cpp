/*
 * Plays a short PCM clip from the program's own resources on a separate thread while the caller
 * blocks until it ends. playDing starts the thread and joins it, and run hands the clip to
 * AudioPlayerStream. The single instance is created on first use under a lock that destroyInstance
 * also takes.
 */
#include "dingplayer.h"

#include "audioformat.h"
#include "audioplayerstream.h"
#include "threadhandoff.h"
#include "vsoundeffect.h"

#include <mutex>


// The resource lives in an archive: nothing else would pull it into the program.
static void initDingResource()
{
    Q_INIT_RESOURCE(ding);
}

namespace {
std::mutex s_instanceLock;
DingPlayer *s_instance = nullptr;
} // namespace

DingPlayer *DingPlayer::getInstance()
{
    std::lock_guard<std::mutex> locker(s_instanceLock);
    if (!s_instance)
        s_instance = new DingPlayer;
    return s_instance;
}

void DingPlayer::destroyInstance()
{
    DingPlayer *player;
    {
        std::lock_guard<std::mutex> locker(s_instanceLock);
        player = s_instance;
        s_instance = nullptr;
    }
    // Deleted after the lock is released, because the destructor waits for a tone still playing.
    delete player;
    VSoundEffect::stopAll();
}

DingPlayer::DingPlayer()
{
    initDingResource();
}

DingPlayer::~DingPlayer()
{
    wait();
    ThreadHandOff::joined();
}

bool DingPlayer::playDing()
{
    start(QThread::InheritPriority);
    wait();
    ThreadHandOff::joined();
    return true;
}

void DingPlayer::playErrorSound()
{
    VSoundEffect::playSystemSoundEffect(VSoundEffect::ErrorSound);
}

void DingPlayer::run()
{
    AudioPlayerStream::getInstance()->playFileSync(pcm16Format(44100, 2), QStringLiteral(":/res/ding.pcm"));
    ThreadHandOff::finished();
}
