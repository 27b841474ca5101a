/*
 * Holds what both VAD adapters share: the frame check, the speech time-out turned into bytes, and
 * the utterance state that a reset clears.
 */
#include "AudioDetector.h"

#include "StringUtil.h"

namespace naxo {

AudioDetector::~AudioDetector() = default;

bool AudioDetector::checkFrame(const void* audio, int length, bool last, VadResult* result) const
{
    if (!mEngine) {
        result->error = VAD_ERROR_NO_ENGINE;
        return false;
    }
    // A last frame may be null or empty.
    if (!last && (!audio || length < 1 || length > VAD_MAX_FRAME_BYTES)) {
        result->error = VAD_ERROR_FRAME_LENGTH;
        return false;
    }
    return true;
}

void AudioDetector::setSpeechTimeout(const std::string& value)
{
    const int64_t ms = StringUtil::toLong(value);
    // Two bytes per sample: 2000 ms at 16000 Hz is 64000 bytes. Zero or less switches the time-out
    // off.
    mSpeechTimeoutLimit = ms <= 0 ? INT64_MAX : (int64_t)mSampleRate * 2 * ms / 1000;
}

void AudioDetector::resetAdapter()
{
    mSegmentBegin = mSegmentEnd = mSegmentKind = 0;
    mEngineLevel = 0;
    mBytesSinceBegin = 0;
    mSpeechBegun = false;
    mFirstSegment = true;
    mUtteranceBegin = 0;
}

}  // namespace naxo
