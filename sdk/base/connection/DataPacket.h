/*
 * Holds the fields of one frame for derived packet classes, which write the protected members
 * directly. Values that are settled later, such as the frame id and the stream number, also have
 * public setters. A frame's place in its stream follows from dataStatus alone, through isBegin and
 * isEnd.
 */
#ifndef NAXO_CONNECTION_DATAPACKET_H
#define NAXO_CONNECTION_DATAPACKET_H

#include <utils/RefBase.h>

#include <climits>
#include <cstdint>
#include <string>

// What an outgoing and a received packet share: the stream identity and the
// transport fields of one frame.
class DataPacket : public android::RefBase {
public:
    // mType bits of the envelope.
    enum { FLAG_PINGPONG = 1, FLAG_STREAM = 0x100 };

    DataPacket();

    virtual std::string toString() const;

    std::string getSid() const { return sid; }
    void setSid(const std::string& v) { sid = v; }
    std::string getAppId() const { return appId; }
    void setAppId(const std::string& v) { appId = v; }
    std::string getUid() const { return uid; }
    void setUid(const std::string& v) { uid = v; }
    std::string getChid() const { return chid; }
    void setChid(const std::string& v) { chid = v; }
    std::string getDtf() const { return dtf; }
    std::string getDte() const { return dte; }
    std::string getStreamId() const { return stmid; }
    int getFrameId() const { return frameId; }
    void setFrameId(int v) { frameId = v; }
    int getDataStatus() const { return dataStatus; }
    int getDataType() const { return dataType; }
    int getVcmsgType() const { return vcmsgType; }
    int getStreamNo() const { return streamNo; }
    void setStreamNo(int v) { streamNo = v; }
    int getEncrypted() const { return encrypted; }
    int getCompressed() const { return compressed; }
    int getFlags() const { return flags; }
    void setFlags(int v) { flags = v; }
    int getVersion() const { return version; }
    std::string getStreamError() const { return streamError; }
    // A packet with status 3 is the whole stream, so isBegin and isEnd are both true for it.
    bool isBegin() const;
    bool isEnd() const;

protected:
    // Protected because the object is reference counted: outside code lets go of its android::sp
    // and cannot delete a packet directly.
    ~DataPacket() override;

    std::string sid;
    std::string appId;
    std::string uid;
    std::string chid;
    std::string dtf;
    std::string dte;
    std::string stmid;
    // Stays 0 until it is set; DataStream::addSendPacket hands out ids from 1 upwards.
    int32_t frameId;
    int32_t dataStatus;
    int32_t dataType;     // INT_MIN: not set
    int32_t vcmsgType;    // INT_MIN: not set
    int32_t pingPongValue;
    int32_t streamInfo1;
    int32_t streamNo;
    int32_t streamInfo3;
    int32_t streamInfo4;
    int32_t encrypted;
    // Starts at 1, unlike the neighbouring fields, which start at 0.
    int32_t compressed;
    int32_t streamInfo7;
    int32_t streamInfo8;
    std::string streamError;
    int32_t flags;
    int32_t version;
};

#endif
