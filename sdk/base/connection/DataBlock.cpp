/*
 * Keeps one piece of upload data with its parameters and status, and holds one reference to the
 * buffer until releaseData or the destructor gives it back. The accessors answer null and length 0
 * when there is no buffer.
 */
#include "DataBlock.h"

DataBlock::DataBlock()
    : data(nullptr), status(0), messageArg1(0), messageArg2(0), dataType(-1), startTime(0), timeout(INT64_MAX)
{
}

DataBlock::DataBlock(naxo::Buffer* data, const Json::Value& params, int status, int messageArg1, int messageArg2)
    : data(data),
      params(params),
      status(status),
      messageArg1(messageArg1),
      messageArg2(messageArg2),
      dataType(-1),
      startTime(0),
      timeout(INT64_MAX)
{
}

DataBlock::~DataBlock()
{
    releaseData();
}

const char* DataBlock::getData() const
{
    return data ? static_cast<const char*>(data->data()) : nullptr;
}

int DataBlock::getDataLen() const
{
    return data ? static_cast<int>(data->size()) : 0;
}

// Clearing the pointer lets the destructor run this again after an explicit release without giving
// the reference back twice.
void DataBlock::releaseData()
{
    if (data) {
        data->release();
        data = nullptr;
    }
}

bool DataBlock::isTimeout(int64_t nowMs) const
{
    // With startTime 1000 and timeout 500 this is false at 1500 and true from 1501.
    return startTime != 0 && timeout != INT64_MAX && timeout < nowMs - startTime;
}

std::string dataTypeToString(int type)
{
    switch (type) {
    case 0:
        return "text";
    case 1:
        return "audio";
    case 2:
        return "image";
    case 3:
        return "video";
    case 4:
        return "event";
    case -1:
        return "none";
    default:
        return "invalid";
    }
}
