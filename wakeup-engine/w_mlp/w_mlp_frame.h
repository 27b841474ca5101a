// The record of one network-input frame handed to an acoustic-model instance.
#pragma once

#include <cstdint>

struct MlpFrame {
    uint32_t serial;
    const int32_t* data;
};
