// Results and errors of the cloud session through the result dispatcher, in
// front of a scheduler of recording modules. Input records:
//   flags byte (bits 0-1 engine type, bit 2 an error instead of a result,
//   bits 3-4 the receive time's offset), stream byte (one of 8 open streams,
//   or 8 and above: a stream of no record), sub byte, descriptor length
//   (2 bytes) and text, content count byte, then per content: id length
//   byte, id, length (2 bytes), bytes.
// A descriptor text that is a JSON object is the descriptor itself (its
// "stmid" and "sub" kept when present); any other text becomes its "params".
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "AgentDoubles.h"
#include "JsonUtil.h"
#include "ParamsManager.h"
#include "ResultScheduler.h"
#include "StreamStats.h"
#include "naxo/INAXOAgent.h"

namespace {

AgentDoubles* gDoubles = nullptr;
TouchingListener gListener;
naxo::INAXOAgent* gAgent = nullptr;
android::sp<naxo::ResultScheduler>* gResults = nullptr;

const char* const kEngines[] = {"cloud", "local", "mixed", "mixed"};
const char* const kSubs[] = {"iat", "nlp", "asr", "tts", "tpp", ""};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gAgent == nullptr) {
        gDoubles = new AgentDoubles();
        gAgent = naxo::INAXOAgent::createAgent(
            R"({"speech":{"interact_mode":"oneshot","work_mode":"local"},"interact":{"interact_timeout":-1}})",
            &gListener);
        gDoubles->drain();
        gResults = new android::sp<naxo::ResultScheduler>(new naxo::ResultScheduler(gDoubles->scheduler().get()));
    }
    naxo::ResultScheduler* results = gResults->get();
    naxo::StreamStats* stats = naxo::StreamStats::getInstance();
    for (int i = 0; i < 8; ++i) {
        stats->addStream("f-" + std::to_string(i), 1000);
    }
    size_t pos = 0;
    auto next = [&]() -> int { return pos < size ? data[pos++] : 0; };
    auto bytes = [&](size_t n) {
        n = std::min(n, size - pos);
        std::string s(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    };
    std::string engine;
    while (pos < size) {
        const int flags = next();
        if (engine != kEngines[flags & 3]) {
            engine = kEngines[flags & 3];
            ParamsManager::parse(R"({"speech":{"intent_engine_type":")" + engine + R"("}})");
            results->reloadParams();
        }
        const std::string stream = "f-" + std::to_string(next() % 10);
        const std::string sub = kSubs[next() % 6];
        const int dlen = next() << 8 | next();
        const std::string text = bytes(size_t(dlen));
        Json::Value desc;
        if (!JsonUtil::parse(text, desc) || !desc.isObject()) {
            desc = Json::Value(Json::objectValue);
            desc["params"] = text;
        }
        if (!desc.isMember("stmid")) {
            desc["stmid"] = stream;
        }
        if (!desc.isMember("sub")) {
            desc["sub"] = sub;
        }
        std::map<std::string, std::string> contents;
        for (int n = next() % 4; n > 0 && pos < size; --n) {
            const std::string id = bytes(size_t(next() % 8));
            const int clen = next() << 8 | next();
            contents[id] = bytes(size_t(clen));
        }
        if (flags & 4) {
            results->onError(10100 + (dlen % 200), desc);
        } else {
            results->onResult(desc, contents, 1000 + ((flags >> 3) & 3) * 500);
        }
    }
    gDoubles->drain();
    // Records of the streams would grow with every input.
    stats->clearStats();
    gDoubles->clearCalls();
    return 0;
}
