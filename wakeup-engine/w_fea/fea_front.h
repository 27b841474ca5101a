// The signal front of a feature instance: a static front, a network-input
// builder and an alternative filterbank, chosen by the feature type.
#pragma once

#include "FeaCfg.h"
#include "w_fea_delta_fb.h"
#include "w_fea_frame_types.h"
#include "w_fea_sarn_fb.h"
#include "w_fea_static_fb.h"

#include <cstdint>

class FeaFront {
public:
    // Types 1, 2, 4, 5 and 7 build their three parts; 3 and 6 build none
    // silently, 0 and above 7 none with an error line. A front without parts
    // must not be started (the instance refuses it); its calls do nothing.
    explicit FeaFront(const WKX::FeaFrontCfg &cfg);
    // Built from an instance's [fea] block; the transform follows the
    // process-wide block's PCEN switch.
    explicit FeaFront(const FeaCfg *pcfg_fea) : FeaFront(front_cfg(pcfg_fea)) {}
    static WKX::FeaFrontCfg front_cfg(const FeaCfg *pcfg_fea);
    ~FeaFront();
    FeaFront(const FeaFront &) = delete;
    FeaFront &operator=(const FeaFront &) = delete;

    bool has_parts() const { return m_static != nullptr; }
    void start();
    void stop();
    void reset();
    // bytes >> 1 samples (an odd last byte is ignored); bLast runs the final
    // normalisation pass. Returns the alternative filterbank's result (0).
    int push_audio(const int16_t *samples, int32_t bytes, int32_t bLast);
    // 1 when a network-input frame was written to out.
    int read_fea(int32_t *out, int isLast);
    int read_sarn_fb(float **frame);

    WKX::StaticFeatureBase *static_front() { return m_static; }
    WKX::DeltaNNFeatureBase *builder() { return m_builder; }
    WKX::SarnFbBase *sarn_fb() { return m_sarn; }
    // Values per network-input frame: 792 (825 with the pitch layout) for
    // types 1 and 2, 40 for 4 and 5, 0 otherwise.
    int32_t frame_width() const;

private:
    WKX::FeaFrontCfg cfg_;
    const WKX::FeaFrontCfg *pcfg_fea;
    WKX::DeltaNNFeatureBase *m_builder;
    WKX::StaticFeatureBase *m_static;
    WKX::SarnFbBase *m_sarn;
};
