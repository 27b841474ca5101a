#pragma once

// The speech SDK's voice wake-up functions. Texts are NUL-terminated 8-bit
// strings; results are 0 on success, else an error code.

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

#ifdef __cplusplus
}
#endif
