// The engine's one enumeration of parameter names over all modules, and the
// typed field lists of the parameter blocks (name, kind, default), each
// written once: the engine block is the concatenation of the module lists.
#pragma once

// X is a macro the user of the list passes in; it is called once per field with the name, the kind
// and the default, so one list can serve several expansions. The entries carry no separators, so X
// must supply its own comma or semicolon.
#define WKX_MLP_FIELDS(X) \
    X(wmlp_param_normal_none, Int, 0) \
    X(wmlp_param_mlp_type, Int, 3) \
    X(wmlp_param_do_softmax, Bool, true) \
    X(wmlp_param_nframe_stride, Int, 2) \
    X(wmlp_param_normal_count, Int, 0)

// The whole wmlp list sits between the last field here and the closing count, so a field added to
// WKX_MLP_FIELDS also moves wfea_param_normal_count. In the full index this list takes 12 to 27,
// the nested five 22 to 26.
#define WKX_FEA_FIELDS(X) \
    X(wfea_param_normal_none, Int, 0) \
    X(wfea_param_isFtrJump, Bool, true) \
    X(wfea_param_FtrJumpCnt, Int, 2) \
    X(wfea_param_feaType, Int, 1) \
    X(wfea_param_isPitch, Bool, false) \
    X(wfea_param_isPCEN, Bool, false) \
    X(wfea_param_isCMNRecursion, Bool, true) \
    X(wfea_param_isNoCMN, Bool, true) \
    X(wfea_param_isLogFb, Bool, false) \
    X(wfea_param_isDumpFtr, Bool, false) \
    WKX_MLP_FIELDS(X) \
    X(wfea_param_normal_count, Int, 0)

// Takes 28 to 35 in the full index, behind 12 head and 16 feature entries.
#define WKX_VAD_FIELDS(X) \
    X(wvad_param_normal_none, Int, 0) \
    X(wvad_param_sampleRate, Int, 16000) \
    X(wvad_param_nEnergyThreshold, Int, 10) \
    X(wvad_param_nEndGap, Int, 30) \
    X(wvad_param_isDebugOn, Bool, false) \
    X(wvad_param_isLogVadFileOut, Bool, false) \
    X(wvad_param_isLogVadFileIn, Bool, false) \
    X(wvad_param_normal_count, Int, 0)

// Starts at 36, after 12 + 16 + 8 entries; wdec_param_nLogCM is the eighth entry and so gets 43,
// the value asserted below. A field inserted ahead of it changes that number.
#define WKX_DEC_FIELDS(X) \
    X(wdec_param_normal_none, Int, 0) \
    X(wdec_param_nCmThreshold, Int, 425) \
    X(wdec_param_nLMPenalty, Int, -1) \
    X(wdec_param_bWarmup, Bool, false) \
    X(wdec_param_bFillerDec, Bool, false) \
    X(wdec_param_bRegularCM, Bool, false) \
    X(wdec_param_bOpenAnalysis, Bool, false) \
    X(wdec_param_nLogCM, Float, 0.8f) \
    X(wdec_param_nLogContinueResetFrame, Int, 50) \
    X(wdec_param_nPreWakeupThresh, Int, 671) \
    X(wdec_param_nPreWakeupAdvanceScale, Int, 2) \
    X(wdec_param_nContinueFrame, Int, 0) \
    X(wdec_param_nMinIntervalFrame, Int, 100) \
    X(wdec_param_nMaxIntervalFrame, Int, 500) \
    X(wdec_param_nLThreshContinueFrame, Int, 50) \
    X(wdec_param_speech_door, Int, 800) \
    X(wdec_param_reset_frame_num, Int, 720000) \
    X(wdec_param_bDumpDecStateMeanMaxScore, Bool, false) \
    X(wdec_param_decConfidenceType, Int, 0) \
    X(wdec_param_BeamThreshold, Int, 150) \
    X(wdec_param_HistogramThreshold, Int, 6000) \
    X(wdec_param_keyword_weight, Float, 2.5f) \
    X(wdec_param_nPredictScoreDelta, Int, 5) \
    X(wdec_param_filler_decoder_type, Text, "0grame") \
    X(wdec_param_normal_count, Int, 0)

#define WKX_RES_FIELDS(X) \
    X(wres_param_normal_none, Int, 0) \
    X(wres_param_is_calc_md5, Bool, true) \
    X(wres_param_normal_alphabetic, Bool, false) \
    X(wres_param_input_chinese, Bool, true) \
    X(wres_param_convert_wav_num, Int, 0) \
    X(wres_param_kernel_size, Int, 3) \
    X(wres_param_pad_size, Int, 1) \
    X(wres_param_normal_count, Int, 0)

