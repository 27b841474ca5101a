#ifndef NAXO_CONNECTION_DATABLOCK_H
#define NAXO_CONNECTION_DATABLOCK_H

#include "naxo/Buffer.h"

#include <utils/RefBase.h>

#include <json/value.h>

#include <cstdint>
#include <string>

// One piece of data written into a session: bytes, parameters and status.
// The packet made from it consumes some of its parameters.
class DataBlock : public android::RefBase {
public:
    DataBlock();
    // Takes over the caller's reference to the buffer; copies the parameters.
    DataBlock(naxo::Buffer* data, const Json::Value& params, int status, int messageArg1, int messageArg2);

    const char* getData() const;
    int getDataLen() const;
    void releaseData();
    // True once timeout ms have passed since startTime (boot clock).
    bool isTimeout(int64_t nowMs) const;

    naxo::Buffer* data;
    Json::Value params;
    int32_t status;          // 0 begin, 1 continue, 2 end, 3 once
    int32_t messageArg1;
    int32_t messageArg2;
    int32_t dataType;        // -1 none, 0 text, 1 audio, 2 image, 3 video, 4 event
    int64_t startTime;       // 0: no time-out
    int64_t timeout;         // INT64_MAX: no time-out

protected:
    ~DataBlock() override;
};

std::string dataTypeToString(int type);

#endif
