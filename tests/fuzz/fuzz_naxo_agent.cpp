// Command sequences (type, arguments, parameter text, data) through the
// agent's sendMessage against the recording modules. Input records:
// type byte (minus 2), arg1 byte, arg2 byte, params length byte, params,
// data length byte, data.
#include <cstdint>
#include <cstring>
#include <string>

#include "AgentDoubles.h"
#include "JsonUtil.h"
#include "naxo/INAXOAgent.h"
#include "naxo/NAXODefs.h"

namespace {

AgentDoubles* gDoubles = nullptr;
TouchingListener gListener;
naxo::INAXOAgent* gAgent = nullptr;

// The "log" section could point the data logs at any folder: never fuzzed.
std::string withoutLogSection(const std::string& text)
{
    Json::Value v;
    if (!JsonUtil::parse(text, v) || !v.isObject()) {
        return text;
    }
    v.removeMember("log");
    return JsonUtil::toString(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (gAgent == nullptr) {
        gDoubles = new AgentDoubles();
        gAgent = naxo::INAXOAgent::createAgent(
            R"({"speech":{"interact_mode":"continuous","work_mode":"local"}})", &gListener);
    }
    size_t pos = 0;
    auto next = [&]() -> int { return pos < size ? data[pos++] : 0; };
    while (pos < size) {
        const int type = next() % 30 - 2;
        const int arg1 = next() % 8 - 1;
        const int arg2 = next() % 8 - 1;
        const size_t plen = std::min<size_t>(next(), size - pos);
        std::string params(reinterpret_cast<const char*>(data + pos), plen);
        pos += plen;
        if (type == naxo::CMD_SET_PARAMS) {
            params = withoutLogSection(params);
        }
        const size_t dlen = std::min<size_t>(next(), size - pos);
        naxo::Buffer* buffer = nullptr;
        if (dlen > 0) {
            buffer = naxo::Buffer::alloc(dlen);
            std::memcpy(buffer->data(), data + pos, dlen);
        }
        pos += dlen;
        naxo::INAXOMessage* m = naxo::INAXOMessage::create(type, arg1, arg2, params.c_str(), buffer);
        gAgent->sendMessage(*m);
        m->destroy();
    }
    gDoubles->drain();
    gDoubles->clearCalls();
    return 0;
}
