// The model file: a snappy image of an 84-byte outer head ("sarnova", type
// text, body MD5), a section head and the body.
#pragma once

#include <cstdint>

namespace WKX {

enum {
    kModelHeadSize = 84,
    kModelTypeAt = 10,
    kModelMd5At = 20,
    // Offsets inside the section head (which starts at 84).
    kSectionHeadLenAt = 2,
    kSectionNameAt = 4,
    kSectionFormatAt = 38,
    kSectionCountAt = 60,
    kSectionBodyLenAt = 96,
    kSectionCipherAt = 104,
    kSectionHeadSize = 128,
    // The age and gender bodies lie at a fixed place.
    kAgeGenderBodyAt = 444,
};

} // namespace WKX
