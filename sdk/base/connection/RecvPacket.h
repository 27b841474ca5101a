#ifndef NAXO_CONNECTION_RECVPACKET_H
#define NAXO_CONNECTION_RECVPACKET_H

#include "DataPacket.h"

#include "NAXODataMsg.pb.h"
#include "NAXOPBTP.pb.h"

#include <json/value.h>

// One frame received on the up channel: an acknowledgement or a result.
class RecvPacket : public DataPacket {
public:
    RecvPacket();

    // Null when the frame is not a message, its payload does not decode or
    // the decoded payload is not a data message.
    static android::sp<RecvPacket> fromPBTPData(const char* data, int len, std::string& resultData);

    bool parsePBTPMsg(const char* data, int len, std::string& resultData);
    std::string decodePayload(const char* data, int len);
    bool parseCSMsg(const char* data, int len, std::string& resultData);

    std::string toString() const override;

    int getRetCode() const { return retCode; }
    std::string getDes() const { return des; }
    int getAckFrameId() const { return ackFrameId; }
    int getResultLen() const { return resultLen; }
    const Json::Value& getParams() const { return intent; }
    void setRecvTime(int64_t ms) { recvTime = ms; }
    int64_t getRecvTime() const { return recvTime; }
    void setCallbackTime(int64_t ms) { callbackTime = ms; }
    int64_t getCallbackTime() const { return callbackTime; }
    const NAXODataMsg::NAXOCSMsg& getCSMsg() const { return csMsg; }

    std::string getArg(const std::string& key);
    std::string getSub();
    std::string getRstId();
    std::string getResultParams();

protected:
    ~RecvPacket() override;

private:
    void extractIntent(const std::string& resultData);
    // The data of a result (kinds 2 and 5); null for other kinds.
    const NAXODataMsg::StructData* resultStructData() const;

    int32_t retCode;
    std::string des;
    int32_t ackFrameId;
    std::string sub;
    std::string resultParams;
    int32_t resultLen;
    Json::Value intent;
    std::string subCache;
    std::string rstIdCache;
    int64_t recvTime;
    int64_t callbackTime;
    NAXODataMsg::NAXOCSMsg csMsg;
    com::sarnova::naxo::api::protocol::NAXOPBTPMSG pbtpMsg;
};

#endif
