#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The cloud's reading of an uploaded audio stream: the concatenated data of
// its packets under the stream's encoding ("raw", "speex[-wb][;Q]" frames
// with a 1-byte length each, "opus[-wb][;RATE]" packets with a 2-byte
// big-endian length each), decoded with the codec libraries themselves.
bool decodeUpload(const std::string &dte, const std::string &data, std::vector<int16_t> &pcm, std::string *why);

// The RMS of each 10 ms window (160 samples at 16 kHz, 80 at 8 kHz).
std::vector<int> windowLevels(const std::vector<int16_t> &pcm, int window);