#define WKX_VPR_FIELDS(X) \
    X(wvpr_param_normal_none, Int, 0) \
    X(wvpr_param_vid_threshold, Float, 0.2f) \
    X(wvpr_param_bLogFea, Bool, false) \
    X(wvpr_param_plda, Bool, false) \
    X(wvpr_param_cmn, Bool, false) \
    X(wvpr_param_nIvectorType, Int, 0) \
    X(wvpr_param_nCalThread, Int, 1) \
    X(wvpr_param_normal_count, Int, 0)

// These twelve entries take 0 to 11. The closing wwkx_param_normal_count is not here but at the
// end of WKX_ALL_FIELDS, behind the module lists.
#define WKX_ENGINE_HEAD_FIELDS(X) \
    X(wwkx_param_normal_none, Int, 0) \
    X(wwkx_param_sampleRate, Int, 16000) \
    X(wwkx_param_bDebugOn, Bool, false) \
    X(wwkx_param_bVadOn, Bool, false) \
    X(wwkx_param_bMd5On, Bool, false) \
    X(wwkx_param_bCompare, Bool, false) \
    X(wwkx_param_mode, Int, 0) \
    X(wwkx_param_bUseRegisSimulation, Bool, false) \
    X(wwkx_param_bUseAgc, Bool, false) \
    X(wwkx_param_bDumpMlpOut, Bool, false) \
    X(wwkx_param_mlpDim, Int, 1004) \
    X(wwkx_param_version, Int, 1566)

// The order of the lists fixes the numbers. The closing count lands on 77, which is also how many
// entries stand before it.
#define WKX_ALL_FIELDS(X) \
    WKX_ENGINE_HEAD_FIELDS(X) \
    WKX_FEA_FIELDS(X) \
    WKX_VAD_FIELDS(X) \
    WKX_DEC_FIELDS(X) \
    WKX_RES_FIELDS(X) \
    WKX_VPR_FIELDS(X) \
    X(wwkx_param_normal_count, Int, 0)

// Names without a kind or default, so the X given here takes one argument. They follow the typed
// fields and take 78 to 98.
#define WKX_SPECIAL_PARAMS(X) \
    X(wwkx_param_special_none) \
    X(wwkx_param_sid) \
    X(wfea_param_special_none) \
    X(wfea_param_sid) \
    X(wmlp_param_special_none) \
    X(wmlp_param_sid) \
    X(wmlp_param_special_count) \
    X(wfea_param_special_count) \
    X(wvad_param_special_none) \
    X(wvad_param_sid) \
    X(wvad_param_special_count) \
    X(wdec_param_special_none) \
    X(wdec_param_sid) \
    X(wdec_param_keyword_score) \
    X(wdec_param_special_count) \
    X(wres_param_special_none) \
    X(wres_param_special_count) \
    X(wvpr_param_special_none) \
    X(wvpr_param_sid) \
    X(wvpr_param_special_count) \
    X(wwkx_param_special_count)

#define WKX_PARAM_ENUM_ENTRY(name, kind, def) name,
#define WKX_PARAM_ENUM_SPECIAL(name) name,
// No entry has an explicit value, so position alone numbers the names from 0.
// WKX_PARAM_INDEX_COUNT comes last and therefore equals the number of names.
enum WkxParamIndex {
    WKX_ALL_FIELDS(WKX_PARAM_ENUM_ENTRY)
    WKX_SPECIAL_PARAMS(WKX_PARAM_ENUM_SPECIAL)
    WKX_PARAM_INDEX_COUNT
};
#undef WKX_PARAM_ENUM_ENTRY
#undef WKX_PARAM_ENUM_SPECIAL
static_assert(WKX_PARAM_INDEX_COUNT == 99, "99 parameter names");
// 77 pins the total length of the typed lists, 43 a place inside the decoder list and 96 one among
// the special names. Two neighbours swapped elsewhere still pass, so append or reorder with care.
static_assert(wwkx_param_normal_count == 77 && wdec_param_nLogCM == 43 && wvpr_param_sid == 96,
              "the index is every parameter's identity");

// The name of a parameter index (0 to 98), null outside.
const char* wkx_param_name(int index);
// The index of a name among the first `limit` names (exact), or -1.
int wkx_param_find(const char* name, int limit);
