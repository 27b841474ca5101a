#ifndef NAXO_CONNECTION_RECVRESULT_H
#define NAXO_CONNECTION_RECVRESULT_H

#include "RecvPacket.h"

#include <string>

// A received result with its data, as carried in a looper message.
class RecvResult : public android::RefBase {
public:
    RecvResult(const android::sp<RecvPacket>& packet, const std::string& data);

    android::sp<RecvPacket> packet;
    std::string data;

protected:
    ~RecvResult() override;
};

#endif
