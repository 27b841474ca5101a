#pragma once

#include "microphonerecorder.h"

// The assistant's microphone: every start plays the prompt tone first
// (which also silences any speech output); a start while recording is
// refused, without the tone.
class AudioRecorder : public MicrophoneRecorder
{
    Q_OBJECT
public:
    static AudioRecorder *getInstance();

private:
    AudioRecorder();
};
