/*
 * Sorts the packets of one sub-service into a RecvStream for each result id. The first packet with
 * a name fixes the sub-service, and others are refused. rstIds holds the ids in ascending order
 * beside the map, and isComplete uses it to find the newest answer. No lock is taken here.
 */
#include "SubResults.h"

#include "StringUtil.h"

SubResults::SubResults() = default;

SubResults::~SubResults() = default;

int SubResults::rstIdOf(const android::sp<RecvPacket>& packet)
{
    return StringUtil::toInt(packet->getRstId());
}

bool SubResults::addPacket(const android::sp<RecvPacket>& packet, const std::string& resultText)
{
    const std::string sub = packet->getSub();
    if (!name.empty() && name != sub) {
        return false;
    }
    if (name.empty()) {
        name = sub;
    }
    if (name == "iat") {
        // The latest packet decides, so the flag can change from one packet to the next.
        wpgs = packet->getArg("wpgs") == "1";
    }
    const int id = rstIdOf(packet);
    rstIds.push_back(id);
    // Moves the new id back to its sorted place; the largest stays at the back for getLastRstId.
    for (size_t i = rstIds.size() - 1; i > 0 && rstIds[i - 1] > rstIds[i]; --i) {
        std::swap(rstIds[i], rstIds[i - 1]);
    }
    // Indexing creates a null entry for a new id, which is filled at once.
    android::sp<RecvStream>& stream = streams[id];
    if (stream == nullptr) {
        stream = new RecvStream();
    }
    stream->addPacket(packet, resultText);
    return true;
}

android::sp<RecvStream> SubResults::getRecvStream(int id) const
{
    const auto it = streams.find(id);
    return it == streams.end() ? nullptr : it->second;
}

std::vector<android::sp<RecvStream>> SubResults::getRecvStreams() const
{
    std::vector<android::sp<RecvStream>> out;
    for (const auto& entry : streams) {
        out.push_back(entry.second);
    }
    return out;
}

std::vector<int> SubResults::getRstIdsWithWords() const
{
    std::vector<int> out;
    for (auto it = rstIds.rbegin(); it != rstIds.rend(); ++it) {
        const android::sp<RecvStream> stream = getRecvStream(*it);
        if (stream != nullptr && stream->hasWords()) {
            out.push_back(*it);
        }
    }
    return out;
}

bool SubResults::isComplete()
{
    if (complete) {
        return true;
    }
    if (rstIds.empty()) {
        return false;
    }
    const int last = rstIds.back();
    // Ids 1, 2, 3 pass because the last equals the count; 1 and 3 give 2 entries and must wait. Id
    // 0 skips the count test.
    if (last != 0 && last != static_cast<int>(rstIds.size())) {
        return false;
    }
    const android::sp<RecvStream> stream = getRecvStream(last);
    if (stream == nullptr || !stream->isComplete()) {
        return false;
    }
    // Once true, the answer is kept and the checks above are skipped.
    complete = stream->isLastResult();
    return complete;
}
