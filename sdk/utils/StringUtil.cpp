/*
 * Works on std::string values for the rest of the SDK: cutting, matching, number conversion,
 * base64, byte scrambling and HTTP message text. The functions keep no state between calls. The
 * splitting functions append to the caller's vector without clearing it, and the number parsers
 * return 0 for text without a number, so a caller cannot tell that from a real zero. The
 * regular-expression functions catch exceptions and log them instead of passing them on.
 */
#include "StringUtil.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/RegularExpression.h>

#include "Logger.h"

// Data scrambled with one value is restored only with the same value, so a build with another
// setting cannot read files written before.
const int StringUtil::SCRAMBLE_KEY = NAXO_SCRAMBLE_BYTE;

namespace {

const char* const kTag = "StringUtil";

// Written out instead of calling isspace, whose answer depends on the locale; the bytes of a
// multi-byte UTF-8 character are never taken for spaces.
bool isAsciiSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool StringUtil::startsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0 && s.size() >= prefix.size();
}

bool StringUtil::endsWith(const std::string& s, const std::string& suffix)
{
    // The size test must come first: with a longer suffix the subtraction would wrap round and
    // compare would throw.
    return suffix.size() <= s.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string StringUtil::trim(const std::string& s)
{
    size_t begin = 0;
    size_t end = s.size();
    // For a text of spaces alone, begin reaches end here, the second loop does not run and the
    // result is empty.
    while (begin < end && isAsciiSpace(static_cast<unsigned char>(s[begin]))) {
        ++begin;
    }
    while (end > begin && isAsciiSpace(static_cast<unsigned char>(s[end - 1]))) {
        --end;
    }
    return s.substr(begin, end - begin);
}

void StringUtil::split(std::vector<std::string>& out, const std::string& s, const std::string& sep)
{
    // An empty separator is found at every position without moving start on, so the loop below
    // would never finish. The whole text counts as one piece instead.
    if (sep.empty()) {
        if (!s.empty()) {
            out.push_back(s);
        }
        return;
    }
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        const size_t end = at == std::string::npos ? s.size() : at;
        // Skips empty pieces: "a,,b," split at "," gives "a" and "b".
        if (end > start) {
            out.push_back(s.substr(start, end - start));
        }
        if (at == std::string::npos) {
            return;
        }
        start = at + sep.size();
    }
}

std::vector<std::string> StringUtil::split(const std::string& s, const std::string& sep)
{
    std::vector<std::string> out;
    split(out, s, sep);
    return out;
}

// "k=v=w" split at "=" gives "k" and "v=w". With "=v" just "v" is added, so one new entry does not
// tell which side it came from.
void StringUtil::splitOnce(std::vector<std::string>& out, const std::string& s, const std::string& sep)
{
    const size_t at = sep.empty() ? std::string::npos : s.find(sep);
    if (at == std::string::npos) {
        if (!s.empty()) {
            out.push_back(s);
        }
        return;
    }
    if (at > 0) {
        out.push_back(s.substr(0, at));
    }
    if (at + sep.size() < s.size()) {
        out.push_back(s.substr(at + sep.size()));
    }
}

void StringUtil::splitRegexp(std::vector<std::string>& out, const std::string& s, const std::string& pattern)
{
    try {
        Poco::RegularExpression expression(pattern, 0, true);
        size_t piece = 0;
        size_t search = 0;
        // The end position is included so that an empty match there is still tried. Each round
        // moves search at least one past the match, which guarantees an end.
        while (search <= s.size()) {
            Poco::RegularExpression::Match match;
            if (expression.match(s, search, match) == 0 || match.offset == std::string::npos) {
                break;
            }
            // Empty pieces are kept, unlike in split. The offset is never below piece, because
            // search is never below it. With "a--b" and the pattern "--" the pieces are "a" and
            // "-b".
            out.push_back(s.substr(piece, match.offset - piece));
            piece = match.offset + 1;
            search = match.offset + (match.length > 0 ? match.length : 1);
        }
        if (piece <= s.size()) {
            out.push_back(s.substr(piece));
        }
    } catch (const Poco::Exception& e) {
        // A malformed pattern throws before the first piece is added, so out is then unchanged.
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "RegularExpressionException in splitRegexp, %s",
                       e.displayText().c_str());
    } catch (const std::exception& e) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "splitRegexp, %s", e.what());
    }
}

