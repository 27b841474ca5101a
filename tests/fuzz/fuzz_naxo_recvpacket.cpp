// One up-channel frame through RecvPacket::fromPBTPData, then the result's
// arguments and parameter text. Twice: the input as the frame, and the input
// as the CS message inside a frame encrypted (and, when long, deflated) with
// the stream key, so the layers below the cipher are reached too.
#include "AesCipher.h"
#include "PacketKey.h"
#include "RecvPacket.h"
#include "ZlibUtil.h"

#include <cstdint>
#include <string>

namespace pbtp = com::sarnova::naxo::api::protocol;

namespace {

void readPacket(const std::string& frame)
{
    std::string data;
    android::sp<RecvPacket> p = RecvPacket::fromPBTPData(frame.data(), int(frame.size()), data);
    if (p == nullptr)
        return;
    p->getSub();
    p->getRstId();
    p->getArg("lrst");
    p->getResultParams();
    p->toString();
}

std::string wrap(const std::string& cs)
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
    si->set_mstreamno(3);
    si->set_mencrypted(pbtp::ENCRYPT_AES);
    si->set_mcompressed(compress ? pbtp::COMPRESS_ZLIB : pbtp::COMPRESS_NONE);
    android::sp<AesCipher> cipher = new AesCipher(buildPacketKey(3), AesCipher::ENCRYPT, AesCipher::MODE_CBC);
    msg.mutable_mstream()->add_mstreamdata()->set_mdata(cipher->encrypt(payload.data(), unsigned(payload.size())));
    return msg.SerializeAsString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    readPacket(input);
    if (!input.empty())
        readPacket(wrap(input));
    return 0;
}
