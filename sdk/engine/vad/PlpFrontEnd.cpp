// Mean removal, pre-emphasis, Hamming window, FFT magnitude, mel filterbank,
// equal loudness, cube-root compression, autocorrelation, Levinson-Durbin and
// the LPC cepstrum.
#include "PlpFrontEnd.h"

#include <cmath>

namespace {
// Turns one frame of samples into 13 numbers describing its smoothed spectrum. The constructor
// prepares the window, transform, filterbank and lifter tables for one frame length and rate.
// compute loads the frame into mRe and mIm, fft transforms them in place, and the remaining steps
// work on local arrays. As those two buffers are members, one object must not serve two threads at
// once.
double mel(double f) { return 1127.0 * std::log(1.0 + f / 700.0); }
}

PlpFrontEnd::PlpFrontEnd(int frameLen, int fftSize, int sampleRate)
    : mFrameLen(frameLen), mFftSize(fftSize), mRe(fftSize), mIm(fftSize), mHamming(frameLen), mCosTab(fftSize / 2),
      mSinTab(fftSize / 2), mBitRev(fftSize), mBinLow(fftSize / 2), mBinWeight(fftSize / 2)
{
    for (int i = 0; i < frameLen; ++i)
        mHamming[i] = (float)(0.54 - 0.46 * std::cos(2.0 * M_PI * i / (frameLen - 1)));
    for (int i = 0; i < fftSize / 2; ++i) {
        mCosTab[i] = (float)std::cos(2.0 * M_PI * i / fftSize);
        mSinTab[i] = (float)std::sin(2.0 * M_PI * i / fftSize);
    }
    // Bit-reversed index for each position, which needs fftSize to be a power of two. With 8
    // points, 1 (001) maps to 4 (100).
    int bits = 0;
    while ((1 << bits) < fftSize)
        ++bits;
    for (int i = 0; i < fftSize; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        mBitRev[i] = r;
    }
    // Channel centres lie at equal steps in mel. The 25th entry is the top frequency, the upper
    // edge of the last channel.
    const double top = mel(sampleRate / 2.0);
    double cf[kChannels + 1];
    for (int i = 0; i <= kChannels; ++i)
        cf[i] = (i + 1) / 25.0 * top;
    for (int k = 1; k < fftSize / 2; ++k) {
        const double m = mel((double)k * sampleRate / fftSize);
        // Finds the first centre above the bin and gives the channel below it a share that falls
        // with distance. A bin a quarter of the way from centre 3 to centre 4 gets low channel 3
        // and weight 0.75; channel 4 receives the other 0.25.
        int j = 0;
        while (j < kChannels && !(cf[j] > m))
            ++j;
        const double lower = j == 0 ? 0.0 : cf[j - 1];
        mBinLow[k] = j - 1;
        mBinWeight[k] = (float)((cf[j] - m) / (cf[j] - lower));
    }
    for (int c = 0; c < kChannels; ++c) {
        // Back from mel to Hz, because the loudness formula works on frequency.
        const double f = 700.0 * (std::exp(cf[c] / 1127.0) - 1.0);
        const double f2 = f * f;
        const double a = f2 / (f2 + 1.6e5);
        mLoudness[c] = (float)(a * a * (f2 + 1.44e6) / (f2 + 9.61e6));
    }
    for (int i = 0; i < kStatic; ++i) {
        // Cosine transform of a symmetric spectrum: inner points occur twice and the two end
        // points once. A flat spectrum of ones sums to 1 + 48 + 1 = 50, which compute divides by
        // 50 to get R[0] = 1.
        mIdft[i][0] = 1.0f;
        for (int j = 1; j <= kChannels; ++j)
            mIdft[i][j] = (float)(2.0 * std::cos(M_PI * i * j / 25.0));
        mIdft[i][kChannels + 1] = (float)std::cos(M_PI * i);
    }
    for (int i = 1; i <= kOrder; ++i)
        mLifter[i - 1] = (float)(1.0 + 11.0 * std::sin(M_PI * i / 22.0));
}

