// The exported constants: every member's text, and that they are spelled
// the way the parameter JSON's readers spell them.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "naxo/NAXOConstant.h"

// Walks one table with a row for each constant and checks it in three ways: the text against the
// literal beside it, the spelling of a key against its own name, and the pointers against each
// other. A new constant needs a row here and a higher count in both size checks.
TEST(NAXOConstant, EveryMemberByName)
{
    static const struct {
        // The name is kept as text because the spelling check below works on it, and because it
        // tells in a failure message which row is wrong.
        const char* name;
        const char* member;
        // Written out by hand rather than derived from the name, so that a changed constant shows
        // up even where no naming rule covers it, as with "rec_only" for WORK_MODE_REC_ONLY.
        const char* text;
    } kTable[] = {
        {"EMPTY_STRING", naxo::NAXOConstant::EMPTY_STRING, ""},
        {"AUTO", naxo::NAXOConstant::AUTO, "auto"},
        {"USER", naxo::NAXOConstant::USER, "user"},
        {"ENGINE_TYPE_CLOUD", naxo::NAXOConstant::ENGINE_TYPE_CLOUD, "cloud"},
        {"ENGINE_TYPE_LOCAL", naxo::NAXOConstant::ENGINE_TYPE_LOCAL, "local"},
        {"ENGINE_TYPE_MIXED", naxo::NAXOConstant::ENGINE_TYPE_MIXED, "mixed"},
        {"INTERACT_MODE_CONTINUOUS", naxo::NAXOConstant::INTERACT_MODE_CONTINUOUS, "continuous"},
        {"INTERACT_MODE_ONESHOT", naxo::NAXOConstant::INTERACT_MODE_ONESHOT, "oneshot"},
        {"WORK_MODE_INTENT", naxo::NAXOConstant::WORK_MODE_INTENT, "intent"},
        {"WORK_MODE_REC_ONLY", naxo::NAXOConstant::WORK_MODE_REC_ONLY, "rec_only"},
        {"RES_TYPE_PATH", naxo::NAXOConstant::RES_TYPE_PATH, "path"},
        {"RES_TYPE_ASSETS", naxo::NAXOConstant::RES_TYPE_ASSETS, "assets"},
        {"KEY_RAW_AUDIO_PATH", naxo::NAXOConstant::KEY_RAW_AUDIO_PATH, "raw_audio_path"},
        {"KEY_DATALOG_SIZE", naxo::NAXOConstant::KEY_DATALOG_SIZE, "datalog_size"},
        {"KEY_DATALOG_PATH", naxo::NAXOConstant::KEY_DATALOG_PATH, "datalog_path"},
        {"KEY_SAVE_DATALOG", naxo::NAXOConstant::KEY_SAVE_DATALOG, "save_datalog"},
        {"KEY_DEBUG_LOG", naxo::NAXOConstant::KEY_DEBUG_LOG, "debug_log"},
        {"KEY_CARD_SAMPLE_RATE", naxo::NAXOConstant::KEY_CARD_SAMPLE_RATE, "card_sample_rate"},
        {"KEY_SOUND_CARD", naxo::NAXOConstant::KEY_SOUND_CARD, "sound_card"},
        {"KEY_CLEAN_DIALOG_HISTORY", naxo::NAXOConstant::KEY_CLEAN_DIALOG_HISTORY, "clean_dialog_history"},
        {"KEY_CAE_PARAMS", naxo::NAXOConstant::KEY_CAE_PARAMS, "cae_params"},
        {"KEY_LIB_CAE", naxo::NAXOConstant::KEY_LIB_CAE, "lib_cae"},
        {"KEY_LEXICON_ID", naxo::NAXOConstant::KEY_LEXICON_ID, "lexicon_id"},
        {"KEY_GRAMMAR_ID", naxo::NAXOConstant::KEY_GRAMMAR_ID, "grammar_id"},
        {"KEY_BUILD_PATH", naxo::NAXOConstant::KEY_BUILD_PATH, "build_path"},
        {"KEY_CONTENT", naxo::NAXOConstant::KEY_CONTENT, "content"},
        {"KEY_NAME", naxo::NAXOConstant::KEY_NAME, "name"},
        {"KEY_THRESHOLD", naxo::NAXOConstant::KEY_THRESHOLD, "threshold"},
        {"KEY_INTERACT_MODE", naxo::NAXOConstant::KEY_INTERACT_MODE, "interact_mode"},
        {"KEY_INTENT_ENGINE_TYPE", naxo::NAXOConstant::KEY_INTENT_ENGINE_TYPE, "intent_engine_type"},
        {"KEY_WAKEUP_MODE", naxo::NAXOConstant::KEY_WAKEUP_MODE, "wakeup_mode"},
        {"KEY_WORK_MODE", naxo::NAXOConstant::KEY_WORK_MODE, "work_mode"},
        {"KEY_NLP_USER_DATA", naxo::NAXOConstant::KEY_NLP_USER_DATA, "nlp_user_data"},
        {"KEY_IAT_USER_DATA", naxo::NAXOConstant::KEY_IAT_USER_DATA, "iat_user_data"},
        {"KEY_SAMPLE_RATE", naxo::NAXOConstant::KEY_SAMPLE_RATE, "sample_rate"},
        {"KEY_DATA_SOURCE", naxo::NAXOConstant::KEY_DATA_SOURCE, "data_source"},
        {"KEY_DATA_TYPE", naxo::NAXOConstant::KEY_DATA_TYPE, "data_type"},
        {"KEY_SCENE", naxo::NAXOConstant::KEY_SCENE, "scene"},
        {"KEY_TAG", naxo::NAXOConstant::KEY_TAG, "tag"},
        {"KEY_WKX_SST", naxo::NAXOConstant::KEY_WKX_SST, "sst"},
        {"KEY_WKX_THRESHOLD", naxo::NAXOConstant::KEY_WKX_THRESHOLD, "wkx_threshold"},
        {"KEY_RES_PATH", naxo::NAXOConstant::KEY_RES_PATH, "res_path"},
        {"KEY_RES_TYPE", naxo::NAXOConstant::KEY_RES_TYPE, "res_type"},
        {"KEY_ENGINE_TYPE", naxo::NAXOConstant::KEY_ENGINE_TYPE, "engine_type"},
        {"KEY_ASR_PTT", naxo::NAXOConstant::KEY_ASR_PTT, "asr_ptt"},
        {"KEY_ACCENT", naxo::NAXOConstant::KEY_ACCENT, "accent"},
        {"KEY_LANGUAGE", naxo::NAXOConstant::KEY_LANGUAGE, "language"},
        {"KEY_CLOUD_VAD_EOS", naxo::NAXOConstant::KEY_CLOUD_VAD_EOS, "cloud_vad_eos"},
        {"KEY_VAD_EOS", naxo::NAXOConstant::KEY_VAD_EOS, "vad_eos"},
        {"KEY_VAD_BOS", naxo::NAXOConstant::KEY_VAD_BOS, "vad_bos"},
        {"KEY_VAD_TYPE", naxo::NAXOConstant::KEY_VAD_TYPE, "vad_type"},
        {"KEY_VAD_ENABLE", naxo::NAXOConstant::KEY_VAD_ENABLE, "vad_enable"},
        {"KEY_RESULT_TIMEOUT", naxo::NAXOConstant::KEY_RESULT_TIMEOUT, "result_timeout"},
        {"KEY_NETWORK_TIMEOUT", naxo::NAXOConstant::KEY_NETWORK_TIMEOUT, "network_timeout"},
        {"KEY_INTERACT_TIMEOUT", naxo::NAXOConstant::KEY_INTERACT_TIMEOUT, "interact_timeout"},
        {"KEY_NAXO_CHID_URL", naxo::NAXOConstant::KEY_NAXO_CHID_URL, "naxo_chid_url"},
        {"KEY_NAXO_PUSHNODE_URL", naxo::NAXOConstant::KEY_NAXO_PUSHNODE_URL, "naxo_pushnode_url"},
        {"KEY_NAXO_UP_URL", naxo::NAXOConstant::KEY_NAXO_UP_URL, "naxo_up_url"},
        {"KEY_SERVER_URL", naxo::NAXOConstant::KEY_SERVER_URL, "server_url"},
        {"KEY_SOURCE", naxo::NAXOConstant::KEY_SOURCE, "source"},
        {"KEY_ENCRYPT_KEY", naxo::NAXOConstant::KEY_ENCRYPT_KEY, "encrypt_key"},
        {"KEY_UID", naxo::NAXOConstant::KEY_UID, "uid"},
        {"KEY_APPID", naxo::NAXOConstant::KEY_APPID, "appid"},
    };
    // Guards the table itself: a row deleted by accident would otherwise just leave its constant
    // unchecked. The division gives the number of rows, 12 without the KEY_ prefix and 51 with it.
    EXPECT_EQ(sizeof kTable / sizeof kTable[0], 63u);
    // Holds addresses, not texts: as const void* the pointers are compared by where they point.
    std::set<const void*> distinct;
    for (const auto& c : kTable) {
        // A null pointer ends the whole test here, while the EXPECT checks below only record a
        // failure and let the remaining rows run.
        ASSERT_NE(c.member, nullptr) << c.name;
        // Compares the characters; EXPECT_EQ on two const char* would compare addresses and could
        // fail for equal texts.
        EXPECT_STREQ(c.member, c.text) << c.name;
        distinct.insert(c.member);
        const std::string name = c.name;
        // KEY_WKX_SST is the one exception to the naming rule: its text is "sst", not "wkx_sst".
        // Its neighbour KEY_WKX_THRESHOLD does follow the rule with "wkx_threshold". Names without
        // the prefix are left out, since their text drops a different part of the name, as in
        // ENGINE_TYPE_CLOUD and "cloud".
        if (name.compare(0, 4, "KEY_") == 0 && name != "KEY_WKX_SST") {
            std::string lower;
            // Skips the four characters of "KEY_": KEY_VAD_EOS leaves "VAD_EOS", which becomes
            // "vad_eos". Underscores pass through tolower unchanged.
            for (char ch : name.substr(4)) {
                // tolower takes an int that must be EOF or fit an unsigned char, so a plain char
                // that may be negative is converted first.
                lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            EXPECT_EQ(lower, c.text) << "a key holds the rest of its name in lower case";
        }
    }
    // Catches a row pasted twice: its text would still match and the row count could still be 63,
    // but the same pointer enters the set once and leaves 62.
    EXPECT_EQ(distinct.size(), 63u);
}
