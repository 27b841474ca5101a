// Perceptual linear prediction features of one frame: 12 liftered cepstra and
// the log prediction error, with a 24-channel mel filterbank.
#ifndef NAXO_PLP_FRONT_END_H
#define NAXO_PLP_FRONT_END_H

#include <cstdint>
#include <vector>

class PlpFrontEnd {
public:
    enum { kChannels = 24, kOrder = 12, kStatic = 13 };
    // frameLen samples per frame, fftSize points (512 at 16 kHz, 256 at 8 kHz).
    PlpFrontEnd(int frameLen, int fftSize, int sampleRate);
    // samples: frameLen 16-bit samples; out: kStatic values.
    void compute(const int16_t* samples, float* out);

private:
    void fft();

    int mFrameLen;
    int mFftSize;
    std::vector<float> mRe, mIm, mHamming, mCosTab, mSinTab;
    std::vector<int> mBitRev;
    std::vector<int> mBinLow;      // channel receiving w (-1 none), per bin
    std::vector<float> mBinWeight; // w per bin
    float mLoudness[kChannels];
    float mIdft[kStatic][kChannels + 2];
    float mLifter[kOrder];
};

#endif
