// Fixed-point front-end adapter: the work memory lives in the detector itself.
#include "FixFrontDetector.h"

#include "JsonUtil.h"
#include "StringUtil.h"

#include <climits>
#include <map>

namespace naxo {

namespace {
const std::map<std::string, int>& paramNumbers()
{
    static const std::map<std::string, int> table = {
        {"vad_bos", 0}, {"vad_eos", 1}, {"speech_timeout", 3}, {"early_start", 4}, {"threshold", 6}};
    return table;
}
}  // namespace

// mUserSys refers to mWork inside this object, so the detector must stay at one address while the
// engine lives. If the create call leaves fe null, mEngine stays null and process answers
// VAD_ERROR_NO_ENGINE.
FixFrontDetector::FixFrontDetector(const Json::Value& vadParams) : mUserSys{mWork, SARN_WORK_BYTES}
{
    mParams = vadParams;
    paramNumbers();
    mSampleRate = JsonUtil::getInt(mParams, "sample_rate", 16000);
    SarnNAXOFixFront* fe = nullptr;
    SarnNAXOFixFrontCreate(&fe, &mUserSys, mSampleRate);
    mEngine = fe;
}

FixFrontDetector::~FixFrontDetector() = default;

void FixFrontDetector::destroy()
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mEngine)
        return;
    SarnNAXOFixFrontDestroy(static_cast<SarnNAXOFixFront*>(mEngine));
    mEngine = nullptr;
}

// Clears the utterance state but keeps the speech time-out that setParam set.
void FixFrontDetector::reset()
{
    if (!mEngine)
        return;
    SarnNAXOFixFrontReset(static_cast<SarnNAXOFixFront*>(mEngine));
    resetAdapter();
}

void FixFrontDetector::mapStatus(VadResult* result, int code)
{
    result->state = VAD_NONE;
    if (code == 5) {
        mSpeechBegun = true;
        result->state = VAD_BOS;
    } else if (code == 8 || code == 9) {
        result->state = VAD_EOS;
    } else if (code == 10) {
        result->state = VAD_BOS_TIMEOUT;
    }
    // Overrides even an end reported for the same frame, and repeats on later frames until reset.
    // With a limit of 64000 bytes and 960-byte frames it comes at the 67th frame after the one
    // that began speech.
    if (mSpeechBegun && speechTimedOut())
        result->state = VAD_SPEECH_TIMEOUT;
}

void FixFrontDetector::process(const void* audio, int length, bool last, VadResult* result)
{
    if (!result || !checkFrame(audio, length, last, result))
        return;
    SarnNAXOFixFront* fe = static_cast<SarnNAXOFixFront*>(mEngine);
    result->error = SarnNAXOFixFrontAppendData(fe, audio, length);
    const uint8_t* data = nullptr;
    int bytes, isShort, endState, tail, beginMode, wait;
    const int code = SarnNAXOFixFrontGetSpeech(fe, &data, &bytes, &isShort, &endState, &tail, &beginMode, &wait);
    // Counted before mapStatus can set mSpeechBegun, so the frame that begins speech is left out.
    if (mSpeechBegun)
        mBytesSinceBegin += length;
    mapStatus(result, code);
}

void FixFrontDetector::setParam(const std::string& key, const std::string& value)
{
    if (!mEngine || key.empty())
        return;
    const auto it = paramNumbers().find(key);
    if (it == paramNumbers().end())
        return;
    // There is no return here: the value also goes to the library, as parameter 3.
    if (key == "speech_timeout")
        setSpeechTimeout(value);
    const long v = StringUtil::toLong(value);
    // Clamped to the int range: where long has 64 bits, 5000000000 becomes 2147483647.
    SarnNAXOFixFrontSetParam(static_cast<SarnNAXOFixFront*>(mEngine), it->second,
                             (int)(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v)));
}

}  // namespace naxo
