/*
 * Keeps streams in the order they were added and answers look-ups by id or by position relative to
 * another stream. The public methods take the mutex for their whole run and hand out strong
 * references, so a stream that is removed or trimmed meanwhile stays alive for its holder.
 */
#include "StreamManager.h"

#include <algorithm>

StreamManager::StreamManager() = default;

StreamManager::~StreamManager() = default;

int StreamManager::indexOf(const std::string& streamId) const
{
    for (size_t i = 0; i < streams.size(); ++i) {
        if (streams[i]->getStreamId() == streamId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void StreamManager::addStream(const android::sp<DataStream>& stream)
{
    if (stream == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex);
    streams.push_back(stream);
}

android::sp<DataStream> StreamManager::getStream(const std::string& streamId)
{
    std::lock_guard<std::mutex> guard(mutex);
    const int at = indexOf(streamId);
    return at < 0 ? nullptr : streams[at];
}

// Walks back from the found stream to the nearest one that matches in all three properties. With
// streams A, B, C where A and C match and B differs, asking for C sets previous to A.
android::sp<DataStream> StreamManager::getStreamWithPrevious(const std::string& streamId,
                                                             android::sp<DataStream>& previous)
{
    std::lock_guard<std::mutex> guard(mutex);
    const int at = indexOf(streamId);
    if (at < 0) {
        return nullptr;
    }
    const android::sp<DataStream>& found = streams[at];
    for (int i = at - 1; i >= 0; --i) {
        const android::sp<DataStream>& s = streams[i];
        if (s->getVcmsgType() == found->getVcmsgType() && s->getDataType() == found->getDataType() &&
            s->getScene() == found->getScene()) {
            previous = s;
            break;
        }
    }
    return found;
}

// Appends to out without clearing it, in the order the streams were added. An unknown id adds
// nothing.
void StreamManager::getLaterStreams(const std::string& streamId, int dataType,
                                    std::vector<android::sp<DataStream>>& out)
{
    std::lock_guard<std::mutex> guard(mutex);
    const int at = indexOf(streamId);
    if (at < 0) {
        return;
    }
    for (size_t i = static_cast<size_t>(at) + 1; i < streams.size(); ++i) {
        if (streams[i]->getDataType() == dataType) {
            out.push_back(streams[i]);
        }
    }
}

// Erases all streams with this id, whereas look-ups return just the first.
void StreamManager::removeStream(const std::string& streamId)
{
    std::lock_guard<std::mutex> guard(mutex);
    streams.erase(std::remove_if(streams.begin(), streams.end(),
                                 [&](const android::sp<DataStream>& s) { return s->getStreamId() == streamId; }),
                  streams.end());
}

void StreamManager::trim(int n)
{
    std::lock_guard<std::mutex> guard(mutex);
    // A negative n counts as 0 and empties the queue. The size is cast so that the comparison is
    // between signed values.
    while (static_cast<int>(streams.size()) > std::max(n, 0)) {
        streams.pop_front();
    }
}

int StreamManager::size()
{
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int>(streams.size());
}
