#ifndef NAXO_LOGHANDLER_H
#define NAXO_LOGHANDLER_H

#include "Handler.h"
#include "Logger.h"

namespace naxo {

// Writes the queued records on the logger thread.
class LogHandler : public Handler {
public:
    LogHandler(const android::sp<Looper>& looper, const android::sp<Logger>& logger);
    void handleMessage(const LooperMessage& message) override;

private:
    android::sp<Logger> mLogger;
    bool mBatchAsked = false;
};

} // namespace naxo

#endif
