/*
 * Keeps a bounded, process-wide list of errors, shared by all threads under one mutex. A repeated
 * error updates the stored entry and adds none, and entries can be removed by key or picked by
 * type bits.
 */
#include "ErrorList.h"

#include <algorithm>
#include <cstdio>

ErrorList& ErrorList::instance()
{
    // Never destroyed: connection threads may still report while the process exits.
    static ErrorList* list = new ErrorList();
    return *list;
}

void ErrorList::add(const android::sp<NAXOError>& error)
{
    if (error == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex);
    for (const auto& entry : errors) {
        if (error->isSameAs(entry)) {
            // The entry keeps its place, so a refreshed error is still dropped according to when
            // it was first added.
            entry->setTime(error->getTime());
            return;
        }
    }
    if (errors.size() >= kCapacity) {
        errors.pop_front();
    }
    errors.push_back(error);
}

void ErrorList::removeByKey(const std::string& key)
{
    std::lock_guard<std::mutex> guard(mutex);
    errors.erase(std::remove_if(errors.begin(), errors.end(),
                                [&](const android::sp<NAXOError>& e) { return e->getKey() == key; }),
                 errors.end());
}

std::vector<android::sp<NAXOError>> ErrorList::getByType(int mask)
{
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<android::sp<NAXOError>> out;
    for (const auto& entry : errors) {
        // One common bit is enough: mask 6 picks types 2 and 4.
        if ((entry->getType() & mask) != 0) {
            out.push_back(entry);
        }
    }
    return out;
}

std::string ErrorList::makeKey(const char* file, int line, const char* func)
{
    char text[512];
    // Longer texts are cut to 511 characters; a typical key is "a.cpp, line:12, func:run".
    snprintf(text, sizeof(text), "%s, line:%d, func:%s", file, line, func);
    return text;
}
