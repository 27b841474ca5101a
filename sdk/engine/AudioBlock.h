#ifndef NAXO_ENGINE_AUDIOBLOCK_H
#define NAXO_ENGINE_AUDIOBLOCK_H

#include "DataBlock.h"

namespace naxo {

// A data block of type audio; the units pass them as sp<DataBlock>.
class AudioBlock : public DataBlock {
public:
    AudioBlock();
    // Takes over the caller's reference to the buffer; copies the parameters.
    AudioBlock(Buffer* data, const Json::Value& params, int status, int arg1, int arg2);

    const char* getData() const { return DataBlock::getData(); }

    // A block of its own: parameters, status, the two integers and a copy of
    // the bytes, so that a receiver may rewrite it freely.
    static android::sp<DataBlock> copyOf(const DataBlock& block);

protected:
    ~AudioBlock() override = default;
};

} // namespace naxo

#endif
