// The voiceprint's feature store: the last 512 filterbank frames, and at a
// flush the features of the span for the extractor of the process-wide
// feature kind: PLP frames of 39 values (kind 0, from 24 channels) or the
// 40-channel frames mean-normalised in place (kinds 1 to 3).
#pragma once

#include "circleVec.h"

#include <cstdint>

namespace WKX {

class VprLPCC {
public:
    enum { kRing = 512, kPlpDim = 39, kOrder = 12, kPoints = 26, kAspecChannels = 24 };

    explicit VprLPCC(int32_t nFbDim);
    ~VprLPCC();
    VprLPCC(const VprLPCC&) = delete;
    VprLPCC& operator=(const VprLPCC&) = delete;

    // One frame of filterbank-width 32-bit words: floats for kind 0, integers
    // for kinds 1 to 3 (kinds 1 and 2 stored as floats times 2^-14).
    void push(const void* pfFb);
    int32_t build_plp(int32_t iBegin, int32_t iEnd);
    void reset();
    void stop();

    int32_t fb_begin() const { return fb_.head(); }
    int32_t fb_end() const { return fb_.tail(); }
    int32_t fb_dim() const { return nFbDim_; }
    // The ring's indexed read (clamped to the frames held).
    float* fb_frame(int32_t i) { return fb_.at(i); }
    const float* fb_frame(int32_t i) const { return fb_.at(i); }
    int32_t plp_begin() const { return plp_.head(); }
    int32_t plp_end() const { return plp_.tail(); }
    int32_t plp_dim() const { return nPlpDim_; }
    const float* plp_frame(int32_t i) const { return plp_.at(i); }
    float* plp_frame(int32_t i) { return plp_.at(i); }

    // The steps of one PLP frame, open to tests.
    void filterbank_to_aspec(float* fb, float* aspec) const;
    void matrix_IDFT(const float* aspec, float* r) const;
    // Predictor a[1..12] (a[0] unused) and the final error; false when the
    // error is not positive.
    static bool Durbin(const float* r, float* a, float* err);
    static void LPC_to_Cepstrum(const float* a, float* c);

private:
    void init_IDFT();
    void init_cepswin();
    void aspec_to_LPCep(const float* aspec, float* out) const;
    void weight_Cepstrum_LPCC(float* out) const;
    void build_static_plp(int32_t iBegin, int32_t iEnd);
    void build_dynamic_plp();
    int32_t normalize();

    circleVec<float*> fb_;
    int32_t nFbDim_;
    float idft_[kOrder + 1][kPoints];
    float cepsWin_[kOrder];
    circleVec<float*> plp_;
    framePool<float> fbPool_;
    framePool<float> plpPool_;
    int32_t nPlpDim_;
};

} // namespace WKX
