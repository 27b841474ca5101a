/*
 * Gives names to fixed texts so that the sources using them agree on the spelling. The inline
 * constexpr arrays are defined right here, and the program holds one copy of each however many
 * sources include them; the table kWireNames is only declared, and SdkConstants.cpp defines it.
 * Nothing is parsed at this level: a numeric default stays text until its reader converts it. Some
 * names carry equal text, so compare by content, and do not take equal content to mean one
 * setting.
 */
#ifndef NAXO_SDKCONSTANTS_H
#define NAXO_SDKCONSTANTS_H

#include "JsonUtil.h"

// The texts the SDK's components share: log tags, the keys and values of
// the parameter JSON, of the protocol and of the statistics records, the
// built-in names and defaults. Each family's meaning lives with its reader.
namespace sdktext {

// Log tags of the transport, session, statistics and session-log components.
inline constexpr char K_PUSHCONNECTION[] = "PushConnection";
// A tag goes to naxo::printLog as its third argument, the way StringUtil passes a tag that it
// keeps private to its own source file.
inline constexpr char K_SENDPACKET[] = "SendPacket";
inline constexpr char K_RECVPACKET[] = "RecvPacket";
inline constexpr char K_DATASENDER[] = "DataSender";
inline constexpr char K_DATARECEIVER[] = "DataReceiver";
inline constexpr char K_DATASYNCHER[] = "DataSyncher";
inline constexpr char K_RSACIPHER[] = "RsaCipher";
inline constexpr char K_AESCIPHER[] = "AesCipher";
inline constexpr char K_NAMESERVER[] = "NameServer";
inline constexpr char K_NAXOSESSION[] = "NAXOSession";
inline constexpr char K_SESSINFOLOGGER[] = "SessInfoLogger";
inline constexpr char K_STREAMSTATS[] = "StreamStats";
inline constexpr char K_SESSLOGMANAGER[] = "SessLogManager";
inline constexpr char K_QUEUEPROHANDLER[] = "QueueProHandler";
inline constexpr char K_SESSLOGSENDER[] = "SessLogSender";

// Sections of the parameter JSON.
inline constexpr char K_LOGIN[] = "login";
inline constexpr char K_GLOBAL[] = "global";
inline constexpr char K_NAXO_SSB[] = "naxo_ssb";
inline constexpr char K_INTERACT[] = "interact";
inline constexpr char K_VAD[] = "vad";
inline constexpr char K_IAT[] = "iat";
inline constexpr char K_ASR[] = "asr";
inline constexpr char K_WKX[] = "wkx";
inline constexpr char K_SPEECH[] = "speech";
inline constexpr char K_USERPARAMS[] = "userparams";
inline constexpr char K_AUDIOPARAMS[] = "audioparams";
// A section name separate from "audioparams"; a lookup of one does not find the other.
inline constexpr char K_TMP_AUDIOPARAMS[] = "tmp_audioparams";
inline constexpr char K_LOG[] = "log";
inline constexpr char K_ATTACHPARAMS[] = "attachparams";

// Block, stream and result keys.
inline constexpr char K_PARAMS[] = "params";
// A key of its own beside "params", so code that handles one does not handle the other by itself.
inline constexpr char K_PARAMS_JSON[] = "params_json";
inline constexpr char K_ARGS[] = "args";
inline constexpr char K_DATA[] = "data";
inline constexpr char K_STATUS[] = "status";
inline constexpr char K_STATE[] = "state";
inline constexpr char K_LAST_STATE[] = "last_state";
inline constexpr char K_EVENT[] = "event";
inline constexpr char K_EVENT_ONLY[] = "event_only";
inline constexpr char K_OPERATION[] = "operation";
inline constexpr char K_SOURCE[] = "source";
inline constexpr char K_CONFIDENCE[] = "confidence";
inline constexpr char K_WAKE_ID[] = "wake_id";
inline constexpr char K_PREP_TIME[] = "prep_time";
inline constexpr char K_FRAME_SIZE[] = "frame_size";
inline constexpr char K_SID[] = "sid";
inline constexpr char K_CSID[] = "csid";
inline constexpr char K_CMD[] = "cmd";
inline constexpr char K_DES[] = "des";
inline constexpr char K_CHID[] = "chid";
inline constexpr char K_SUB[] = "sub";
inline constexpr char K_CNT_ID[] = "cnt_id";
inline constexpr char K_PERS_PARAM[] = "pers_param";
inline constexpr char K_ID_NAME[] = "id_name";
inline constexpr char K_ID_VALUE[] = "id_value";
inline constexpr char K_CONTEXT[] = "context";
inline constexpr char K_SDK_SUPPORT[] = "sdk_support";
// Not the same key as "dtype", which is what kWireNames gives for "data_type".
inline constexpr char K_SYNC_DTYPE[] = "sync_dtype";
inline constexpr char K_REC_USER_DATA[] = "rec_user_data";
inline constexpr char K_INTENT[] = "intent";
inline constexpr char K_SERVICE[] = "service";
inline constexpr char K_RC[] = "rc";
inline constexpr char K_LRST[] = "lrst";
inline constexpr char K_RSTID[] = "rstid";
inline constexpr char K_HEART_INFO[] = "heart_info";
inline constexpr char K_SSB_MT[] = "ssb_mt";
// One of three similar keys with "vad_eos" and "cloud_vad_eos"; the prefix is what tells them
// apart, so a search for the bare ending finds all three.
inline constexpr char K_OUT_VAD_EOS[] = "out_vad_eos";
inline constexpr char K_BLOCK_DETECT_TIME[] = "block_detect_time";
inline constexpr char K_UNCOMPRESS_BLOCK_LEN[] = "uncompress_block_len";
inline constexpr char K_P_BOS[] = "p_bos";
inline constexpr char K_P_EOS[] = "p_eos";

// Login and device keys.
inline constexpr char K_LGI_PARAMS[] = "lgi_params";
inline constexpr char K_KEY[] = "key";
inline constexpr char K_CVER[] = "cver";
// Spelled without the "e"; the value "user" further down is a different text.
inline constexpr char K_USR[] = "usr";
inline constexpr char K_PWD[] = "pwd";
inline constexpr char K_MAC[] = "mac";
inline constexpr char K_AUTH_ID[] = "auth_id";
// The dot is part of the name. The text is one whole key, and nothing here splits it into an "app"
// section with a "name" inside.
inline constexpr char K_APP_NAME[] = "app.name";
inline constexpr char K_APP_PATH[] = "app.path";
inline constexpr char K_UNIQUE_ID[] = "unique_id";
inline constexpr char K_OPENUDID[] = "openudid";
inline constexpr char K_SDK_VER[] = "sdk_ver";
inline constexpr char K_VER_TYPE[] = "ver_type";
inline constexpr char K_PROT_TYPE[] = "prot_type";
inline constexpr char K_OS_SYS[] = "os_sys";
inline constexpr char K_DEV_LANG[] = "dev_lang";
inline constexpr char K_MIC_TYPE[] = "mic_type";
inline constexpr char K_ZSR_LNG[] = "zsr.lng";
inline constexpr char K_ZSR_LAT[] = "zsr.lat";

// Values: data types, sub-services, audio encodings, modes and engines.
inline constexpr char K_TEXT[] = "text";
inline constexpr char K_AUDIO[] = "audio";
inline constexpr char K_NLP[] = "nlp";
inline constexpr char K_TPP[] = "tpp";
inline constexpr char K_TTS[] = "tts";
inline constexpr char K_RAW[] = "raw";
inline constexpr char K_SPEEX[] = "speex";
// The text has a hyphen where the constant's name has an underscore, as with "opus-wb"; copying
// the spelling from the constant's name would not match.
inline constexpr char K_SPEEX_WB[] = "speex-wb";
inline constexpr char K_OPUS[] = "opus";
inline constexpr char K_OPUS_WB[] = "opus-wb";
inline constexpr char K_ICO[] = "ico";
// Incomplete by itself: the sample rate in digits has to follow, so a rate of 16000 makes
// "audio/L16;rate=16000".
inline constexpr char K_AUDIO_L16_RATE_PREFIX[] = "audio/L16;rate=";
inline constexpr char K_CLOUD[] = "cloud";
inline constexpr char K_LOCAL[] = "local";
inline constexpr char K_MIXED[] = "mixed";
// Must be compared as text. StringUtil::toBool treats just the empty text and "0" as false, so it
// would return true for "off".
inline constexpr char K_OFF[] = "off";
inline constexpr char K_SDK[] = "sdk";
inline constexpr char K_USER[] = "user";
inline constexpr char K_CAE[] = "cae";
// Differs from the event "re_wakeup" by one underscore, so the two constants cannot stand in for
// each other.
inline constexpr char K_REWAKEUP[] = "rewakeup";
// Four letters of text, neither a null pointer nor an empty string; an emptiness test does not
// catch it.
inline constexpr char K_NULL[] = "null";
inline constexpr char K_SARNOVA_TTS[] = "SARNOVA.tts";

// Operation events.
inline constexpr char K_WAKEUP[] = "wakeup";
inline constexpr char K_RE_WAKEUP[] = "re_wakeup";
inline constexpr char K_IDLE[] = "idle";
inline constexpr char K_READY[] = "ready";
inline constexpr char K_WORKING[] = "working";
inline constexpr char K_CLEAN_HISTORY[] = "clean_history";
inline constexpr char K_CANCEL_TTS[] = "cancel_tts";
inline constexpr char K_QUERY_STR[] = "query_str";

// Session-statistics record keys.
inline constexpr char K_SESS_INFO[] = "sess_info";
inline constexpr char K_UP_INFO[] = "up_info";
inline constexpr char K_LOG_VER[] = "log_ver";
// Equals the short name that kWireNames gives for "data_type". A change of spelling has to be made
// in both places if they are to stay equal.
inline constexpr char K_DTYPE[] = "dtype";
inline constexpr char K_U_FDT[] = "u_fdt";
inline constexpr char K_U_LDT[] = "u_ldt";
inline constexpr char K_U_LVDT[] = "u_lvdt";
inline constexpr char K_WPGS[] = "wpgs";
inline constexpr char K_LOG_TIME[] = "log_time";
// The capital letter matters, since JSON keys are compared with their case.
inline constexpr char K_ISEMPTY[] = "isEmpty";
inline constexpr char K_TRAN[] = "tran";
inline constexpr char K_BOS_NLP[] = "bos_nlp";
inline constexpr char K_BOS_IAT[] = "bos_iat";
inline constexpr char K_BOS_ITRANS[] = "bos_itrans";
inline constexpr char K_BOS_TPP[] = "bos_tpp";
inline constexpr char K_BOS_TTS[] = "bos_tts";
inline constexpr char K_VAD_ENABLE[] = "vad_enable";
inline constexpr char K_APPID[] = "appid";
// Equals the short name that kWireNames gives for "stream_id", so the two spellings have to change
// together to stay equal.
inline constexpr char K_STMID[] = "stmid";
inline constexpr char K_NTT[] = "ntt";
inline constexpr char K_UID[] = "uid";
inline constexpr char K_RET[] = "ret";
// Several record keys come in pairs that differ in the first letter alone, such as "u_fdt" and
// "n_fdt" or "u_datal" and "n_datal". Swapping one for the other still compiles and just fills the
// wrong key.
inline constexpr char K_N_FDT[] = "n_fdt";
inline constexpr char K_N_DLS[] = "n_dls";
inline constexpr char K_N_DATAL[] = "n_datal";
inline constexpr char K_N_UP_T[] = "n_up_t";
inline constexpr char K_N_LDT[] = "n_ldt";
inline constexpr char K_N_PCKL[] = "n_pckl";
inline constexpr char K_N_SND_CNT[] = "n_snd_cnt";
inline constexpr char K_U_DATAL[] = "u_datal";
inline constexpr char K_N_RST[] = "n_rst";
inline constexpr char K_N_RSTL[] = "n_rstl";
inline constexpr char K_NET_ERRORS[] = "net_errors";
inline constexpr char K_CLOUD_ERRORS[] = "cloud_errors";
inline constexpr char K_RSLT_SRC[] = "rslt_src";

// Session-log keys.
inline constexpr char K_LOG_SID[] = "log_sid";
inline constexpr char K_LOG_PATH[] = "log_path";
inline constexpr char K_LOG_INDEX[] = "log_index";
inline constexpr char K_LOG_DATA[] = "log_data";
inline constexpr char K_LOG_RESULT[] = "log_result";
inline constexpr char K_SEND_TIME[] = "send_time";

// Local recognition keys and values.
inline constexpr char K_ENGINE_TYPE[] = "engine_type";
inline constexpr char K_TEXT_ENCODING[] = "text_encoding";
inline constexpr char K_RESULT_TYPE[] = "result_type";
inline constexpr char K_LOCAL_GRAMMAR[] = "local_grammar";
inline constexpr char K_GRAMMAR_LIST[] = "grammar_list";
inline constexpr char K_AUDIO_SOURCE[] = "audio_source";
inline constexpr char K_ASR_RES_PATH[] = "asr_res_path";
inline constexpr char K_ASR_THRESHOLD[] = "asr_threshold";
// The bare name is a third key beside "asr_threshold" and "wkx_threshold", not a shared fallback
// that this header sets up for them.
inline constexpr char K_THRESHOLD[] = "threshold";
inline constexpr char K_REQUEST_AUDIO_FOCUS[] = "request_audio_focus";
inline constexpr char K_GRM_BUILD_PATH[] = "grm_build_path";
inline constexpr char K_ASR_NOMATCH_ERROR[] = "asr_nomatch_error";
inline constexpr char K_UTF_8[] = "utf-8";
inline constexpr char K_JSON[] = "json";
inline constexpr char K_BNF[] = "bnf";

// Voice-activity keys and data-log names.
inline constexpr char K_EXTRA[] = "extra";
inline constexpr char K_VAD_REDUCE_FLOW[] = "vad_reduce_flow";
inline constexpr char K_SPEECH_TIMEOUT[] = "speech_timeout";
inline constexpr char K_ALL[] = "all";
inline constexpr char K_VAD_POS[] = "vad_pos";

// Transport texts.
inline constexpr char K_TEXT_JSON[] = "text/json";
inline constexpr char K_APPLICATION_JSON[] = "application/json";
inline constexpr char K_X_PAR[] = "X-Par";
// StringUtil::base64Encode writes this encoding with the standard alphabet and "=" padding.
inline constexpr char K_BASE64[] = "base64";

// Configuration file sections and keys.
inline constexpr char K_NAXO[] = "naxo";
inline constexpr char K_HOST[] = "host";
inline constexpr char K_DEF_HOST[] = "def_host";
inline constexpr char K_LOGGER[] = "logger";
// The three logger keys that begin with "naxo" use hyphens, while "naxo_sessinfo_url" uses
// underscores. Keep each spelling exactly, because a configuration file already in place holds
// these texts.
inline constexpr char K_NAXO_LEVEL[] = "naxo-level";
inline constexpr char K_NAXO_MAXSIZE[] = "naxo-maxsize";
inline constexpr char K_NAXO_FILE[] = "naxo-file";
inline constexpr char K_NAXO_SESSINFO_URL[] = "naxo_sessinfo_url";
inline constexpr char K_SYNC_DATA_TIMEOUT[] = "sync_data_timeout";
inline constexpr char K_SESSINFO_FILE_NUM[] = "sessinfo_file_num";
inline constexpr char K_SESSINFO_FILE_SIZE[] = "sessinfo_file_size";

// Parameter keys read with their defaults.
inline constexpr char K_SCENE[] = "scene";
inline constexpr char K_CLEAN_DIALOG_HISTORY[] = "clean_dialog_history";
inline constexpr char K_INTERACT_TIMEOUT[] = "interact_timeout";
inline constexpr char K_RESULT_TIMEOUT[] = "result_timeout";
inline constexpr char K_INTERACT_MODE[] = "interact_mode";
inline constexpr char K_WORK_MODE[] = "work_mode";
inline constexpr char K_INTENT_ENGINE_TYPE[] = "intent_engine_type";
inline constexpr char K_WAKEUP_MODE[] = "wakeup_mode";
// Also a long name in kWireNames, where its short form is "dsrc". If the spelling changes here,
// the table's entry has to follow or the renaming no longer applies to this key.
inline constexpr char K_DATA_SOURCE[] = "data_source";
inline constexpr char K_RES_TYPE[] = "res_type";
inline constexpr char K_RES_PATH[] = "res_path";
inline constexpr char K_CLOUD_VAD_EOS[] = "cloud_vad_eos";
inline constexpr char K_CLOUD_VAD_GAP[] = "cloud_vad_gap";
inline constexpr char K_VAD_BOS[] = "vad_bos";
inline constexpr char K_VAD_EOS[] = "vad_eos";
inline constexpr char K_SAMPLE_RATE[] = "sample_rate";
inline constexpr char K_ZSR_LIB_PATH[] = "zsr_lib_path";
inline constexpr char K_WKX_THRESHOLD[] = "wkx_threshold";
inline constexpr char K_SST[] = "sst";
inline constexpr char K_DEBUG_LOG[] = "debug_log";
inline constexpr char K_SAVE_DATALOG[] = "save_datalog";
inline constexpr char K_DATALOG_SIZE[] = "datalog_size";
inline constexpr char K_DATALOG_PATH[] = "datalog_path";
inline constexpr char K_RAW_AUDIO_PATH[] = "raw_audio_path";
inline constexpr char K_ALLPCM_COPY_PATH[] = "allpcm_copy_path";
inline constexpr char K_ENCRYPT_KEY[] = "encrypt_key";
// SystemUtil::getMac looks up the same text through a literal of its own. Changing just this
// constant would make a value stored under it invisible there.
inline constexpr char K_NET_MAC[] = "net.mac";
inline constexpr char K_OS_IMEI[] = "os.imei";
inline constexpr char K_NET_TYPE[] = "net_type";

// Built-in names and defaults.
inline constexpr char K_SDK_DIR[] = "NAXO/";
inline constexpr char K_ZSR_DIR[] = "zsr/";
inline constexpr char K_CFG_FILE[] = "zsr.cfg";
// The slash at the end lets a file name be appended directly: "log/" and "naxo.log" give
// "log/naxo.log". Directory texts without it need a separator from the code that joins them.
inline constexpr char K_LOG_DIR[] = "log/";
inline constexpr char K_RING_LOG_FILE[] = "log_map";
inline constexpr char K_FILE_LOG[] = "naxo.log";
inline constexpr char K_DATA_LOG_DIR[] = "data/";
inline constexpr char K_DATA_LOG_INDEX[] = "index.txt";
// The dot is included, so a base name is joined to it without adding another one.
inline constexpr char K_PCM_EXT[] = ".pcm";
inline constexpr char K_TXT_EXT[] = ".txt";
// Has no slash at the end, unlike "log/" or "data/". Appending "local.cache" directly would give
// "locallocal.cache", so the joining code has to supply the separator.
inline constexpr char K_LOCAL_DIR[] = "local";
inline constexpr char K_LOCAL_FILE[] = "local.cache";
inline constexpr char K_SESSINFO_DIR[] = "sessinfo/";
// Four dotted numbers kept as text. Ordering two versions needs a comparison part by part, because
// a plain text comparison puts "5.10" before "5.5".
inline constexpr char K_SDK_VERSION[] = "5.5.1059.0000";
// A fixed literal rather than __DATE__ and __TIME__, so rebuilding does not change it.
inline constexpr char K_BUILD_STAMP[] = "compile_time:Oct 22 2019 13:11:54";
// SystemUtil::getOsName returns the same text from its own literal; keep the two equal.
inline constexpr char K_OS_NAME[] = "Linux";
// The character "2", meant for joining in front of other text; as a number it would add instead of
// prefixing.
inline constexpr char K_UNIQUE_ID_PREFIX[] = "2";
// The Linux kernel's list of IPv6 interface addresses, one per line. NetworkUtil::parseIpv6List
// takes the text of such a list, not this path.
inline constexpr char K_IPV6_LIST[] = "/proc/net/if_inet6";
// Kept as text so that the ".0" survives; written as a JSON number it could come out as 3.
inline constexpr char K_LOG_VER_VALUE[] = "3.0";
inline constexpr char K_STATS_LINE_SEPARATOR[] = "\n";

// Reader defaults of the voice-activity and wake-up units.
inline constexpr char K_VAD_ENGINE_META[] = "meta";
inline constexpr char K_VAD_ENGINE_FIXFRONT[] = "fixfront";
// A fraction, so its reader needs a floating-point conversion. StringUtil::toInt stops at the dot
// and would return 0.
inline constexpr char K_VAD_THRESHOLD_DEFAULT[] = "0.6";
// Plain decimal digits, which StringUtil::toInt turns into 1200. A unit suffix added here would be
// dropped silently by that conversion.
inline constexpr char K_VAD_EOS_DEFAULT[] = "1200";
inline constexpr char K_SPEECH_TIMEOUT_DEFAULT[] = "20000";
// Two numbers around a colon, not one. StringUtil::split with ":" gives "0" and "-20", whereas
// StringUtil::toInt on the whole text stops at the colon and returns 0.
inline constexpr char K_WKX_THRESHOLD_DEFAULT[] = "0:-20";
// A bare file name. A loader such as dlopen searches its library paths for a name without a slash,
// but opens a name with a slash as a path.
inline constexpr char K_ZSR_LIB_DEFAULT[] = "libzsr.so";
// Long parameter names a caller may use, renamed to the names sent.
extern const KeyRename kWireNames[9];

} // namespace sdktext

#endif
