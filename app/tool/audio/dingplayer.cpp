#include "dingplayer.h"

#include "audioformat.h"
#include "audioplayerstream.h"
#include "threadhandoff.h"
#include "vsoundeffect.h"


// The resource lives in an archive: nothing else would pull it into the program.
static void initDingResource()
{
    Q_INIT_RESOURCE(ding);
}

DingPlayer *DingPlayer::getInstance()
{
    static DingPlayer instance;
    return &instance;
}

DingPlayer::DingPlayer()
{
    initDingResource();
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
