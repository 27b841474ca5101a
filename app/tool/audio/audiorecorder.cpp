#include "audiorecorder.h"

#include "dingplayer.h"

namespace {
void playTone()
{
    DingPlayer::getInstance()->playDing();
}
} // namespace

AudioRecorder *AudioRecorder::getInstance()
{
    static AudioRecorder instance;
    return &instance;
}

AudioRecorder::AudioRecorder() : MicrophoneRecorder(StartRules {&playTone, false}) {}
