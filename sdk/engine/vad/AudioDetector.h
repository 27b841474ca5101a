// One interface over the two VAD engines: parameters, one result per frame,
// and the speech time-out neither engine knows.
#ifndef NAXO_AUDIO_DETECTOR_H
#define NAXO_AUDIO_DETECTOR_H

#include <json/json.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace naxo {

enum VadState { VAD_NONE = 0, VAD_BOS = 1, VAD_EOS = 2, VAD_BOS_TIMEOUT = 3, VAD_SPEECH_TIMEOUT = 4 };

// MetaDetector reads state, activity and error before it has set them all, so the caller passes in
// a zeroed result for each frame.
struct VadResult {
    int state;
    int activity;
    int level;
    int speechBegin;
    int speechEnd;
    int error;
    float confidence;
};

enum {
    VAD_ERROR_FRAME_LENGTH = 20012,
    VAD_ERROR_NO_ENGINE = 21003,
    VAD_ERROR_RESOURCE = 22002,
    VAD_MAX_FRAME_BYTES = 32768,
};

// The constructors leave mEngine null when the engine cannot be made, and process then answers
// VAD_ERROR_NO_ENGINE. The destructors do not free the engine, so destroy has to be called before
// deletion.
class AudioDetector {
public:
    virtual ~AudioDetector();
    virtual void destroy() = 0;
    virtual void reset() = 0;
    virtual void process(const void* audio, int length, bool last, VadResult* result) = 0;
    virtual void setParam(const std::string& key, const std::string& value) = 0;
    int getInitError() const { return mInitError; }

protected:
    AudioDetector() = default;
    // 21003 or 20012 into the result when the frame cannot be processed.
    bool checkFrame(const void* audio, int length, bool last, VadResult* result) const;
    void setSpeechTimeout(const std::string& value);
    bool speechTimedOut() const { return mSpeechTimeoutLimit > 0 && mBytesSinceBegin >= mSpeechTimeoutLimit; }
    void resetAdapter();

    std::mutex mLock;
    void* mEngine = nullptr;
    int mSampleRate = 0;
    int mSegmentBegin = 0;
    int mSegmentEnd = 0;
    // 0 for no segment, else the library's kind plus one, 1 to 3.
    int mSegmentKind = 0;
    int mEngineLevel = 0;
    Json::Value mParams;
    bool mSpeechBegun = false;
    bool mFirstSegment = true;
    int64_t mSpeechTimeoutLimit = INT64_MAX;
    // Counts from the frame after the one that began speech.
    int64_t mBytesSinceBegin = 0;
    // Begin of the utterance's first segment, reported again with its last one.
    int mUtteranceBegin = 0;
    int mInitError = 0;
};

}  // namespace naxo

#endif
