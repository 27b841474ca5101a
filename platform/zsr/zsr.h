#pragma once

// The speech SDK's voice wake-up and local recognition functions. Texts are
// NUL-terminated 8-bit strings; results are 0 on success, else an error code.

#ifdef __cplusplus
extern "C" {
#endif

#define ZSR_API __attribute__((visibility("default")))

// Messages of the wake-up notification callback.
#define QVP_WKX_MSG_WAKEUP 1 // info: JSON text with the integer members "score", "bos"
                             // and "eos" (ms), the texts "keyword" and "sid"
#define QVP_WKX_MSG_ERROR 2  // param1: error code

// Audio status of QWKXAudioWrite: 2 is a block in the middle of the stream,
// 4 the stream's last block.
#define QVP_AUDIO_SAMPLE_CONTINUE 2
#define QVP_AUDIO_SAMPLE_LAST 4

typedef int (*wkx_ntf_handler)(const char *sessionID, int msg, int param1, int param2, const void *info,
                               void *userData);

ZSR_API const char *QVPGetVersion(const char *name, int *errorCode);
ZSR_API int QVPLogin(const char *user, const char *password, const char *params);
ZSR_API int QVPLogout(void);

// The returned session id stays valid until QWKXSessionEnd.
ZSR_API const char *QWKXSessionBegin(const char *grammarList, const char *params, int *errorCode);
// The callback is called on a thread of the SDK's own.
ZSR_API int QWKXRegisterNotify(const char *sessionID, wkx_ntf_handler msgProcCb, void *userData);
ZSR_API int QWKXAudioWrite(const char *sessionID, const void *audioData, unsigned int audioLen, int audioStatus);
ZSR_API int QWKXSessionEnd(const char *sessionID, const char *hints);

// Local recognition. A session recognises one utterance against a built
// grammar; its result, status and error callbacks are called on a thread of
// the session's own. Audio status of QISRAudioWrite: 2 a chunk, 4 the end of
// the utterance (no data).
#define QISR_AUDIO_SAMPLE_CONTINUE 2
#define QISR_AUDIO_SAMPLE_LAST 4
// Result status of the result callback: the utterance's final result.
#define QISR_RESULT_COMPLETE 5

typedef void (*isr_result_cb)(const char *sessionID, const char *result, int resultLen, int resultStatus,
                              void *userData);
typedef void (*isr_status_cb)(const char *sessionID, int type, int status, int param1, const void *param2,
                              void *userData);
typedef void (*isr_error_cb)(const char *sessionID, int errorCode, const char *detail, void *userData);
// Build and lexicon callbacks: called once, later, on a thread of the
// library's own; info is the grammar id (build) or a text (lexicon).
typedef int (*isr_build_cb)(int errorCode, const char *info, void *userData);
typedef int (*isr_lexicon_cb)(int errorCode, const char *info, void *userData);

// The returned session id stays valid until QISRSessionEnd answers 0.
ZSR_API const char *QISRSessionBegin(const char *grammarList, const char *params, int *errorCode);
ZSR_API int QISRRegisterNotify(const char *sessionID, isr_result_cb resultCb, isr_status_cb statusCb,
                               isr_error_cb errorCb, void *userData);
// epStatus and recogStatus are outputs of every write.
ZSR_API int QISRAudioWrite(const char *sessionID, const void *audioData, unsigned int audioLen, int audioStatus,
                           int *epStatus, int *recogStatus);
ZSR_API int QISRSessionEnd(const char *sessionID, const char *hints);
ZSR_API int QISRBuildGrammar(const char *grammarType, const char *grammarContent, unsigned int grammarLength,
                             const char *params, isr_build_cb callback, void *userData);
ZSR_API int QISRUpdateLexicon(const char *lexiconName, const char *lexiconContent, unsigned int lexiconLength,
                              const char *params, isr_lexicon_cb callback, void *userData);

#ifdef __cplusplus
}
#endif
