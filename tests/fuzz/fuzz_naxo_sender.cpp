// Result frames through the data sender's receive path, against a table of
// streams: the input is a kind, data status, frame id and return code byte,
// then the "args" text, a zero byte and the result data. The message is put in
// a frame encrypted with a stream key, as the cloud sends it; the input as a
// bare frame goes in too.
#include "AesCipher.h"
#include "DataSender.h"
#include "PacketKey.h"
#include "ZlibUtil.h"

#include <cstdint>
#include <string>

namespace pbtp = com::sarnova::naxo::api::protocol;

namespace {

// Takes everything in and keeps nothing.
class QuietSession : public SessionContext {
public:
    int getSessionNo() override { return 901; }
    void sendMessage(const LooperMessage&, bool) override {}
    void sendMessageDelayed(const LooperMessage&, long) override {}
    bool isPushConnected() override { return true; }
    bool isQuickRestart() override { return false; }
};

const char* const kStreams[] = {"s-1", "s-2", "tts-1"};

android::sp<DataSender> makeSender()
{
    // Not started: no threads, every task refused, the receive path as it runs on the connection's thread.
    android::sp<DataSender> sender = new DataSender(new QuietSession());
    for (const char* id : kStreams) {
        sender->getStreams()->addStream(new DataStream(id));
    }
    return sender;
}

std::string frameOf(const std::string& cs, int streamNo)
{
    std::string payload = cs;
    const bool compress = cs.size() > 512;
    if (compress) {
        payload.clear();
        ZlibUtil::compress(cs.data(), unsigned(cs.size()), payload, false, -1);
    }
    pbtp::NAXOPBTPMSG msg;
    msg.set_mtype(pbtp::PBTP_TYPE_STREAM);
    auto* si = msg.mutable_mstream()->mutable_mstreaminfo();
    si->set_mstreamno(streamNo);
    si->set_mencrypted(pbtp::ENCRYPT_AES);
    si->set_mcompressed(compress ? pbtp::COMPRESS_ZLIB : pbtp::COMPRESS_NONE);
    android::sp<AesCipher> cipher = new AesCipher(buildPacketKey(streamNo), AesCipher::ENCRYPT, AesCipher::MODE_CBC);
    msg.mutable_mstream()->add_mstreamdata()->set_mdata(cipher->encrypt(payload.data(), unsigned(payload.size())));
    return msg.SerializeAsString();
}

std::string resultOf(const uint8_t* data, size_t size)
{
    const int kinds[] = {1, 2, 2, 2, 5, 3};
    const int codes[] = {0, 0, 0, 10146, 10407, 11800, 10147, 0};
    NAXODataMsg::NAXOCSMsg cs;
    const int kind = kinds[data[0] % 6];
    cs.set_mmsgtype(static_cast<NAXODataMsg::CsMsgType>(kind));
    const std::string rest(reinterpret_cast<const char*>(data + 4), size - 4);
    const size_t zero = rest.find('\0');
    const std::string args = rest.substr(0, zero);
    const std::string body = zero == std::string::npos ? std::string() : rest.substr(zero + 1);
    const std::string streamId = kStreams[data[1] % 3];
    if (kind == 1) {
        auto* ack = cs.mutable_muploadresponse();
        ack->set_mretcode(codes[data[3] % 8]);
        ack->set_mframeid(data[2]);
        (*ack->mutable_muploadparams())["stmid"] = streamId;
        return cs.SerializeAsString();
    }
    auto* result = cs.mutable_mdownloadresult();
    result->set_mretcode(codes[data[3] % 8]);
    auto* sd = result->mutable_mstructdata();
    sd->mutable_mstreaminfo()->set_mstreamid(streamId);
    sd->mutable_mstreaminfo()->set_mdatastatus(static_cast<NAXODataMsg::DataStatus>(data[1] / 3 % 4));
    sd->mutable_mstreaminfo()->set_mframeid(data[2] % 8);
    sd->mutable_mcontent()->set_mdata(body);
    (*sd->mutable_mdataparams())["args"] = args;
    return cs.SerializeAsString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static android::sp<DataSender> sender = makeSender();
    // One table for a while, so that results of one stream meet; then a fresh one.
    static int runs = 0;
    if (++runs % 64 == 0) {
        sender = makeSender();
    }
    sender->onUpData(reinterpret_cast<const char*>(data), int(size));
    if (size >= 4) {
        const std::string frame = frameOf(resultOf(data, size), 3);
        sender->onUpData(frame.data(), int(frame.size()));
    }
    return 0;
}
