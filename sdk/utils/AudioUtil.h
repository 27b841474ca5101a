#ifndef NAXO_AUDIOUTIL_H
#define NAXO_AUDIOUTIL_H

class AudioUtil {
public:
    // Level 0..27, or 30, of 16-bit little-endian PCM; runs on every audio
    // block, so two integer passes and no allocation.
    static int getVolumeLevel(const char* data, int len);
};

#endif
