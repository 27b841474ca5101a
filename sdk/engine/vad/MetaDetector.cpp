// Model VAD adapter: the model resource is read once per process and shared;
// each detector loads it into its rate's slot and owns one engine instance.
#include "MetaDetector.h"

#include "FileUtil.h"
#include "JsonUtil.h"
#include "MetaVad.h"

#include <naxo/Buffer.h>

namespace naxo {

namespace {
std::mutex g_resourceLock;
// Set by the first read that succeeds; later detectors share that data even with another
// "res_path". It is not replaced after that, so the constructor can use it once the lock is
// released.
Buffer* g_resource = nullptr;  // kept for the life of the process
}  // namespace

MetaDetector::MetaDetector(const Json::Value& vadParams)
{
    mKeyMap = {{"vad_bos", "vad_starttimeout"}, {"vad_eos", "vad_endtimeout"}, {"threshold", "vad_threshold"}};
    for (const auto& k : mKeyMap)
        mKeySet.insert(k.first);
    mParams = vadParams;
    if (MetaVadInit() != 0)
        return;
    mSampleRate = JsonUtil::getInt(mParams, "sample_rate", 16000);
    const std::string path = JsonUtil::getString(mParams, "res_path", "");
    Buffer* res;
    {
        std::lock_guard<std::mutex> lock(g_resourceLock);
        if (!g_resource)
            g_resource = FileUtil::readResource(path);
        res = g_resource;
    }
    if (!res) {
        // The one failure with a code of its own; the others leave mInitError at 0 and show as
        // VAD_ERROR_NO_ENGINE from process.
        mInitError = VAD_ERROR_RESOURCE;
        return;
    }
    mRateFlag = mSampleRate == 16000 ? 1 : 0;
    if (MetaVadLoadModel(mRateFlag, res->data(), res->size()) != 0)
        return;
    MetaVadInstance* inst = nullptr;
    if (MetaVadCreate(&inst, mRateFlag) == 0)
        mEngine = inst;
}

MetaDetector::~MetaDetector() = default;

// Undoes the constructor in reverse: instance, model, library. Without an engine it does nothing,
// so a second call has no effect.
void MetaDetector::destroy()
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mEngine)
        return;
    MetaVadDestroy(static_cast<MetaVadInstance*>(mEngine));
    mEngine = nullptr;
    MetaVadUnloadModel(mRateFlag);
    MetaVadUninit();
}

void MetaDetector::reset()
{
    if (!mEngine)
        return;
    MetaVadReset(static_cast<MetaVadInstance*>(mEngine));
    resetAdapter();
}

// Reports the begin once until the next reset, and leaves a state already set for this frame in
// place.
void MetaDetector::speechSeen(VadResult* result)
{
    if (mSpeechBegun)
        return;
    mSpeechBegun = true;
    if (result->state == VAD_NONE)
        result->state = VAD_BOS;
}

// Runs on the same result for the frame's code and then for each segment code, so activity and
// state from an earlier pass carry over. Code 4 is the end if speech had begun, else the begin
// time-out; codes above 6 are passed on as errors.
void MetaDetector::mapStatus(VadResult* result, int code)
{
    bool quiet = false;  // codes that mark speech only through an earlier activity
    if (code == 0 || code == 6) {
        result->error = 0;
        mSegmentKind = 0;
        quiet = true;
    } else if (code == 1 || code == 2) {
        result->activity = 1;
        speechSeen(result);
    } else if (code == 3) {
        result->activity = 2;
        speechSeen(result);
    } else if (code == 5) {
        result->activity = 3;
        speechSeen(result);
    } else if (code == 4) {
        result->state = mSpeechBegun ? VAD_EOS : VAD_BOS_TIMEOUT;
        quiet = true;
    } else if (code > 6) {
        result->error = code;
        quiet = true;
    }
    if (quiet && !mSpeechBegun && result->activity != 0)
        speechSeen(result);
    // Fills an empty state only, so a begin or end in the same frame wins over the time-out.
    if (mSpeechBegun && result->state == VAD_NONE && speechTimedOut())
        result->state = VAD_SPEECH_TIMEOUT;
}

// The utterance's begin is kept for its last segment: kind 1 from 300 to 900 and then kind 3 from
// 2100 to 2600 end up reported as 300 to 2600. A first segment of kind 3 supplies both ends
// itself.
void MetaDetector::fillSegment(VadResult* result)
{
    if (mSegmentKind != 0) {
        result->activity = 3;
        if (mSegmentKind == 1 || (mFirstSegment && mSegmentKind == 3)) {
            result->speechBegin = mSegmentBegin;
            mUtteranceBegin = mSegmentBegin;
        }
        if (mSegmentKind == 3) {
            float mean = 1.0f;
            MetaVadGetScoreMean(static_cast<MetaVadInstance*>(mEngine), &mean);
            result->confidence = mean;
            result->speechBegin = mUtteranceBegin;
            result->speechEnd = mSegmentEnd;
        }
        mFirstSegment = false;
    }
    // Scales so that 7 becomes 30; the cast drops the fraction, so 3 gives 12.
    result->level = (int)((float)mEngineLevel * 30.0f / 7.0f);
}

void MetaDetector::process(const void* audio, int length, bool last, VadResult* result)
{
    if (!result || !checkFrame(audio, length, last, result))
        return;
    MetaVadInstance* inst = static_cast<MetaVadInstance*>(mEngine);
    const bool begunBefore = mSpeechBegun;
    const int code = MetaVadProcess(inst, audio, length, last ? 1 : 0, &mEngineLevel);
    if (begunBefore)
        mBytesSinceBegin += length;
    mapStatus(result, code);
    int segCode;
    // Goes on while the segment code is 5 and the closing kind 3 has not come; an error ends it
    // before the segment is filled in.
    while (result->error == 0) {
        MetaVadSegment seg{0, 0, 1};
        segCode = MetaVadGetSegment(inst, &seg);
        mSegmentBegin = seg.begin;
        mSegmentEnd = seg.end;
        // Must be set before mapStatus, which clears it again for codes 0 and 6.
        mSegmentKind = seg.kind >= 0 && seg.kind <= 2 ? seg.kind + 1 : 0;
        mapStatus(result, segCode);
        if (result->error != 0)
            break;
        fillSegment(result);
        if (mSegmentKind == 3 || segCode != 5)
            break;
    }
}

void MetaDetector::setParam(const std::string& key, const std::string& value)
{
    if (!mEngine || key.empty())
        return;
    MetaVadInstance* inst = static_cast<MetaVadInstance*>(mEngine);
    // mKeySet holds the keys of mKeyMap, so this lookup adds no entry. "vad_eos" reaches the
    // library as "vad_endtimeout", while "speech_timeout" stays in the adapter.
    if (mKeySet.count(key))
        MetaVadSetParam(inst, mKeyMap[key].c_str(), value.c_str());
    else if (key == "speech_timeout")
        setSpeechTimeout(value);
    else
        MetaVadSetParam(inst, key.c_str(), value.c_str());
}

}  // namespace naxo
