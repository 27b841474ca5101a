#ifndef NAXO_CONNECTION_STREAMMANAGER_H
#define NAXO_CONNECTION_STREAMMANAGER_H

#include "DataStream.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

// A session's streams in the order they were added; look-ups take the first
// match from the front.
class StreamManager : public android::RefBase {
public:
    StreamManager();

    void addStream(const android::sp<DataStream>& stream);
    android::sp<DataStream> getStream(const std::string& streamId);
    // previous: the nearest earlier stream of the same message kind, data
    // type and scene (untouched when none).
    android::sp<DataStream> getStreamWithPrevious(const std::string& streamId, android::sp<DataStream>& previous);
    void getLaterStreams(const std::string& streamId, int dataType, std::vector<android::sp<DataStream>>& out);
    void removeStream(const std::string& streamId);
    // Drops the oldest streams until at most n remain.
    void trim(int n);
    int size();

protected:
    ~StreamManager() override;

private:
    // With the mutex held; -1 when absent.
    int indexOf(const std::string& streamId) const;

    std::mutex mutex;
    std::deque<android::sp<DataStream>> streams;
};

#endif
