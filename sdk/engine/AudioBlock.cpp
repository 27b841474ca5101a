/*
 * Builds blocks tagged as audio: both constructors set dataType to 1, and copyOf duplicates
 * another block's contents into a new one.
 */
#include "AudioBlock.h"

#include <cstring>

namespace naxo {

AudioBlock::AudioBlock()
{
    dataType = 1;
}

AudioBlock::AudioBlock(Buffer* data, const Json::Value& params, int status, int arg1, int arg2)
    : DataBlock(data, params, status, arg1, arg2)
{
    dataType = 1;
}

android::sp<DataBlock> AudioBlock::copyOf(const DataBlock& block)
{
    // A block without bytes yields a copy without bytes.
    Buffer* bytes = block.data != nullptr ? block.data->copy() : nullptr;
    return new AudioBlock(bytes, block.params, block.status, block.messageArg1, block.messageArg2);
}

} // namespace naxo
