// The keyword-line decoder.
#pragma once

#include "KeyWordDecoderBase.h"

namespace WKX {

class KeyWordLinesDecoder : public KeyWordNoneDecoder {
public:
    using KeyWordNoneDecoder::KeyWordNoneDecoder;
};

} // namespace WKX
