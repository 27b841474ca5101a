#include "LogHandler.h"

#include <sched.h>

namespace naxo {

LogHandler::LogHandler(const android::sp<Looper>& looper, const android::sp<Logger>& logger)
    : Handler(looper), mLogger(logger)
{
}

void LogHandler::handleMessage(const LooperMessage& message)
{
    // Records need no prompt writer: woken as a batch thread, the logger no
    // longer preempts the thread that logs, so a burst of records costs one
    // switch instead of one per record. Refused, the thread stays as it was.
    if (!mBatchAsked) {
        mBatchAsked = true;
        sched_param none{};
        sched_setscheduler(0, SCHED_BATCH, &none);
    }
    mLogger->writeRecord(message);
}

} // namespace naxo
