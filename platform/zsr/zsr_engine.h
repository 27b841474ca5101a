#pragma once

// Engine mode of the stand-in: a wake-up session that runs the wake-up engine
// library (libdide_wkx.so) on a resource bundle, reached as a host reaches
// it: the two exports, then the manager's and the instance's slots by
// position, through declarations of our own.
//
// Bundle: a text file; blank lines and lines starting with '#' are skipped;
// the first other line names the engine's configuration file, each further
// line is "CATEGORY ID FILE" (a resource file of that category and id).
// Relative names are relative to the bundle's folder.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zsr {

// Codes of engine mode (the engine's and its resource manager's own codes
// pass through unchanged).
constexpr int kErrEngineLoad = 10120;   // library or an entry point missing
constexpr int kErrBundle = 10121;       // bundle unreadable or malformed
constexpr int kErrTooLong = 10106;      // a block longer than the engine takes

struct BundleResource
{
    std::string category; // at most 15 characters
    int32_t id = 0;
    std::string file;
};

struct Bundle
{
    std::string config;
    std::vector<BundleResource> resources;
};

// A bundle's text, names made relative to dir; false (logged) when a line is
// malformed or the configuration or every resource is missing.
bool parseBundle(const std::string &text, const std::string &dir, Bundle &bundle);

// The result text the engine reports, as message 1's info:
// {"score":ncm,"bos":ms,"eos":ms,"keyword":"…","sid":"…"}; empty when the
// text holds no wake-up.
std::string wakeupInfo(const std::string &engineResult, const std::string &sid);

class EngineSession
{
public:
    // Called on the thread that writes, inside write(), once per wake-up.
    typedef void (*Report)(void *user, const std::string &info);

    ~EngineSession();

    // Loads the engine (enginePath, or beside this library), adds the
    // bundle's resources, applies the threshold and starts an instance.
    // Null and *code set when any step fails.
    static std::unique_ptr<EngineSession> open(const std::string &bundle, const std::string &threshold,
                                               const std::string &sid, int *code);

    void setReport(Report report, void *user);
    // status 1 ends the stream; any other value means more follows.
    int write(const void *data, unsigned int length, int status);

private:
    struct Impl;
    explicit EngineSession(Impl *impl);
    Impl *d;
};

// The text without the blanks at its ends.
std::string trim(const std::string &s);

// The engine library's path: $ZSR_WKX_ENGINE, else libdide_wkx.so beside
// this library.
std::string enginePath();

} // namespace zsr
