// The fields the voiceprint takes from a wake-up result text (the decoder's
// WkxWakeUpResult): the keyword, the start frame and the duration in frames.
#pragma once

#include <cstdint>
#include <string>

namespace WKX {

struct VprWakeupFields {
    std::string keyword; // left as it was when the text names none
    int32_t iStart = 0;
    int32_t iDuration = 0;
};

// Tokens are runs of bytes other than ',', '"' and ':'. A multi-byte
// character (UTF-8 when the whole text is UTF-8, else a GBK pair) stays
// whole, so none of its bytes splits a token; a pair never takes a separator
// as its second byte.
void vpr_parse_wakeup_text(const char* text, VprWakeupFields* out);

} // namespace WKX
