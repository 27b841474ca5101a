/*
 * Collects the packets of one answer in frame order, with the text of packets[i] kept at texts[i].
 * addPacket files a packet and works out again whether the answer is complete; getNewPackets then
 * releases the run that has no gap and moves nextFrameId past it. isLastResult reads the packet at
 * the back, so its answer depends on what has been filed so far.
 */
#include "RecvStream.h"

#include "JsonUtil.h"

RecvStream::RecvStream() = default;

RecvStream::~RecvStream() = default;

bool RecvStream::isIatTextEmpty(const std::string& text)
{
    Json::Value root;
    if (!JsonUtil::parse(text, root) || !root.isObject()) {
        return true;
    }
    const Json::Value& body = root["text"];
    if (!body.isObject() || !body["ws"].isArray()) {
        return true;
    }
    std::string joined;
    for (const Json::Value& w : body["ws"]) {
        if (!w.isObject() || !w["cw"].isArray() || w["cw"].empty()) {
            continue;
        }
        const Json::Value& first = w["cw"][0];
        if (first.isObject() && first["w"].isString()) {
            joined += first["w"].asString();
        }
    }
    return joined.empty();
}

void RecvStream::addPacket(const android::sp<RecvPacket>& packet, const std::string& resultText)
{
    if (packet == nullptr) {
        return;
    }
    // The first packet's text alone decides whether an "iat" answer has words; later frames leave
    // the flag as it is.
    if (packet->isBegin()) {
        name = packet->getSub();
        if (name == "iat") {
            words = !isIatTextEmpty(resultText);
        }
    }
    if (packet->isEnd()) {
        endFrameId = packet->getFrameId();
    }
    packets.push_back(packet);
    texts.push_back(resultText);
    // A late packet moves back until the frame before it is not larger. Both vectors swap
    // together, or getResultText would return another packet's text.
    for (size_t i = packets.size() - 1; i > 0 && packets[i]->getFrameId() < packets[i - 1]->getFrameId(); --i) {
        std::swap(packets[i], packets[i - 1]);
        std::swap(texts[i], texts[i - 1]);
    }
    // With end frame 3, packets 1 and 3 give a size of 2 and are not complete; the arrival of 2
    // makes it 3.
    complete = endFrameId > 0 && static_cast<int32_t>(packets.size()) == endFrameId && packets.back()->isEnd();
}

std::vector<android::sp<RecvPacket>> RecvStream::getNewPackets()
{
    std::vector<android::sp<RecvPacket>> out;
    // Index p must hold frame p + 1. With frames 1, 2, 3, 5 and nextFrameId 2, this releases 2 and
    // 3, and nextFrameId becomes 4.
    for (size_t p = static_cast<size_t>(nextFrameId - 1);
         p < packets.size() && packets[p]->getFrameId() == static_cast<int32_t>(p + 1); ++p) {
        out.push_back(packets[p]);
    }
    nextFrameId += static_cast<int32_t>(out.size());
    return out;
}

std::string RecvStream::getResultText(const android::sp<RecvPacket>& packet) const
{
    for (size_t i = 0; i < packets.size(); ++i) {
        if (packets[i] == packet) {
            return texts[i];
        }
    }
    return std::string();
}

bool RecvStream::isLastResult()
{
    if (lastResult) {
        return true;
    }
    if (packets.empty()) {
        lastResult = false;
        return false;
    }
    const android::sp<RecvPacket>& last = packets.back();
    if (!last->isEnd()) {
        return false;
    }
    if (last->getArg("lrst") == "1") {
        lastResult = true;
        return true;
    }
    return false;
}
