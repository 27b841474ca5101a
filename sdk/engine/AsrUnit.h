#ifndef NAXO_ENGINE_ASRUNIT_H
#define NAXO_ENGINE_ASRUNIT_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "AudioFlowUnit.h"
#include "DataBlock.h"
#include "Handler.h"

namespace naxo {

// The speech library's recognition callbacks, as libzsr.so calls them.
typedef void (*IsrResultCallback)(const char* sessionId, const char* result, int length, int status, void* user);
typedef void (*IsrStatusCallback)(const char* sessionId, int type, int status, int param1, const void* param2,
                                  void* user);
typedef void (*IsrErrorCallback)(const char* sessionId, int code, const char* detail, void* user);
typedef int (*IsrBuildCallback)(int code, const char* info, void* user);
typedef int (*IsrLexiconCallback)(int code, const char* info, void* user);

// What the unit hands the library: they reach the current unit through one
// process-wide reference and do nothing without one.
void isrSessionRsltCallBack(const char* sessionId, const char* result, int length, int status, void* user);
void isrSessionStusCallBack(const char* sessionId, int type, int status, int param1, const void* param2, void* user);
void isrSessionErrorCallBack(const char* sessionId, int code, const char* detail, void* user);
int build_grammar_cb(int code, const char* info, void* user);
int update_lexicon_cb(int code, const char* info, void* user);

// The speech library's six recognition functions, loaded by name from
// "libzsr.so", around the one session handle. Every call that uses the
// handle runs under the session's lock; without the library each call
// answers -1.
class IsrSession : public android::RefBase {
public:
    // Loads the library.
    IsrSession();

    bool load();

    int sessionBegin(const std::string& grammarList, const std::string& params);
    int registerNotify(IsrResultCallback result, IsrStatusCallback status, IsrErrorCallback error);
    int audioWrite(const void* data, unsigned int length, int audioStatus);
    int pushAudioData(const void* data, int length);
    int pushEndFlag();
    int sessionEnd(const std::string& hints);
    int buildGrammar(const std::string& type, const std::string& content, const std::string& params,
                     IsrBuildCallback callback, std::string& errorText);
    int updateLexicon(const std::string& name, const std::string& content, const std::string& params,
                      IsrLexiconCallback callback, std::string& errorText);

protected:
    // Forgets the handle without ending its session.
    ~IsrSession() override = default;

private:
    bool loaded = false;
    int32_t epStatus = 0;
    const char* handle = nullptr;
    std::mutex lock;
};

// The local grammar recognition unit: opens a recognition session of the
// speech library at the first block of an utterance, streams the audio on
// "ASR-WAThread", pushes the end at the last block and hands the result to
// the result dispatcher; sessions end on "ASR-SEThread". Also builds the
// grammar and updates its lexicon slots; both report later as command-return
// events.
class AsrUnit : public AudioFlowUnit {
public:
    enum RecognizeMode { MODE_RECOGNIZE = 0, MODE_BUILD = 1, MODE_LEXICON = 2 };

    explicit AsrUnit(BusinessModule* owner);

    int start() override;
    void stop() override;
    void reset() override;
    void release() override;
    void init() override;
    int updateParams() override;

    // A block of the current utterance, queued for the write thread.
    void writeAudio(const android::sp<DataBlock>& block);
    // 0 once the library took the grammar; the outcome follows as event 16.
    int buildGrammar(const std::string& content, std::string& errorText);
    // {"name", "content"}; 0 once the library took it; the outcome follows
    // as event 17.
    int updateLexicon(const std::string& jsonText, std::string& errorText);

    // The library's parameter text of a mode: "key=value," in key order;
    // empty for modes 0 and 2 without a grammar.
    std::string makeSessionParams(RecognizeMode mode);
    // The content's first "!grammar NAME;" directive renamed to grammarId.
    static std::string replaceGrammarName(const std::string& content, const std::string& grammarId);
    // The write thread's loop; tests queue behind the unit's audio on it.
    const android::sp<Looper>& getWriteLooper() const { return mWriteLooper; }

    class AsrHandler : public Handler {
    public:
        AsrHandler(const android::sp<Looper>& looper, const android::sp<AsrUnit>& unit);
        void handleMessage(const LooperMessage& message) override;

    private:
        android::sp<AsrUnit> mUnit;
    };

    class AsrSessionEndHandler : public Handler {
    public:
        AsrSessionEndHandler(const android::sp<Looper>& looper, const android::sp<AsrUnit>& unit);
        void handleMessage(const LooperMessage& message) override;

    private:
        android::sp<AsrUnit> mUnit;
    };

protected:
    ~AsrUnit() override = default;

private:
    struct AsrUnitFlags {
        bool active = false;
        bool endSent = false;
        bool waitingResult = false;
        bool sessionEnded = false;
    };

    friend void isrSessionRsltCallBack(const char*, const char*, int, int, void*);
    friend void isrSessionErrorCallBack(const char*, int, const char*, void*);
    friend int build_grammar_cb(int, const char*, void*);
    friend int update_lexicon_cb(int, const char*, void*);

    void readParams();
    std::string readResPath();
    void processBlock(const android::sp<DataBlock>& block);
    int startRecognizing();
    void stopRecognizing(int code);
    // Holds the write thread until the ended utterance's session is closed
    // or the unit stops.
    void waitForResult();
    void clearWaiting();
    void onResult(const char* result, int length, int status, int64_t recvTime);
    void onEmptyResult();
    void onError(int code);
    void deliverResult(const std::string& content, int64_t recvTime);
    bool postSessionEnd(int code);
    void onGrammarBuilt(int code, const char* info);
    void onLexiconUpdated(int code, const char* info);
    std::string getGrammarId();

    AsrUnitFlags flags;
    const int32_t sampleRate = 16000;
    std::mutex mUnitLock;
    std::mutex mFlagLock;
    std::condition_variable mFlagChanged;
    // grammarId, streamId, resPath and threshold: written and read on several
    // threads.
    std::mutex mTextLock;
    std::string grammarId;
    std::string streamId;
    std::string resPath;
    std::string threshold;
    std::string buildDir;
    android::sp<IsrSession> mIsrSessionPtr;
    android::sp<HandlerThread> mWriteThread;
    android::sp<HandlerThread> mEndThread;
    android::sp<Looper> mWriteLooper;
    android::sp<Looper> mEndLooper;
    // The two handlers exist between start and release; the library's
    // callback threads read them too.
    std::mutex mHandlerLock;
    android::sp<AsrHandler> mWriteHandler;
    android::sp<AsrSessionEndHandler> mAsrSessionEndHandler;
};

} // namespace naxo

#endif
