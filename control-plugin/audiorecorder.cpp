#include "audiorecorder.h"

AudioRecorder *AudioRecorder::getInstance()
{
    static AudioRecorder recorder;
    return &recorder;
}

AudioRecorder::AudioRecorder() : MicrophoneRecorder(StartRules {nullptr, true}) {}
