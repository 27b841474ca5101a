#include "audiorecorder.h"

#include "dingplayer.h"

// The assistant's recorder: the prompt tone (which also silences any speech
// output) before every start; a start while recording is refused.
AudioRecorder *AudioRecorder::getInstance()
{
    static AudioRecorder recorder(StartRules {[] { DingPlayer::getInstance()->playDing(); }, false});
    return &recorder;
}
