/*
 * Keeps a process-wide map of texts behind one mutex and answers questions about the host. Readers
 * get copies, so nothing they hold changes when another thread calls setInfo. A fact that cannot
 * be found comes back as an empty string.
 */
#include "SystemUtil.h"

#include <climits>
#include <cstdio>
#include <mutex>
#include <sstream>

#include <unistd.h>

#include "FileUtil.h"
#include "HostFacts.h"
#include "MacAddress.h"

namespace {

std::mutex gInfoLock;
// Never destroyed: the library's threads, which nobody joins, read it up
// to the program's end.
std::map<std::string, std::string>& gInfo = *new std::map<std::string, std::string>;

} // namespace

std::string SystemUtil::getInfo(const std::string& key)
{
    if (key.empty()) {
        return std::string();
    }
    std::lock_guard<std::mutex> guard(gInfoLock);
    auto it = gInfo.find(key);
    // Uses find because operator[] would insert the missing key. An unknown key and a stored empty
    // value look the same to the caller.
    return it == gInfo.end() ? std::string() : it->second;
}

bool SystemUtil::setInfo(const std::string& key, const std::string& value)
{
    if (key.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(gInfoLock);
    gInfo[key] = value;
    return true;
}

std::map<std::string, std::string> SystemUtil::getAllInfo()
{
    std::lock_guard<std::mutex> guard(gInfoLock);
    return gInfo;
}

std::string SystemUtil::getMac()
{
    // getInfo has released the mutex by the time it returns, so the slower interface query runs
    // without it.
    const std::string configured = getInfo("net.mac");
    if (!configured.empty()) {
        return configured;
    }
    const char* mac = getMacAddress();
    return mac == nullptr ? std::string() : std::string(mac);
}

std::string SystemUtil::getProcessName()
{
    // The status file's first line is "Name:\t<name>".
    std::istringstream status(FileUtil::readFile(HostFacts::current()->statusPath()));
    std::string line;
    if (!std::getline(status, line)) {
        return std::string();
    }
    std::istringstream tokens(line);
    std::string field;
    std::string name;
    // Reading stops at white space, so "Name:\tmy app" gives "my".
    tokens >> field >> name;
    return name;
}

std::string SystemUtil::getCwd()
{
    char buf[4096];
    // getcwd fails when the path does not fit the buffer or the directory was removed.
    return getcwd(buf, sizeof buf) == nullptr ? std::string() : std::string(buf);
}

std::string SystemUtil::getOsName()
{
    return "Linux";
}
