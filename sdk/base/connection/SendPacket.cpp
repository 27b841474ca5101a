/*
 * Turns one data block into a transport message. The constructor moves stream fields out of the
 * block's parameters; pack then builds the data message with toCSMsg, and toPBTPMsg serialises it,
 * has encodePayload deflate and encrypt it, and wraps the result with stream information. Frame
 * id, flags, stream number and session fields must be set before packing, since they are read at
 * that point. The packet also keeps its send time and its result for later timing.
 */
#include "SendPacket.h"

#include "AesCipher.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "PacketKey.h"
#include "RecvPacket.h"
#include "ZlibUtil.h"

#include <charconv>

namespace pbtp = com::sarnova::naxo::api::protocol;

namespace {

const char kTag[] = "SendPacket";
// The protocol version the library speaks.
const int kProtocolVersion = 1;
// Serialised CS messages longer than this are deflated.
const size_t kCompressAbove = 512;

// label + the decimal text of value ("%d"), without printf's cost on every packet.
void appendNumber(std::string& out, const char* label, int value)
{
    // Twelve characters are enough for the longest int, "-2147483648", which takes 11. No NUL is
    // written, so the end pointer from to_chars marks the length.
    char digits[12];
    out.append(label).append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

} // namespace

SendPacket::SendPacket(const android::sp<DataBlock>& block)
    : block(block), sendTime(0), sent(false), sendCount(0), resendCount(0), ackTimerId(-1)
{
    flags = 0;
    frameId = 0;
    vcmsgType = 0;
    if (block == nullptr)
        return;
    // This refers to the block's own parameters, so the fields taken below are gone from the block
    // too and do not turn up again among the data parameters in toCSMsg.
    Json::Value& params = block->params;
    if (JsonUtil::hasKey(params, "vcmsg_type"))
        vcmsgType = JsonUtil::getInt(params, "vcmsg_type", 0);
    stmid = JsonUtil::takeString(params, "stmid", "");
    JsonUtil::takeLong(params, "prep_time", 0);
    streamNo = 0;
    dataStatus = block->status;
    dtf = JsonUtil::takeString(params, "dtf", "");
    dte = JsonUtil::takeString(params, "dte", "");
    // Only text, audio and image travel with a data type.
    dataType = block->dataType >= 0 && block->dataType <= 2 ? block->dataType : INT_MIN;
    encrypted = 0;
    compressed = 0;
}

SendPacket::~SendPacket() = default;

// A send count above 0 means the packet has gone out before. The receiver may have missed the
// first copy, so a resend carries the session fields again.
bool SendPacket::carriesMeta(bool withMeta) const
{
    return isBegin() || sendCount > 0 || withMeta;
}

bool SendPacket::toCSMsg(NAXODataMsg::NAXOCSMsg* cs, bool withMeta)
{
    if (block == nullptr) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "pack CsMsg failed, send data is null.");
        return false;
    }
    NAXODataMsg::StructUploadDataRequest* request = cs->mutable_muploadrequest();
    NAXODataMsg::StructData* data = request->mutable_mstructdata();
    NAXODataMsg::StructDataContent* content = data->mutable_mcontent();
    content->set_mdataformat(dtf);
    content->set_mdataencode(dte);
    // A block without bytes leaves the data field unset, but its status and frame id still go out.
    if (block->getDataLen() > 0)
        content->set_mdata(block->getData(), block->getDataLen());
    NAXODataMsg::StructDataStreamInfo* place = data->mutable_mstreaminfo();
    place->set_mstreamid(stmid);
    place->set_mframeid(frameId);
    place->set_mdatastatus(static_cast<NAXODataMsg::DataStatus>(dataStatus));

    // Rebuilt on each call, so getInfo describes the latest packing and not a sum of all attempts.
    info.clear();
    info.append("streamId=").append(stmid);
    appendNumber(info, "\nframeId=", frameId);
    info.append("\nsid=").append(sid);
    appendNumber(info, "\ndataType=", dataType);
    appendNumber(info, "\ndataStatus=", dataStatus);
    appendNumber(info, "\ndataLen=", block->getDataLen());

    if (isBegin()) {
        // Works on a copy: the three texts are taken out of it, and a resend must still find them
        // in the block. What remains after that becomes the data parameters.
        Json::Value rest = block->params;
        const std::string args = JsonUtil::takeString(rest, "args", "");
        const std::string userparams = JsonUtil::takeString(rest, "userparams", "");
        const std::string params = JsonUtil::takeString(rest, "params", "");
        (*content->mutable_mdatacontentparams())["args"] = args;
        auto& dataParams = *data->mutable_mdataparams();
        for (const auto& entry : JsonUtil::toStringMap(rest))
            dataParams[entry.first] = entry.second;
        auto& uploadParams = *request->mutable_muploadparams();
        uploadParams["userparams"] = userparams;
        uploadParams["params"] = params;
        info += "\nargs=" + args + "\nparams=" + params + "\nuserParams=" + userparams;
    }
    // INT_MIN marks a block whose type is outside 0 to 2; the type field is then left unset.
    if (dataType != INT_MIN)
        data->set_mdatatype(static_cast<NAXODataMsg::DataType>(dataType));
    request->set_mframeid(frameId);

    if (carriesMeta(withMeta)) {
        NAXODataMsg::StructMetaData* meta = cs->mutable_mmetadata();
        meta->set_msessionid(sid);
        meta->set_mappid(appId);
        meta->set_muid(uid);
        meta->set_msvrinstid(chid);
    }
    cs->set_mmsgtype(static_cast<NAXODataMsg::CsMsgType>(vcmsgType));
    return true;
}

