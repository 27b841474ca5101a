#ifndef NAXO_NETCONFIG_H
#define NAXO_NETCONFIG_H

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include <json/value.h>

// The process's server URLs, the channel id of each session's push channel
// and the network time-outs; refreshed at every session begin.
class NetConfig {
public:
    // The host of the default URLs (build setting NAXO_CLOUD_HOST).
    static const char* const defaultCloudHost;

    static NetConfig* getInstance();

    std::string getUrl(const std::string& key);
    bool setUrl(const std::string& key, const std::string& url);

    std::string getChid(int sessionNo);
    long getChidTime(int sessionNo);
    void setChid(int sessionNo, const std::string& chid, long storedMs);
    void removeChid(int sessionNo);

    long getUpAckTimeout() const { return mUpAckTimeout; }
    void setUpAckTimeout(long ms) { mUpAckTimeout = ms; }
    long getResultTimeout() const { return mResultTimeout; }
    // The end-of-stream wait follows at ms + 1000.
    void setResultTimeout(long ms);
    long getEosResultTimeout() const { return mEosResultTimeout; }
    long getTtsResultTimeout() const { return mTtsResultTimeout; }
    void setTtsResultTimeout(long ms) { mTtsResultTimeout = ms; }
    long getChidExpireTimeout() const { return mChidExpireTimeout; }
    void setChidExpireTimeout(long ms) { mChidExpireTimeout = ms; }
    long getUpFreeTimeout() const { return mUpFreeTimeout; }
    void setUpFreeTimeout(long ms) { mUpFreeTimeout = ms; }

    std::string getDefaultLoginKey() const;

    // A session begin: URLs from zsr.cfg's "naxo" section over the begin
    // parameters (written back into params) over the previous ones; the
    // time-outs afresh from the file, else their defaults.
    void loadNetConfig(Json::Value& params);

    NetConfig();

private:
    struct Chid {
        std::string chid;
        long storedMs;
    };

    std::map<std::string, std::string> urls;
    std::mutex urlLock;
    std::mutex chidLock;
    std::map<int, Chid> chids;
    // Written on the scheduler thread at a begin, read by the workers.
    std::atomic<long> mUpAckTimeout;
    std::atomic<long> mResultTimeout;
    std::atomic<long> mTtsResultTimeout;
    std::atomic<long> mChidExpireTimeout;
    std::atomic<long> mEosResultTimeout;
    std::atomic<long> mUpFreeTimeout;
};

#endif
