#ifndef NAXO_CONNECTION_SUBRESULTS_H
#define NAXO_CONNECTION_SUBRESULTS_H

#include "RecvStream.h"

#include <map>
#include <string>
#include <vector>

// The results of one sub-service of one stream, by result id ("rstid").
class SubResults : public android::RefBase {
public:
    SubResults();

    // False when the packet belongs to another sub-service.
    bool addPacket(const android::sp<RecvPacket>& packet, const std::string& resultText);
    bool hasRstId(int id) const { return streams.count(id) != 0; }
    android::sp<RecvStream> getRecvStream(int id) const;
    std::vector<android::sp<RecvStream>> getRecvStreams() const;
    int getLastRstId() const { return rstIds.empty() ? -1 : rstIds.back(); }
    // Newest first, one entry per filed packet.
    std::vector<int> getRstIdsWithWords() const;
    bool isWpgs() const { return wpgs; }
    bool isComplete();
    std::string getName() const { return name; }

    // A packet's result id: "rstid" as a number, 0 when missing or not numeric.
    static int rstIdOf(const android::sp<RecvPacket>& packet);

protected:
    ~SubResults() override;

private:
    std::string name;
    std::map<int32_t, android::sp<RecvStream>> streams;
    std::vector<int32_t> rstIds;
    bool complete = false;
    bool wpgs = false;
};

#endif
