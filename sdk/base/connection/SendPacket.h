#ifndef NAXO_CONNECTION_SENDPACKET_H
#define NAXO_CONNECTION_SENDPACKET_H

#include "DataBlock.h"
#include "DataPacket.h"

#include "NAXODataMsg.pb.h"
#include "NAXOPBTP.pb.h"

class RecvPacket;

// One outgoing packet: a block of a stream, packed into one transport message
// (data message, zlib above 512 bytes, AES with the stream's key).
class SendPacket : public DataPacket {
public:
    // Consumes "stmid", "dtf", "dte" and "prep_time" from the block's parameters.
    explicit SendPacket(const android::sp<DataBlock>& block);

    bool pack(com::sarnova::naxo::api::protocol::NAXOPBTPMSG* msg, bool withMeta);
    bool toCSMsg(NAXODataMsg::NAXOCSMsg* cs, bool withMeta);
    bool toPBTPMsg(const NAXODataMsg::NAXOCSMsg& cs, com::sarnova::naxo::api::protocol::NAXOPBTPMSG* msg,
                   bool withMeta);
    std::string encodePayload(const std::string& text);

    void incSendCount() { ++sendCount; }
    int getSendCount() const { return sendCount; }
    void incResendCount() { ++resendCount; }
    int getResendCount() const { return resendCount; }
    void setSent(bool v) { sent = v; }
    bool isSent() const { return sent; }
    void setSendTime(int64_t nowMs) { sendTime = nowMs; }
    int64_t getSendTime() const { return sendTime; }
    void setAckTimerId(int id) { ackTimerId = id; }
    int getAckTimerId() const { return ackTimerId; }
    void setResult(const android::sp<RecvPacket>& packet);
    android::sp<RecvPacket> getResult() const;
    int64_t getResultDelay() const;

    android::sp<DataBlock> getDataBlock() const { return block; }
    bool isBlockTimeout(int64_t nowMs) const;
    std::string getInfo() const { return info; }

protected:
    ~SendPacket() override;

private:
    // Meta data and stream context go with the first packet of a stream, a resend and on request.
    bool carriesMeta(bool withMeta) const;

    std::string info;
    android::sp<DataBlock> block;
    int64_t sendTime;
    bool sent;
    int32_t sendCount;
    int32_t resendCount;
    int32_t ackTimerId;
    android::sp<RecvPacket> result;
};

#endif
