#pragma once

#include "microphonerecorder.h"

// The settings module's microphone: no prompt tone; a start while recording
// answers true.
class AudioRecorder : public MicrophoneRecorder
{
    Q_OBJECT
public:
    static AudioRecorder *getInstance();

private:
    AudioRecorder();
};
