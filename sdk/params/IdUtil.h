#ifndef NAXO_IDUTIL_H
#define NAXO_IDUTIL_H

#include <string>

// The identifiers the SDK attaches to its traffic and events: the device's
// unique id, wake ids, stream ids and the sids streams travel under.
class IdUtil {
public:
    static std::string getUniqueId();
    static void setUniqueId(const std::string& id);
    static std::string newWakeId(long long timeMs);
    static std::string getWakeId();
    static void clearWakeId();
    static std::string newStreamId(const std::string& type);
    static std::string dataTypeCode(const std::string& type);
    static std::string streamSuffix(const std::string& streamId);
    static std::string makeSyncSid(const std::string& id, const std::string& sub, const std::string& userText);
    static std::string makeSid(const std::string& id, const std::string& sub, const std::string& streamId);
    static std::string getSid(const std::string& streamId, int connectionKind, std::string& chidOut);

    // Tests: the clocks behind T8 and the channel sid's elapsed seconds.
    static void setClocksForTest(long long (*wallMs)(), long long (*bootMs)());
};

#endif
