#include "NAXODirectory.h"

#include <list>
#include <mutex>

namespace {

std::mutex gLock;
// Every text ever set stays, so a pointer handed out earlier stays valid
// while another thread sets a new directory.
std::list<std::string>* gAll = new std::list<std::string>{"NAXO/"};
const std::string* gCurrent = &gAll->back();

} // namespace

std::string NAXODirectory::get()
{
    std::lock_guard<std::mutex> guard(gLock);
    return *gCurrent;
}

bool NAXODirectory::set(const std::string& dir)
{
    if (dir.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(gLock);
    gAll->push_back(dir);
    gCurrent = &gAll->back();
    return true;
}

const char* NAXODirectory::c_str()
{
    std::lock_guard<std::mutex> guard(gLock);
    return gCurrent->c_str();
}
