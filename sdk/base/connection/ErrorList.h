#ifndef NAXO_CONNECTION_ERRORLIST_H
#define NAXO_CONNECTION_ERRORLIST_H

#include "NAXOError.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

// The process's recent failures not yet overcome, oldest first, at most 100.
class ErrorList {
public:
    static const size_t kCapacity = 100;

    static ErrorList& instance();

    // A failure already recorded only gets the new time.
    void add(const android::sp<NAXOError>& error);
    void removeByKey(const std::string& key);
    std::vector<android::sp<NAXOError>> getByType(int mask);

    // "%s, line:%d, func:%s"
    static std::string makeKey(const char* file, int line, const char* func);

private:
    ErrorList() = default;

    std::mutex mutex;
    std::deque<android::sp<NAXOError>> errors;
};

#endif
