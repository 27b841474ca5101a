#ifndef NAXO_SYSTEMUTIL_H
#define NAXO_SYSTEMUTIL_H

#include <map>
#include <string>

// The process-wide system-information map (set by the application and the
// cloud) and the host facts of the login parameters.
class SystemUtil {
public:
    static std::string getInfo(const std::string& key);
    static bool setInfo(const std::string& key, const std::string& value);
    static std::map<std::string, std::string> getAllInfo();
    // "net.mac" when set, else the interfaces' MAC; "" when none.
    static std::string getMac();
    static std::string getProcessName();
    static std::string getCwd();
    static std::string getOsName();
};

#endif
