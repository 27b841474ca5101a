#include "audiorecorder.h"

// The settings module's recorder: no tone; a start while recording answers true.
AudioRecorder *AudioRecorder::getInstance()
{
    static AudioRecorder recorder(StartRules {nullptr, true});
    return &recorder;
}
