#ifndef NAXO_ENGINE_AUDIOBLOCKQUEUE_H
#define NAXO_ENGINE_AUDIOBLOCKQUEUE_H

#include <cstdint>
#include <deque>

#include <utils/RefBase.h>

#include "AudioBlock.h"

// The most recent audio blocks up to a count, with their byte total. No lock
// of its own: the owner serialises every call.
class AudioBlockQueue {
public:
    explicit AudioBlockQueue(int maxBlocks);
    ~AudioBlockQueue();
    AudioBlockQueue(const AudioBlockQueue&) = delete;
    AudioBlockQueue& operator=(const AudioBlockQueue&) = delete;

    // A full queue drops its oldest block first, even when the new block is
    // then not stored (an empty one is not). Returns the bytes stored.
    int push(const android::sp<DataBlock>& block);
    // Always a new audio block, status 0, empty parameters: the held bytes
    // joined in order (no buffer when none are held); the queue is emptied.
    android::sp<naxo::AudioBlock> takeAll();
    void clear();
    int totalBytes() const { return mTotal; }
    size_t size() const { return mBlocks.size(); }

private:
    uint32_t mMaxBlocks;
    std::deque<android::sp<DataBlock>> mBlocks;
    int32_t mTotal = 0;
};

#endif