void PlpFrontEnd::fft()
{
    const int n = mFftSize;
    for (int i = 0; i < n; ++i) {
        const int r = mBitRev[i];
        // Swapping when r > i handles a pair once; a second swap would undo the first.
        if (r > i) {
            std::swap(mRe[i], mRe[r]);
            std::swap(mIm[i], mIm[r]);
        }
    }
    for (int half = 1; half < n; half <<= 1) {
        // Stride through the shared sine and cosine tables, so that one table serves every stage.
        const int step = n / (2 * half);
        for (int base = 0; base < n; base += 2 * half) {
            for (int j = 0; j < half; ++j) {
                const float c = mCosTab[j * step], s = mSinTab[j * step];
                const int a = base + j, b = a + half;
                const float tr = mRe[b] * c + mIm[b] * s;
                const float ti = mIm[b] * c - mRe[b] * s;
                mRe[b] = mRe[a] - tr;
                mIm[b] = mIm[a] - ti;
                mRe[a] += tr;
                mIm[a] += ti;
            }
        }
    }
}

void PlpFrontEnd::compute(const int16_t* samples, float* out)
{
    const int L = mFrameLen;
    float mean = 0.0f;
    for (int i = 0; i < L; ++i)
        mean += samples[i];
    mean /= (float)L;
    for (int i = 0; i < mFftSize; ++i) {
        mRe[i] = i < L ? (float)samples[i] - mean : 0.0f;
        mIm[i] = 0.0f;
    }
    // Runs backwards so that each sample subtracts its unmodified predecessor.
    for (int i = L - 1; i > 0; --i)
        mRe[i] -= 0.97f * mRe[i - 1];
    // The first sample has no predecessor and is treated as its own: 1 - 0.97 = 0.03.
    mRe[0] *= 0.03f;
    for (int i = 0; i < L; ++i)
        mRe[i] *= mHamming[i];
    fft();

    float fb[kChannels] = {};
    for (int k = 1; k < mFftSize / 2; ++k) {
        const float mag = std::sqrt(mRe[k] * mRe[k] + mIm[k] * mIm[k]);
        const int lo = mBinLow[k];
        const float w = mBinWeight[k];
        // Bins below the first centre have no lower channel and bins above the last have no upper
        // one; that share is dropped.
        if (lo >= 0)
            fb[lo] += w * mag;
        if (lo + 1 < kChannels)
            fb[lo + 1] += (1.0f - w) * mag;
    }
    float a[kChannels + 2];
    for (int c = 0; c < kChannels; ++c) {
        // The floor of 1 keeps digital silence from giving an all-zero spectrum, and so a zero
        // R[0].
        const float v = fb[c] < 1.0f ? 1.0f : fb[c];
        a[c + 1] = std::pow(v * mLoudness[c], 0.33f);
    }
    // The two edge points have no channel of their own and copy their neighbour.
    a[0] = a[1];
    a[kChannels + 1] = a[kChannels];

    double R[kStatic];
    for (int i = 0; i < kStatic; ++i) {
        double s = 0.0;
        for (int j = 0; j < kChannels + 2; ++j)
            s += (double)mIdft[i][j] * a[j];
        R[i] = s / (2.0 * 25.0);
    }
    // Levinson-Durbin: A(z) = 1 + sum a_k z^-k.
    double lpc[kOrder + 1] = {1.0}, tmp[kOrder + 1];
    double E = R[0];
    for (int i = 1; i <= kOrder; ++i) {
        double acc = R[i];
        for (int j = 1; j < i; ++j)
            acc += lpc[j] * R[i - j];
        const double k = E > 0.0 ? -acc / E : 0.0;
        // The update pairs lpc[j] with lpc[i - j], so new values wait in tmp until the old ones
        // have been read.
        for (int j = 1; j < i; ++j)
            tmp[j] = lpc[j] + k * lpc[i - j];
        for (int j = 1; j < i; ++j)
            lpc[j] = tmp[j];
        lpc[i] = k;
        E *= (1.0 - k * k);
    }
    // Recursion from predictor to cepstrum. With lpc[1] = -0.5 and the rest 0, c[1] is 0.5 and
    // c[2] is 0.125.
    double c[kOrder + 1] = {0.0};
    for (int n = 1; n <= kOrder; ++n) {
        double s = lpc[n];
        for (int k = 1; k < n; ++k)
            s += (double)(n - k) / n * lpc[k] * c[n - k];
        c[n] = -s;
    }
    for (int i = 1; i <= kOrder; ++i)
        out[i - 1] = (float)c[i] * mLifter[i - 1];
    // The floor keeps the logarithm finite when no prediction error is left.
    out[kOrder] = (float)std::log(E > 1e-30 ? E : 1e-30);
}
