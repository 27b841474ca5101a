#ifndef NAXO_CONNECTION_RECVSTREAM_H
#define NAXO_CONNECTION_RECVSTREAM_H

#include "RecvPacket.h"

#include <string>
#include <vector>

// The packets of one answer (one sub-service, one result id) in frame order.
// No lock of its own: its stream's result lock guards it.
class RecvStream : public android::RefBase {
public:
    RecvStream();

    void addPacket(const android::sp<RecvPacket>& packet, const std::string& resultText);
    // The packets now in frame order without a gap, each released once.
    std::vector<android::sp<RecvPacket>> getNewPackets();
    bool isComplete() const { return complete; }
    bool isLastResult();
    bool hasWords() const { return words; }
    void setErrorCode(int code) { errorCode = code; }
    int getErrorCode() const { return errorCode; }
    std::string getName() const { return name; }
    std::vector<android::sp<RecvPacket>> getPackets() const { return packets; }
    // The data a packet arrived with (a delivered packet goes out with its own).
    std::string getResultText(const android::sp<RecvPacket>& packet) const;

    // No word in a dictation result text ("text" "ws" "cw" "w"); unparsable is empty.
    static bool isIatTextEmpty(const std::string& text);

protected:
    ~RecvStream() override;

private:
    int32_t errorCode = 0;
    int32_t endFrameId = 0;
    int32_t nextFrameId = 1;
    bool complete = false;
    bool lastResult = false;
    bool words = false;
    std::string name;
    std::vector<android::sp<RecvPacket>> packets;
    std::vector<std::string> texts;
};

#endif
