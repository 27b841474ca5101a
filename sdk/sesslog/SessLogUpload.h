#ifndef NAXO_SESSLOGUPLOAD_H
#define NAXO_SESSLOGUPLOAD_H

#include <cstdint>
#include <string>

#include <utils/RefBase.h>

#include "SessLog.h"

// The seam between the session-log manager and the upload to the log
// service. The manager hands each record to sendLog on its sender thread, one
// at a time; the upload answers through the listener it was given.

// Members of a session record's log item (the body handed to sendLog) and of
// the result text handed back.
namespace SessLogKeys {
constexpr const char* SID = "log_sid";
constexpr const char* DATA = "log_data";
constexpr const char* PATH = "log_path";
constexpr const char* INDEX = "log_index";
constexpr const char* RESULT = "log_result";
}

// Result codes of one upload.
namespace SessLogResult {
constexpr int OK = 0;
constexpr int NOT_ACCEPTED = -1;
constexpr int TIMEOUT = 10114;
constexpr int NETWORK = 10200;
}

class SessLogResultListener : public virtual android::RefBase {
public:
    // fromCache and key as given to sendLog; result is the compact JSON text
    // {"log_result": code, "log_sid": sid[, "log_path": path, "log_index": n]}
    // ("log_path"/"log_index" only when fromCache is not 0). Any thread.
    virtual void postResult(int32_t fromCache, int32_t key, const std::string& result) = 0;

protected:
    ~SessLogResultListener() override = default;
};

class SessLogUpload : public virtual android::RefBase {
public:
    // Null detaches; results after that are dropped.
    virtual void setListener(const android::sp<SessLogResultListener>& listener) = 0;
    // fromCache: 1 when the record was read back from the upload cache;
    // key: the manager's key of a session record, 0 for a heartbeat.
    virtual void sendLog(const android::sp<SessLog>& log, int32_t fromCache, int32_t key) = 0;

protected:
    ~SessLogUpload() override = default;
};

// Makes the upload for each new session-log manager; none set, the manager
// queues and caches but sends nothing.
using SessLogUploadFactory = android::sp<SessLogUpload> (*)();
void setSessLogUploadFactory(SessLogUploadFactory factory);
SessLogUploadFactory getSessLogUploadFactory();

#endif
