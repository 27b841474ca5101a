/*
 * Decodes a received frame into a RecvPacket and serves lookups on its result. fromPBTPData parses
 * the outer message, decodePayload decrypts and then inflates the stream payload, and parseCSMsg
 * reads the inner message into the fields; a failed step yields no packet. The getters parse the
 * args JSON held in csMsg on demand, and some cache their answer without a lock, so threads
 * sharing a packet must serialize those calls.
 */
#include "RecvPacket.h"

#include "AesCipher.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "PacketKey.h"
#include "Pkcs7.h"
#include "UnknownFields.h"
#include "ZlibUtil.h"

#include <algorithm>

namespace {

const char kTag[] = "RecvPacket";

std::string entryOf(const google::protobuf::Map<std::string, std::string>& map, const char* key)
{
    // Callers cannot tell an absent key from an empty value.
    const auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

} // namespace

RecvPacket::RecvPacket() : retCode(0), ackFrameId(0), resultLen(0), recvTime(0), callbackTime(0) {}

RecvPacket::~RecvPacket() = default;

android::sp<RecvPacket> RecvPacket::fromPBTPData(const char* data, int len, std::string& resultData)
{
    android::sp<RecvPacket> packet = new RecvPacket();
    // resultData is written only for message types 2 and 5; after a failure or for other frames it
    // still holds what the caller passed in.
    if (!packet->parsePBTPMsg(data, len, resultData))
        return nullptr;
    return packet;
}

bool RecvPacket::parsePBTPMsg(const char* data, int len, std::string& resultData)
{
    if (!data || len < 0 || !pbtpMsg.ParseFromArray(data, len)) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "parse pbtp data failed.");
        return false;
    }
    dropUnknownFields(&pbtpMsg);
    flags = pbtpMsg.mtype();
    version = pbtpMsg.mversion();
    // A frame without the stream flag is valid and carries only flags and version.
    if (!(flags & FLAG_STREAM))
        return true;
    const auto& stream = pbtpMsg.mstream();
    const auto& si = stream.mstreaminfo();
    streamInfo1 = si.menum1();
    streamNo = si.mstreamno();
    streamInfo3 = si.mint3();
    streamInfo4 = si.mint4();
    encrypted = si.mencrypted();
    compressed = si.mcompressed();
    streamInfo7 = si.mint7();
    streamInfo8 = si.mint8();
    streamError = si.merrorinfo();
    // Element 0 is read below, and protobuf does not allow an index past the end.
    if (stream.mstreamdata_size() == 0) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "stream frame without data, dropped.");
        return false;
    }
    const std::string& payload = stream.mstreamdata(0).mdata();
    // decodePayload reads encrypted, compressed and streamNo, so those fields must be filled
    // first.
    const std::string text = decodePayload(payload.data(), static_cast<int>(payload.size()));
    // Empty is the only failure signal, so a payload that decodes to nothing is dropped too.
    if (text.empty()) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "decrypt or decompress failed.");
        return false;
    }
    if (!parseCSMsg(text.data(), static_cast<int>(text.size()), resultData)) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "parse NAXOCsMsg failed.");
        return false;
    }
    return true;
}

std::string RecvPacket::decodePayload(const char* data, int len)
{
    std::string text;
    if (encrypted == 0) {
        text.assign(data, len);
    } else if (encrypted == 1) {
        // The key depends on the stream number: for 12, the digits 1212... over 16 bytes are XORed
        // with the constant.
        android::sp<AesCipher> cipher = new AesCipher(buildPacketKey(streamNo), AesCipher::DECRYPT, AesCipher::MODE_CBC);
        text = cipher->decrypt(data, static_cast<unsigned>(len));
        // Invalid padding has length 0 and leaves the text whole; 32 bytes ending in five bytes of
        // value 5 shrink to 27.
        text.resize(text.size() - pkcs7PaddingLength(text));
    } else {
        return std::string();
    }
    if (compressed != 1)
        return text;
    // The reservation is four times an input below 1 MiB, so 1000 bytes reserve 4000, and the
    // input size from there on, both capped at MAX_INFLATED.
    std::string inflated;
    // Speech and text rarely deflate beyond a quarter; this spares most regrowth.
    inflated.reserve(std::min(text.size() < (1u << 20) ? text.size() * 4 : text.size(), ZlibUtil::MAX_INFLATED));
    // A cut, damaged or oversized stream is no payload, whatever it decoded to.
    if (!ZlibUtil::uncompress(text.data(), static_cast<unsigned>(text.size()), inflated, false))
        return std::string();
    return inflated;
}

