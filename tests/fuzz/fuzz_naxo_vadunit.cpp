// Blocks of any size, status and encoding into the VAD unit, which forwards
// into a cloud unit, between starts, stops, resets and parameter changes; each
// input ends with both units' threads through its blocks and the units released.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "AudioBlock.h"
#include "BusinessModule.h"
#include "Handler.h"
#include "IatUnit.h"
#include "LoopBarrier.h"
#include "ParamsManager.h"
#include "VadUnit.h"
#include "vad_model_file.h"

namespace {

// Feeds a VAD unit linked to a cloud unit, both built anew for each input under this bare owner.
// The first byte sets the starting parameters; each later byte is an operation whose low three
// bits choose the action and whose high bits are its arguments.
class Owner : public naxo::BusinessModule {
public:
    Owner() : BusinessModule(nullptr) {}
    void reloadParams() override {}
};

const char* const kEncodings[] = {"speex-wb;7", "raw", "opus-wb", "speex", "opus;16000", "ico", "pcm", ""};

// Bit 0 wins over bit 1 for the engine. For example, flags 0x46 gives "fixfront", VAD off,
// "rec_only" and the longer timeouts.
void setParams(uint8_t flags, const std::string& model)
{
    Json::Value vad(Json::objectValue);
    vad["engine_type"] = flags & 1 ? "meta" : flags & 2 ? "fixfront" : "other";
    vad["res_path"] = model;
    vad["vad_enable"] = flags & 4 ? "0" : "1";
    vad["vad_eos"] = flags & 8 ? "300" : "1000";
    vad["vad_bos"] = flags & 16 ? "200" : "5000";
    Json::Value iat(Json::objectValue);
    iat["sample_rate"] = flags & 32 ? 8000 : 16000;
    Json::Value speech(Json::objectValue);
    speech["work_mode"] = flags & 64 ? "rec_only" : "intent";
    speech["interact_mode"] = flags & 128 ? "oneshot" : "continuous";
    ParamsManager::mergeSection("vad", vad);
    ParamsManager::mergeSection("iat", iat);
    ParamsManager::mergeSection("speech", speech);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzvad::ModelFile model;
    static const bool parsed = ParamsManager::parse("{}");
    (void)parsed;
    if (size < 1)
        return 0;
    setParams(data[0], model.path);
    android::sp<Owner> owner = new Owner();
    android::sp<naxo::VadUnit> vad = new naxo::VadUnit(owner.get());
    android::sp<naxo::IatUnit> iat = new naxo::IatUnit(owner.get());
    vad->setIatUnit(iat);
    // Only the cloud unit is started here; the VAD unit waits for operation 0, so blocks can reach
    // it before any start.
    iat->start();
    size_t pos = 1;
    while (pos < size) {
        const uint8_t op = data[pos++];
        switch (op % 8) {
        case 0:
            vad->start();
            break;
        case 1:
            vad->stop();
            break;
        case 2:
            vad->reset(op & 8);
            break;
        case 3:
            // The operation byte doubles as the flags. Its low bits are 011 here, so this path
            // always picks "meta" with VAD on; only the first byte can choose another engine.
            setParams(op, model.path);
            vad->updateParams();
            break;
        default: {
            // A block: length from the next two bytes, status and encoding from op.
            size_t len = 0;
            if (pos + 2 <= size) {
                // Big-endian, 0 to 2999: bytes 0x0C 0x00 make 3072, hence 72.
                len = (size_t(data[pos]) << 8 | data[pos + 1]) % 3000;
                pos += 2;
            }
            const size_t n = len < size - pos ? len : size - pos;
            naxo::Buffer* buffer = nullptr;
            // An empty block has no buffer unless bit 6 is set, which gives it a zero-length one.
            if (n > 0 || op & 64) {
                buffer = naxo::Buffer::alloc(n);
                if (n > 0)
                    std::memcpy(buffer->data(), data + pos, n);
            }
            pos += n;
            Json::Value params(Json::objectValue);
            if (!(op & 128))
                params["data_encoding"] = kEncodings[(op >> 3) % 8];
            // Status is bits 5-6 and encoding bits 3-5, so they share bit 5: 0x54 means status 2
            // and "opus-wb".
            vad->writeAudio(new naxo::AudioBlock(buffer, params, (op >> 5) % 4, 0, 0));
            break;
        }
        }
    }
    // The VAD unit goes first because it forwards into the cloud unit, whose queue must hold those
    // blocks before its own wait.
    Barrier::pass(vad->getLooper());
    Barrier::pass(iat->getLooper());
    vad->release();
    iat->release();
    return 0;
}
