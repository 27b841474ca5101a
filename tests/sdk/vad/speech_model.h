// A model VAD resource for tests: a network that calls the loud spans of
// sarnfront_signals.h speech, written once per process into the test folder.
#ifndef TESTS_SDK_VAD_SPEECH_MODEL_H
#define TESTS_SDK_VAD_SPEECH_MODEL_H

#include "PlpFrontEnd.h"
#include "model_writer.h"
#include "sarnfront_signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

inline std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = ::testing::TempDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

inline float logEnergy(const std::vector<int16_t>& x)
{
    PlpFrontEnd plp(320, 512, 16000);
    float out[13];
    plp.compute(x.data(), out);
    return out[12];
}

inline std::string speechModelPath()
{
    static const std::string path = [] {
        const float q = logEnergy(spans({{3, false}})), l = logEnergy(spans({{3, true}}));
        const float mid = 0.5f * (q + l);
        return writeFile("speech-model.bin", energyModel(4.0f / std::fabs(l - mid), mid).bytes);
    }();
    return path;
}

#endif