// Compresses before encrypting, because encrypted bytes hardly shrink. It also sets the compressed
// and encrypted members that toPBTPMsg copies into the stream information afterwards.
std::string SendPacket::encodePayload(const std::string& text)
{
    std::string deflated;
    const std::string* plain = &text;
    // A text of exactly 512 bytes goes as it is; 513 bytes are deflated.
    if (text.size() > kCompressAbove) {
        ZlibUtil::compress(text.data(), static_cast<unsigned>(text.size()), deflated, false, -1);
        plain = &deflated;
        compressed = 1;
    } else {
        compressed = 0;
    }
    // The key depends on the stream number, which also travels in the stream information, so the
    // number must not change between this call and the send.
    android::sp<AesCipher> cipher = new AesCipher(buildPacketKey(streamNo), AesCipher::ENCRYPT, AesCipher::MODE_CBC);
    std::string out = cipher->encrypt(plain->data(), static_cast<unsigned>(plain->size()));
    encrypted = 1;
    return out;
}

bool SendPacket::toPBTPMsg(const NAXODataMsg::NAXOCSMsg& cs, pbtp::NAXOPBTPMSG* msg, bool withMeta)
{
    msg->set_mtype(static_cast<pbtp::PbtpMsgType>(flags));
    msg->set_mversion(kProtocolVersion);
    if (flags & FLAG_PINGPONG)
        msg->mutable_mpingpong()->set_menum1(static_cast<pbtp::PingPongValue>(pingPongValue));
    // A message without the stream flag is finished here and needs no payload.
    if (!(flags & FLAG_STREAM))
        return true;
    pbtp::Stream* stream = msg->mutable_mstream();
    pbtp::StreamInfo* si = stream->mutable_mstreaminfo();
    si->set_menum1(static_cast<pbtp::StreamKind>(streamInfo1));
    si->set_mstreamno(streamNo);
    si->set_mint3(streamInfo3);
    si->set_mint4(streamInfo4);
    std::string payload = encodePayload(cs.SerializeAsString());
    // An empty payload counts as a failed encryption, and pack returns false.
    if (payload.empty())
        return false;
    stream->add_mstreamdata()->set_mdata(std::move(payload));
    // Only now: the flags describe the payload just made.
    si->set_mencrypted(static_cast<pbtp::EncryptType>(encrypted));
    si->set_mcompressed(static_cast<pbtp::CompressType>(compressed));
    if (carriesMeta(withMeta)) {
        pbtp::StreamContext* ctx = stream->mutable_mcontext();
        ctx->set_menum4(pbtp::CONTEXT_KIND_DEFAULT);
        (*ctx->mutable_mstreamcontext())["chid"] = chid;
        (*ctx->mutable_mstreamcontext())["sid"] = sid;
    }
    return true;
}

bool SendPacket::pack(pbtp::NAXOPBTPMSG* msg, bool withMeta)
{
    NAXODataMsg::NAXOCSMsg cs;
    // The data message is built first, so a packet without a block fails here whatever its flags.
    return toCSMsg(&cs, withMeta) && toPBTPMsg(cs, msg, withMeta);
}

void SendPacket::setResult(const android::sp<RecvPacket>& packet)
{
    result = packet;
}

android::sp<RecvPacket> SendPacket::getResult() const
{
    return result;
}

// Sent at 1200 and answered at 1500 gives 300; -1 means there is no result yet.
int64_t SendPacket::getResultDelay() const
{
    return result == nullptr ? -1 : result->getRecvTime() - sendTime;
}

bool SendPacket::isBlockTimeout(int64_t nowMs) const
{
    return block != nullptr && block->isTimeout(nowMs);
}
