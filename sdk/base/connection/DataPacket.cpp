/*
 * Gives a packet its starting field values, formats its stream and frame fields as text, and
 * answers begin and end through the status rules of DataStatus.
 */
#include "DataPacket.h"

#include "DataStatus.h"

// INT_MIN marks both type fields as unset, because 0 and -1 are ordinary data types of a block.
DataPacket::DataPacket()
    : frameId(0),
      dataStatus(0),
      dataType(INT_MIN),
      vcmsgType(INT_MIN),
      pingPongValue(0),
      streamInfo1(0),
      streamNo(0),
      streamInfo3(0),
      streamInfo4(0),
      encrypted(0),
      compressed(1),
      streamInfo7(0),
      streamInfo8(0),
      flags(0),
      version(0)
{
}

DataPacket::~DataPacket() = default;

std::string DataPacket::toString() const
{
    return "streamId=" + stmid + "\nframeId=" + std::to_string(frameId) + "\ndataType=" + std::to_string(dataType)
        + "\ndataStatus=" + std::to_string(dataStatus) + "\n";
}

bool DataPacket::isBegin() const
{
    return isBeginStatus(dataStatus);
}

bool DataPacket::isEnd() const
{
    return isEndStatus(dataStatus);
}
