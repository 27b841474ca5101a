/*
 * Selects and drives three cooperating parts: a static front that takes audio, a builder that
 * turns its frames into network input, and an alternative filterbank reading the same front. Audio
 * enters through push_audio, which feeds the static front and then lets both consumers draw from
 * it; results are fetched afterwards with the read calls. The feature type fixes the combination
 * at construction, and a type without parts turns the calls into no-ops.
 */
#include "fea_front.h"

#include "fea_log.h"
#include "w_fea_delta_fake.h"
#include "w_fea_delta_null.h"
#include "w_fea_sarn_fb_null.h"

using namespace WKX;

// The configuration is copied into cfg_ and the parts receive a pointer to that copy, so the
// caller's object may go away while the front lives.
FeaFront::FeaFront(const FeaFrontCfg &cfg) : cfg_(cfg), pcfg_fea(&cfg_), m_builder(nullptr), m_static(nullptr), m_sarn(nullptr)
{
    const int32_t type = pcfg_fea->wfea_param_feaType;
    switch (type) {
    case 1:
        m_static = new FeaStaticFB<StaticFeatureFB24, StaticFeatureNULL>(pcfg_fea);
        m_builder = new FeaDeltaNNBuilderFB(pcfg_fea);
        m_sarn = new SarnFbNull();
        break;
    case 2:
        // The second template argument and m_sarn are chosen as a pair: SarnFb goes with
        // StaticFeatureSArnFB24, SarnFbNull with StaticFeatureNULL.
        m_static = new FeaStaticFB<StaticFeatureFB24, StaticFeatureSArnFB24>(pcfg_fea);
        m_builder = new FeaDeltaNNBuilderFB(pcfg_fea);
        m_sarn = new SarnFb();
        break;
    case 4:
        m_static = new FeaStaticFB<StaticFeatureFB40, StaticFeatureNULL>(pcfg_fea);
        m_builder = new FeaDeltaNULL(pcfg_fea);
        m_sarn = new SarnFbNull();
        break;
    case 5:
        m_static = new FeaStaticFB<StaticFeatureFB40, StaticFeatureSArnFB24>(pcfg_fea);
        m_builder = new FeaDeltaNULL(pcfg_fea);
        m_sarn = new SarnFb();
        break;
    case 7:
        m_static = new FeaStaticFB<StaticFeatureNULL, StaticFeatureSArnFB24>(pcfg_fea);
        m_builder = new FeaDeltaFake(pcfg_fea);
        m_sarn = new SarnFb();
        break;
    case 3:
    case 6:
        break;
    default:
        FEA_LOG_ERROR("source/w_fea/fea_front", 51)
            << "FeaFront" << " | Invalid pcfg_fea->get_wfea_param_feaType(): " << type;
        break;
    }
}

FeaFrontCfg FeaFront::front_cfg(const FeaCfg *pcfg_fea)
{
    FeaFrontCfg c;
    if (pcfg_fea) {
        c.wfea_param_feaType = pcfg_fea->get_wfea_param_feaType();
        c.wfea_param_isPitch = pcfg_fea->get_wfea_param_isPitch();
        c.wfea_param_isCMNRecursion = pcfg_fea->get_wfea_param_isCMNRecursion();
        c.wfea_param_isNoCMN = pcfg_fea->get_wfea_param_isNoCMN();
    }
    // This is a pointer, not a snapshot like the fields above, so a later change of the
    // process-wide flag reaches fronts that already exist.
    c.wfea_param_isPCEN = &FeaCfg::instance().wfea_param_isPCEN_;
    return c;
}

FeaFront::~FeaFront()
{
    delete m_static;
    m_static = nullptr;
    delete m_builder;
    m_builder = nullptr;
    delete m_sarn;
    m_sarn = nullptr;
}

void FeaFront::start()
{
    if (!has_parts())
        return;
    m_static->reset();
    m_builder->start();
    m_sarn->start();
}

void FeaFront::stop()
{
    if (!has_parts())
        return;
    m_static->reset();
    m_builder->stop();
    m_sarn->stop();
}

void FeaFront::reset()
{
    if (!has_parts())
        return;
    m_static->reset();
    m_builder->reset();
    m_sarn->reset();
}

int FeaFront::push_audio(const int16_t *samples, int32_t bytes, int32_t bLast)
{
    if (!has_parts())
        return 0;
    m_static->push_wav(samples, bytes >> 1);
    // The flush comes before both consumers run, so the last frames they draw have been through
    // the final normalisation.
    if (bLast)
        m_static->flush_cmn();
    m_builder->build_fea(m_static, bLast);
    return m_sarn->build_sarn_fb(m_static, bLast);
}

int FeaFront::read_fea(int32_t *out, int isLast)
{
    return has_parts() ? m_builder->read_fea(out, isLast) : 0;
}

int FeaFront::read_sarn_fb(float **frame)
{
    if (!has_parts()) {
        if (frame)
            *frame = nullptr;
        return 0;
    }
    return m_sarn->read_sarn_fb(frame);
}

int32_t FeaFront::frame_width() const
{
    switch (cfg_.wfea_param_feaType) {
    case 1:
    case 2:
        // The factor 11 multiplies the per-frame size: 11 x 72 = 792, or 11 x (72 + 3) = 825 with
        // pitch.
        return 11 * (FeaDeltaNNBuilderFB::kDynDim + (cfg_.wfea_param_isPitch ? 3 : 0));
    case 4:
    case 5:
        return FeaDeltaNULL::kDim;
    default:
        return 0;
    }
}
