#include "LogHandler.h"

namespace naxo {

LogHandler::LogHandler(const android::sp<Looper>& looper, const android::sp<Logger>& logger)
    : Handler(looper), mLogger(logger)
{
}

void LogHandler::handleMessage(const LooperMessage& message)
{
    mLogger->writeRecord(message);
}

} // namespace naxo