bool RecvPacket::parseCSMsg(const char* data, int len, std::string& resultData)
{
    if (!csMsg.ParseFromArray(data, len))
        return false;
    dropUnknownFields(&csMsg);
    vcmsgType = csMsg.mmsgtype();
    const auto& meta = csMsg.mmetadata();
    sid = meta.msessionid();
    appId = meta.mappid();
    uid = meta.muid();
    chid = meta.msvrinstid();
    // Type 1 acknowledges an upload, and 2 and 5 carry a result. Other types keep just the
    // metadata and still succeed.
    if (vcmsgType == 1) {
        const auto& ack = csMsg.muploadresponse();
        retCode = ack.mretcode();
        des = ack.mdescripion();
        ackFrameId = ack.mframeid();
        const auto it = ack.muploadparams().find("stmid");
        if (it != ack.muploadparams().end())
            stmid = it->second;
        frameId = ackFrameId;
    } else if (vcmsgType == 2 || vcmsgType == 5) {
        const auto& result = csMsg.mdownloadresult();
        retCode = result.mretcode();
        sub = result.msvrsub();
        des = result.mdescripion();
        const auto& sd = result.mstructdata();
        dataType = sd.mdatatype();
        stmid = sd.mstreaminfo().mstreamid();
        dataStatus = sd.mstreaminfo().mdatastatus();
        frameId = sd.mstreaminfo().mframeid();
        // Frame 0: the whole result in one frame.
        if (frameId == 0) {
            frameId = 1;
            dataStatus = 3;
        }
        dtf = sd.mcontent().mdataformat();
        dte = sd.mcontent().mdataencode();
        // The text goes to the caller; the packet's own fields keep its length and, through
        // extractIntent, its intent object.
        resultData = sd.mcontent().mdata();
        resultLen = static_cast<int32_t>(resultData.size());
        extractIntent(resultData);
    }
    return true;
}

void RecvPacket::extractIntent(const std::string& resultData)
{
    // Only a text that opens with a brace can be an object: audio results skip the parser.
    const size_t first = resultData.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || resultData[first] != '{')
        return;
    Json::Value root;
    if (!JsonUtil::parse(resultData, root) || !root.isObject())
        return;
    static const char kIntent[] = "intent";
    // The size minus one leaves out the terminator. find returns null for an absent key.
    const Json::Value* found = root.find(kIntent, kIntent + sizeof kIntent - 1);
    if (found && found->isObject())
        intent = *found;
}

std::string RecvPacket::toString() const
{
    return "streamId=" + stmid + "\nframeId=" + std::to_string(frameId) + "\nretCode=" + std::to_string(retCode)
        + "\n";
}

const NAXODataMsg::StructData* RecvPacket::resultStructData() const
{
    if (vcmsgType != 2 && vcmsgType != 5)
        return nullptr;
    // Points into csMsg, so it must not outlive the packet.
    return &csMsg.mdownloadresult().mstructdata();
}

std::string RecvPacket::getArg(const std::string& key)
{
    const NAXODataMsg::StructData* sd = resultStructData();
    if (!sd)
        return std::string();
    const std::string args = entryOf(sd->mdataparams(), "args");
    Json::Value obj;
    if (args.empty() || !JsonUtil::parse(args, obj) || !obj.isObject())
        return std::string();
    const Json::Value* member = obj.find(key.data(), key.data() + key.size());
    // asString throws on arrays and objects, so only scalars pass; the number 7 comes back as "7".
    if (!member || !(member->isString() || member->isNumeric() || member->isBool()))
        return std::string();
    return member->asString();
}

std::string RecvPacket::getSub()
{
    // An empty answer is not remembered, so a missing sub is looked up again on each call.
    if (subCache.empty())
        subCache = getArg("sub");
    return subCache;
}

std::string RecvPacket::getRstId()
{
    if (rstIdCache.empty())
        rstIdCache = getArg("rstid");
    return rstIdCache;
}

std::string RecvPacket::getResultParams()
{
    if (!resultParams.empty())
        return resultParams;
    std::string argsData, argsContent;
    if (const NAXODataMsg::StructData* sd = resultStructData()) {
        argsData = entryOf(sd->mdataparams(), "args");
        argsContent = entryOf(sd->mcontent().mdatacontentparams(), "args");
    }
    Json::Value params;
    // A failed parse may leave partial data, so params is reset to null and appears as null in the
    // output.
    if (!argsData.empty() && !JsonUtil::parse(argsData, params))
        params = Json::Value();
    Json::Value content;
    // Setting a member below throws on an array or scalar, so anything but an object is replaced
    // by an empty one.
    if (argsContent.empty() || !JsonUtil::parse(argsContent, content) || !content.isObject())
        content = Json::Value(Json::objectValue);
    // Overwrites a cnt_id that came with the args.
    content["cnt_id"] = "0";
    Json::Value entry(Json::objectValue);
    entry["params"] = params;
    // append turns the new null member into an array, so content, like data below, becomes a list
    // of one element.
    entry["content"].append(content);
    Json::Value root(Json::objectValue);
    root["data"].append(entry);
    resultParams = JsonUtil::toString(root);
    return resultParams;
}
