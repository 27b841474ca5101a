/*
 * Gives the SDK and its callers one shared set of names for the parameter JSON, so that both sides
 * spell keys and values alike. The class has no state or methods, just static pointers to constant
 * text, read through the class name. This header only declares them: each one needs exactly one
 * definition in a source file, and a member that is used without one fails at link time. Both the
 * pointer and its characters are const, so code can read an entry but not redirect it.
 */
#ifndef NAXO_NAXOCONSTANT_H
#define NAXO_NAXOCONSTANT_H

#include "naxo/NAXOExport.h"

namespace naxo {

// The texts of the parameter JSON: keys (KEY_...) and their values. Set
// before any SDK code runs.
class NAXO_EXPORT NAXOConstant {
public:
    // These are C strings, so compare them by content, for example with strcmp. Comparing with ==
    // tests addresses and can fail for equal text.
    static const char* const EMPTY_STRING;
    static const char* const AUTO;
    static const char* const USER;
    static const char* const ENGINE_TYPE_CLOUD;
    static const char* const ENGINE_TYPE_LOCAL;
    static const char* const ENGINE_TYPE_MIXED;
    static const char* const INTERACT_MODE_CONTINUOUS;
    static const char* const INTERACT_MODE_ONESHOT;
    static const char* const WORK_MODE_INTENT;
    static const char* const WORK_MODE_REC_ONLY;
    static const char* const RES_TYPE_PATH;
    static const char* const RES_TYPE_ASSETS;
    // From here on the members are keys; the ones above are values.
    static const char* const KEY_RAW_AUDIO_PATH;
    static const char* const KEY_DATALOG_SIZE;
    static const char* const KEY_DATALOG_PATH;
    static const char* const KEY_SAVE_DATALOG;
    static const char* const KEY_DEBUG_LOG;
    static const char* const KEY_CARD_SAMPLE_RATE;
    static const char* const KEY_SOUND_CARD;
    static const char* const KEY_CLEAN_DIALOG_HISTORY;
    static const char* const KEY_CAE_PARAMS;
    static const char* const KEY_LIB_CAE;
    static const char* const KEY_LEXICON_ID;
    static const char* const KEY_GRAMMAR_ID;
    static const char* const KEY_BUILD_PATH;
    static const char* const KEY_CONTENT;
    static const char* const KEY_NAME;
    static const char* const KEY_THRESHOLD;
    static const char* const KEY_INTERACT_MODE;
    static const char* const KEY_INTENT_ENGINE_TYPE;
    static const char* const KEY_WAKEUP_MODE;
    static const char* const KEY_WORK_MODE;
    static const char* const KEY_NLP_USER_DATA;
    static const char* const KEY_IAT_USER_DATA;
    static const char* const KEY_SAMPLE_RATE;
    static const char* const KEY_DATA_SOURCE;
    static const char* const KEY_DATA_TYPE;
    static const char* const KEY_SCENE;
    static const char* const KEY_TAG;
    static const char* const KEY_WKX_SST;
    static const char* const KEY_WKX_THRESHOLD;
    static const char* const KEY_RES_PATH;
    static const char* const KEY_RES_TYPE;
    static const char* const KEY_ENGINE_TYPE;
    static const char* const KEY_ASR_PTT;
    static const char* const KEY_ACCENT;
    static const char* const KEY_LANGUAGE;
    static const char* const KEY_CLOUD_VAD_EOS;
    static const char* const KEY_VAD_EOS;
    static const char* const KEY_VAD_BOS;
    static const char* const KEY_VAD_TYPE;
    static const char* const KEY_VAD_ENABLE;
    static const char* const KEY_RESULT_TIMEOUT;
    static const char* const KEY_NETWORK_TIMEOUT;
    static const char* const KEY_INTERACT_TIMEOUT;
    static const char* const KEY_NAXO_CHID_URL;
    static const char* const KEY_NAXO_PUSHNODE_URL;
    static const char* const KEY_NAXO_UP_URL;
    static const char* const KEY_SERVER_URL;
    static const char* const KEY_SOURCE;
    static const char* const KEY_ENCRYPT_KEY;
    static const char* const KEY_UID;
    static const char* const KEY_APPID;

    // No object is needed, as every member is static and reached as NAXOConstant::NAME.
    NAXOConstant() = delete;
};

} // namespace naxo

#endif
