// The dumps of the default parameter blocks, as the host's and the unit tests expect them.
#pragma once

#include <string>

// The adjacent literals join into one string with no line breaks, so every name:value item, the
// last included, carries its own comma. That final comma matters because kDefaultDump continues
// directly with the wres_param items after it. Values are kept as text, such as 0.8 or 0grame, so
// a change in number formatting counts as a difference.
static const std::string kDecDump =
    "wdec_param_normal_none:0,wdec_param_nCmThreshold:425,wdec_param_nLMPenalty:-1,wdec_param_bWarmup:0,"
    "wdec_param_bFillerDec:0,wdec_param_bRegularCM:0,wdec_param_bOpenAnalysis:0,wdec_param_nLogCM:0.8,"
    "wdec_param_nLogContinueResetFrame:50,wdec_param_nPreWakeupThresh:671,wdec_param_nPreWakeupAdvanceScale:2,"
    "wdec_param_nContinueFrame:0,wdec_param_nMinIntervalFrame:100,wdec_param_nMaxIntervalFrame:500,"
    "wdec_param_nLThreshContinueFrame:50,wdec_param_speech_door:800,wdec_param_reset_frame_num:720000,"
    "wdec_param_bDumpDecStateMeanMaxScore:0,wdec_param_decConfidenceType:0,wdec_param_BeamThreshold:150,"
    "wdec_param_HistogramThreshold:6000,wdec_param_keyword_weight:2.5,wdec_param_nPredictScoreDelta:5,"
    "wdec_param_filler_decoder_type:0grame,wdec_param_normal_count:0,";

// Blocks nest: a block's normal_none item opens it and its normal_count item closes it, so the
// wmlp_param items sit inside the wfea_param block and wwkx_param_normal_count comes last of all.
// This definition has to stay below kDecDump, because both are built at run time in the order they
// are written within a source file. The plus signs stand only around kDecDump, as that std::string
// is what makes joining with the literal runs on either side possible.
static const std::string kDefaultDump =
    "wwkx_param_normal_none:0,wwkx_param_sampleRate:16000,wwkx_param_bDebugOn:0,wwkx_param_bVadOn:0,"
    "wwkx_param_bMd5On:0,wwkx_param_bCompare:0,wwkx_param_mode:0,wwkx_param_bUseRegisSimulation:0,"
    "wwkx_param_bUseAgc:0,wwkx_param_bDumpMlpOut:0,wwkx_param_mlpDim:1004,wwkx_param_version:1566,"
    "wfea_param_normal_none:0,wfea_param_isFtrJump:1,wfea_param_FtrJumpCnt:2,wfea_param_feaType:1,"
    "wfea_param_isPitch:0,wfea_param_isPCEN:0,wfea_param_isCMNRecursion:1,wfea_param_isNoCMN:1,"
    "wfea_param_isLogFb:0,wfea_param_isDumpFtr:0,wmlp_param_normal_none:0,wmlp_param_mlp_type:3,"
    "wmlp_param_do_softmax:1,wmlp_param_nframe_stride:2,wmlp_param_normal_count:0,wfea_param_normal_count:0,"
    "wvad_param_normal_none:0,wvad_param_sampleRate:16000,wvad_param_nEnergyThreshold:10,wvad_param_nEndGap:30,"
    "wvad_param_isDebugOn:0,wvad_param_isLogVadFileOut:0,wvad_param_isLogVadFileIn:0,wvad_param_normal_count:0," +
    kDecDump +
    "wres_param_normal_none:0,wres_param_is_calc_md5:1,wres_param_normal_alphabetic:0,wres_param_input_chinese:1,"
    "wres_param_convert_wav_num:0,wres_param_kernel_size:3,wres_param_pad_size:1,wres_param_normal_count:0,"
    "wvpr_param_normal_none:0,wvpr_param_vid_threshold:0.2,wvpr_param_bLogFea:0,wvpr_param_plda:0,"
    "wvpr_param_cmn:0,wvpr_param_nIvectorType:0,wvpr_param_nCalThread:1,wvpr_param_normal_count:0,"
    "wwkx_param_normal_count:0,";
