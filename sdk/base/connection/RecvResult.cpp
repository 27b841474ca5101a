/*
 * Stores a packet reference beside a copy of its data.
 */
#include "RecvResult.h"

RecvResult::RecvResult(const android::sp<RecvPacket>& packet, const std::string& data) : packet(packet), data(data) {}

RecvResult::~RecvResult() = default;
