#ifndef NAXO_LOCALCACHE_H
#define NAXO_LOCALCACHE_H

#include <mutex>
#include <string>

// The SDK's data directory per application id (below the zsr directory)
// and its scrambled key/value file local/local.cache.
class LocalCache {
public:
    static void setAppId(const std::string& appId);
    // Ends in "/"; empty before the first setAppId.
    static std::string getDataDir();
    static void set(const std::string& key, const std::string& value);
    static std::string get(const std::string& key, const std::string& def);
    // The whole file unscrambled; "" when it does not exist.
    static std::string readFile(const std::string& path);
    // Makes the directories, writes the scrambled text whole.
    static void writeFile(const std::string& path, const std::string& text);

private:
    static std::string cachePath();

    // Guards dataDir and every read-modify-write of the cache file.
    static std::mutex cacheLock;
    static std::string dataDir;
};

#endif
