#ifndef NAXO_STRINGUTIL_H
#define NAXO_STRINGUTIL_H

#include <string>
#include <vector>

namespace Poco {
namespace Net {
class HTTPRequest;
class HTTPResponse;
} // namespace Net
} // namespace Poco

// The SDK's text functions; no state.
class StringUtil {
public:
    // The one-byte scramble constant of the cache files, session-log bodies
    // and log texts (build setting NAXO_SCRAMBLE_BYTE).
    static const int SCRAMBLE_KEY;

    static bool startsWith(const std::string& s, const std::string& prefix);
    static bool endsWith(const std::string& s, const std::string& suffix);
    static std::string trim(const std::string& s);
    // Appends the non-empty pieces between occurrences of sep.
    static void split(std::vector<std::string>& out, const std::string& s, const std::string& sep);
    static std::vector<std::string> split(const std::string& s, const std::string& sep);
    // The parts before and after the first sep, each when non-empty.
    static void splitOnce(std::vector<std::string>& out, const std::string& s, const std::string& sep);
    // A piece ends where a match begins; the next begins one character after
    // the start of the match (an empty match also moves the search on by one).
    static void splitRegexp(std::vector<std::string>& out, const std::string& s, const std::string& pattern);
    static bool matchRegexp(const std::string& s, const std::string& pattern);

    static int toInt(const std::string& s);
    static long toLong(const std::string& s);
    static long long toLongLong(const std::string& s, int base);
    static std::string fromInt(int v);
    static std::string fromLong(long v);
    static std::string fromULong(unsigned long v);
    static std::string format(unsigned long value, const std::string& fmt);
    static bool toBool(const std::string& s);

    static std::string base64Encode(const void* data, unsigned len);
    static void xorBytes(std::string& s, int key);
    static std::string encodeForLog(const std::string& text);
    static std::string intToBytes(int v);
    static std::string requestToString(const Poco::Net::HTTPRequest& request, const std::string& body);
    static std::string responseToString(const Poco::Net::HTTPResponse& response, const std::string& body);
};

#endif
