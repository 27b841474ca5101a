#ifndef NAXO_CODEC_OPUSMODE_H
#define NAXO_CODEC_OPUSMODE_H

// Sample rate of an Opus codec mode: 0 8000 Hz, 3 24000 Hz, any other 16000 Hz.
inline int opusModeRate(int mode)
{
    if (mode == 0)
        return 8000;
    if (mode == 3)
        return 24000;
    return 16000;
}

#endif
