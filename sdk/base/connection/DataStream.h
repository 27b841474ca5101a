/*
 * Brings together the sending and the receiving side of one stream so that a session can judge its
 * progress from a single object. The stream id and number are fixed at construction, while the
 * rest fills up as packets, errors and results come in. Several flags and the result timer id are
 * only stored here for the owner and do not influence the methods of this class. Instances are
 * reference counted and can be shared between threads, with separate locks for separate groups of
 * state.
 */
#ifndef NAXO_CONNECTION_DATASTREAM_H
#define NAXO_CONNECTION_DATASTREAM_H

#include "NAXOError.h"
#include "SendPacket.h"
#include "SubResults.h"

#include <json/value.h>

#include <climits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// One stream of a session's uploads: its packets in frame order, the
// identity it was sent under, its errors, times and received results.
class DataStream : public android::RefBase {
public:
    explicit DataStream(const std::string& streamId);

    // The process-wide stream numbers: 1, 3, 5, ... modulo 2147483647.
    static int nextStreamNo();
    static void setNextStreamNoForTest(int value);

    std::string getStreamId() const { return streamId; }
    int getStreamNo() const { return streamNo; }
    void setSid(const std::string& v);
    std::string getSid();
    void setChid(const std::string& v);
    std::string getChid();
    void setScene(const std::string& v) { scene = v; }
    std::string getScene() const { return scene; }
    std::string getTag() const { return tag; }
    int getDataType() const { return dataType; }
    int getVcmsgType() const { return vcmsgType; }
    // Refers to the stream's own copy, so it must not outlive the stream; null JSON until a begin
    // packet with a block arrives.
    const Json::Value& getParams() const { return params; }

    // False (the packet untouched) for another stream's packet or after the end.
    bool addSendPacket(const android::sp<SendPacket>& packet);
    int getSendPacketCount();
    // The live list itself, with no lock taken; copySendPackets returns a copy made under
    // packetMutex.
    const std::vector<android::sp<SendPacket>>& getSendPackets() const { return sendPackets; }
    std::vector<android::sp<SendPacket>> copySendPackets();
    android::sp<SendPacket> getSendPacket(int frameId);
    int getAckTimerId(int frameId);
    bool isEnded();

    void setIgnoreResultTimeout(bool v) { ignoreResultTimeout = v; }
    bool isIgnoreResultTimeout() const { return ignoreResultTimeout; }
    void setDropped(bool v) { dropped = v; }
    bool isDropped() const { return dropped; }
    void setCleared(bool v) { cleared = v; }
    bool isCleared() const { return cleared; }
    void setWithMeta(bool v) { withMeta = v; }
    bool isWithMeta() const { return withMeta; }
    void setSessLogSent(bool v) { sessLogSent = v; }
    bool isSessLogSent() const { return sessLogSent; }
    void setResultTimerId(int v) { resultTimerId = v; }
    // -1 as long as no timer has been set.
    int getResultTimerId() const { return resultTimerId; }
    // Whether the stream's failure went to the session (once per stream).
    bool markFailureReported();

    void setErrorCode(const std::string& sub, int code);
    int getErrorCode(const std::string& sub);
    void addCloudError(int code);
    std::vector<int> getCloudErrors();
    bool hasCloudErrors();
    void addNetErrors(const std::vector<android::sp<NAXOError>>& errors);
    bool hasNetError(const android::sp<NAXOError>& error);
    void removeNetErrorsByExtra(const std::string& extra);
    // The live list, with no lock taken; addNetErrors and removeNetErrorsByExtra change it.
    const std::vector<android::sp<NAXOError>>& getNetErrors() const { return netErrors; }

    void addSentBytes(int bytes) { sentBytes += bytes; }
    int64_t getSentBytes() const { return sentBytes; }
    // Sum of the block lengths of accepted packets, counted on adding; getSentBytes grows only
    // through addSentBytes.
    int64_t getDataLength() const { return dataLength; }
    int64_t getFirstDataTime() const { return firstDataTime; }
    int64_t getDataDuration() const { return dataDuration; }
    void setFirstSendTime(int64_t ms);
    int64_t getFirstSendTime() const { return firstSendTime; }
    int64_t getLastSendTime();

    // Results, filed by sub-service and result id.
    void setSubs(const std::string& cmd);
    std::vector<std::string> getSubs() const { return subs; }
    void addRecvPacket(const android::sp<RecvPacket>& packet, const std::string& resultText);
    bool hasResults();
    bool isResultComplete();
    std::vector<android::sp<RecvStream>> getRecvStreams(const std::string& sub);
    android::sp<RecvStream> getRecvStream(const std::string& sub, const std::string& rstid);
    android::sp<RecvStream> getRecvStreamLocked(const std::string& sub, const std::string& rstid);
    void setRecvStreamError(const std::string& sub, const std::string& rstid, int code);

protected:
    ~DataStream() override;

private:
    // With resultMutex held.
    bool subsHaveRstId(int id);
    // Null for a sub-service without results; never adds an entry.
    android::sp<SubResults> findSub(const std::string& sub);

    bool ignoreResultTimeout = false;
    const std::string streamId;
    const int32_t streamNo;
    std::string chid;
    std::string sid;
    std::string scene;
    // Type of the begin packet's block, -1 until then.
    int32_t dataType = -1;
    Json::Value params;
    // packetMutex covers the packet list and what addSendPacket records, errorMutex the error
    // containers and failureReported, resultMutex subResults and resultComplete, and idMutex sid
    // and chid. No method of this class holds two of them at once, so there is no lock order to
    // keep.
    std::mutex packetMutex, errorMutex, resultMutex, idMutex;
    std::vector<android::sp<SendPacket>> sendPackets;
    // Id for the next accepted packet; a refused packet does not use one up.
    int32_t nextFrameId = 1;
    bool ended = false;
    bool dropped = false;
    int32_t resultTimerId = -1;
    // Names expected to answer, in command order; subResults holds those that did.
    std::vector<std::string> subs;
    std::map<std::string, android::sp<SubResults>> subResults;
    // Goes back to false on later checks only while it has not been returned as true.
    bool resultComplete = false;
    bool cleared = false;
    bool withMeta = false;
    bool sessLogSent = false;
    bool failureReported = false;
    std::vector<android::sp<NAXOError>> netErrors;
    std::map<std::string, int32_t> errorCodes;
    std::vector<int32_t> cloudErrors;
    // Wall clock ms at the begin packet; dataDuration is measured from it when the end packet is
    // added.
    int64_t firstDataTime = 0;
    int64_t dataDuration = 0;
    int64_t firstSendTime = 0;
    int64_t dataLength = 0;
    int64_t sentBytes = 0;
    int32_t vcmsgType = INT_MIN;
    std::string tag;
};

#endif
