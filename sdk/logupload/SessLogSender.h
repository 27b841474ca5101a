#ifndef NAXO_SESSLOGSENDER_H
#define NAXO_SESSLOGSENDER_H

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <Poco/URI.h>

#include "SessLogUpload.h"

namespace Poco {
namespace Net {
class HTTPClientSession;
}
}

// Uploads one session log per call to the log service: session records
// gzip-compressed and scrambled, heartbeats AES-encrypted under a fresh key
// wrapped with the service's RSA key. One connection is kept open between
// uploads and dropped after any failure.
class SessLogSender : public SessLogUpload {
public:
    // The URL of "naxo_sessinfo_url" in zsr.cfg, or the built-in one.
    SessLogSender();
    explicit SessLogSender(const std::string& url);

    static android::sp<SessLogUpload> make();

    void setListener(const android::sp<SessLogResultListener>& listener) override;
    void sendLog(const android::sp<SessLog>& log, int32_t fromCache, int32_t key) override;

    // The upload URL with the default query keys.
    std::string getUri() const { return uri.toString(); }
    // The port, or -1 without an address; hostName goes into "Host".
    int resolveHost(std::string& hostName, std::string& ip);
    static int handleReceive(const std::string& answer);
    static std::string buildEncryptedBody(const std::string& text);
    static std::string buildRecordBody(const Json::Value& record);
    // "log_index" or -1; path and index only for a record of the cache.
    static int parseLogItem(const android::sp<SessLog>& log, std::string& sid, std::string& path, std::string& data,
                            int fromCache);

protected:
    ~SessLogSender() override;

private:
    void initUri(const std::string& text);
    void notifyResult(const std::string& sid, const std::string& path, int index, int fromCache, int key, int code);
    void dropSession(const std::string& hostName);

    Poco::URI uri;
    std::vector<std::pair<std::string, std::string>> configuredQuery;
    std::mutex listenerLock;
    android::sp<SessLogResultListener> listener;
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
};

#endif
