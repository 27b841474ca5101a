/*
 * Keeps a bounded backlog of audio blocks: push evicts from the front and takeAll joins what
 * remains, with mTotal following each change so that the join can size its buffer in one step.
 */
#include "AudioBlockQueue.h"

#include <cstring>

AudioBlockQueue::AudioBlockQueue(int maxBlocks) : mMaxBlocks(static_cast<uint32_t>(maxBlocks)) {}

AudioBlockQueue::~AudioBlockQueue() = default;

int AudioBlockQueue::push(const android::sp<DataBlock>& block)
{
    // The empty test keeps front() valid when the limit is 0; one block is then still held.
    if (!mBlocks.empty() && mBlocks.size() >= mMaxBlocks) {
        mTotal -= mBlocks.front()->getDataLen();
        mBlocks.pop_front();
    }
    const int length = block != nullptr ? block->getDataLen() : 0;
    if (length == 0) {
        return 0;
    }
    mBlocks.push_back(block);
    mTotal += length;
    return length;
}

android::sp<naxo::AudioBlock> AudioBlockQueue::takeAll()
{
    android::sp<naxo::AudioBlock> joined = new naxo::AudioBlock();
    if (!mBlocks.empty() && mTotal > 0) {
        naxo::Buffer* buffer = naxo::Buffer::alloc(static_cast<size_t>(mTotal));
        if (buffer != nullptr) {
            char* out = static_cast<char*>(buffer->data());
            for (const android::sp<DataBlock>& block : mBlocks) {
                const int length = block->getDataLen();
                // The buffer was sized from the lengths counted in push, so a queued block must
                // keep its length until here.
                std::memcpy(out, block->getData(), static_cast<size_t>(length));
                out += length;
            }
            joined->data = buffer;
        }
    }
    clear();
    return joined;
}

void AudioBlockQueue::clear()
{
    mBlocks.clear();
    mTotal = 0;
}