bool StringUtil::matchRegexp(const std::string& s, const std::string& pattern)
{
    try {
        Poco::RegularExpression expression(pattern, 0, true);
        Poco::RegularExpression::Match match;
        // A match anywhere in the text is enough; a pattern for the whole text needs its own
        // anchors. A malformed pattern gives false, like a text that does not match.
        return expression.match(s, 0, match) > 0;
    } catch (const Poco::Exception& e) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "%s", e.displayText().c_str());
        return false;
    } catch (const std::exception& e) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "%s", e.what());
        return false;
    }
}

// Reads the leading number and ignores what follows: "12ab" gives 12, and "ab" or an empty text
// gives 0.
int StringUtil::toInt(const std::string& s)
{
    return static_cast<int>(std::strtol(s.c_str(), nullptr, 10));
}

long StringUtil::toLong(const std::string& s)
{
    return std::strtol(s.c_str(), nullptr, 10);
}

long long StringUtil::toLongLong(const std::string& s, int base)
{
    // Base 0 is let through because strtoll then goes by the prefix: "0x1f" gives 31 and "017"
    // gives 15.
    if (base != 0 && (base < 2 || base > 36)) {
        return 0;
    }
    return std::strtoll(s.c_str(), nullptr, base);
}

std::string StringUtil::fromInt(int v)
{
    // The longest int text, "-2147483648", takes 11 characters and the terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", v);
    return buffer;
}

std::string StringUtil::fromLong(long v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%ld", v);
    return buffer;
}

std::string StringUtil::fromULong(unsigned long v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lu", v);
    return buffer;
}

std::string StringUtil::format(unsigned long value, const std::string& fmt)
{
    // The SDK's formats take one unsigned int ("%04x"); a format with a
    // long modifier gets the whole value.
    char buffer[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (fmt.find('l') != std::string::npos) {
        std::snprintf(buffer, sizeof buffer, fmt.c_str(), value);
    } else {
        // The cast matches the argument to what "%04x" reads, so the value 10 becomes "000a". The
        // buffer cuts results at 63 characters.
        std::snprintf(buffer, sizeof buffer, fmt.c_str(), static_cast<unsigned int>(value));
    }
#pragma GCC diagnostic pop
    return buffer;
}

bool StringUtil::toBool(const std::string& s)
{
    // Every other text is true, including "false" and "00".
    return !(s.empty() || s == "0");
}

std::string StringUtil::base64Encode(const void* data, unsigned len)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    if (bytes == nullptr) {
        return out;
    }
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((len + 2) / 3 * 4);
    unsigned i = 0;
    for (; i + 2 < len; i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left over, and "=" fills the group up to four: "M" gives "TQ==" and
    // "Ma" gives "TWE=".
    if (i < len) {
        const unsigned v = (bytes[i] << 16) | (i + 1 < len ? bytes[i + 1] << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < len ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Applying the same key twice restores the text. Just the low eight bits of the key count.
void StringUtil::xorBytes(std::string& s, int key)
{
    const char k = static_cast<char>(key & 0xff);
    for (char& c : s) {
        c ^= k;
    }
}

std::string StringUtil::encodeForLog(const std::string& text)
{
    std::string scrambled = text;
    xorBytes(scrambled, SCRAMBLE_KEY);
    // The scrambled bytes may be unprintable or zero, so base64 turns them into plain ASCII for a
    // log line.
    return base64Encode(scrambled.data(), static_cast<unsigned>(scrambled.size()));
}

std::string StringUtil::intToBytes(int v)
{
    // Unsigned shifts give the low byte first on every host: 258 becomes 02 01 00 00, and -1
    // becomes four ff bytes.
    const auto u = static_cast<unsigned int>(v);
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((u >> (8 * i)) & 0xff);
    }
    return out;
}

std::string StringUtil::requestToString(const Poco::Net::HTTPRequest& request, const std::string& body)
{
    std::ostringstream head;
    // Writes the start line, the headers and the blank line that ends them, so the body can follow
    // directly.
    request.write(head);
    return head.str() + body;
}

std::string StringUtil::responseToString(const Poco::Net::HTTPResponse& response, const std::string& body)
{
    std::ostringstream head;
    response.write(head);
    return head.str() + body;
}
