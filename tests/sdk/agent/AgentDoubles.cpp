/*
 * Puts recording doubles in place of the modules a scheduler works with and turns the calls made
 * on them into lines of text a test can compare. AgentDoubles registers itself as the module
 * factory; the doubles it hands out keep a plain pointer back to it, so it has to outlive them.
 * Return codes and session state are also read from it, which lets a test steer a session while it
 * runs. Lines and data blocks gather under one lock, in the order the calls arrive. A test
 * typically calls drain() first, so that posted work has run, and then reads calls(). The
 * listeners at the end do the same for the events coming out.
 */
#include "AgentDoubles.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>

#include "DataBundle.h"
#include "JsonUtil.h"
#include "NAXOMessage.h"
#include "SdkTestWait.h"
#include "SyncDataModule.h"
#include "Uploaders.h"

using android::sp;

namespace {

// Holds no state of its own: whether a session has begun and which codes it returns live in
// AgentDoubles, so sessions made by the same factory share them.
class SessionDouble : public naxo::SessionPort {
public:
    explicit SessionDouble(AgentDoubles* d) : mD(d) {}
    bool isBegan() override { return mD->began.load(); }
    int begin(const Json::Value& params) override
    {
        mD->record("session.begin " + JsonUtil::toString(params));
        // A second begin without an end between gets 10132 and changes nothing, though its line is
        // already recorded. beginCode is not consulted in this case.
        if (mD->began.load()) {
            return 10132;
        }
        const int code = mD->beginCode.load();
        // Only code 0 marks the session as begun; after a failure isBegan() stays false and the
        // next begin is tried afresh.
        if (code == 0) {
            mD->began = true;
        }
        return code;
    }
    int end() override
    {
        mD->record("session.end");
        // Cleared whatever endCode says, so a session whose end reports an error still counts as
        // ended.
        mD->began = false;
        return mD->endCode.load();
    }
    bool isWritingData() override { return mD->writingData.load(); }
    void clearSessionData() override { mD->record("session.clear"); }
    int writeData(const sp<DataBlock>& block) override
    {
        // The line below gives only type, status, length and params; the kept block lets a test
        // look at the payload through blocks(). The block must not be null, as it is dereferenced
        // for the line.
        mD->keepBlock(block);
        mD->record("session.write " + std::to_string(block->dataType) + " " + std::to_string(block->status) + " " +
                   std::to_string(block->getDataLen()) + " " + JsonUtil::toString(block->params));
        return 0;
    }
    int syncData(const sp<DataBlock>& block) override
    {
        mD->keepBlock(block);
        mD->record("session.sync " + JsonUtil::toString(block->params));
        return mD->syncCode.load();
    }

private:
    AgentDoubles* mD;
};

class ResultDouble : public naxo::ResultPort {
public:
    explicit ResultDouble(AgentDoubles* d) : mD(d) {}
    void reloadParams() override { mD->record("result.reload"); }

private:
    AgentDoubles* mD;
};

class SpeechDouble : public naxo::SpeechPort {
public:
    explicit SpeechDouble(AgentDoubles* d) : mD(d) {}
    int start() override
    {
        mD->record("speech.start");
        return mD->speechStartCode.load();
    }
    void stop() override { mD->record("speech.stop"); }
    void release() override { mD->record("speech.release"); }
    void setBeam(int beam) override { mD->record("speech.beam " + std::to_string(beam)); }
    void resetWakeup() override { mD->record("speech.resetWakeup"); }
    void resetVad(bool outer) override { mD->record(std::string("speech.resetVad ") + (outer ? "1" : "0")); }
    void sendMessage(const LooperMessage& m) override
    {
        // The text is added only when there is some, so a bare message 5 reads "speech.msg 5" with
        // no trailing space.
        mD->record("speech.msg " + std::to_string(m.what) + (m.str.empty() ? "" : " " + m.str));
    }
    void writeAudio(const std::string& source, naxo::Buffer* data, Json::Value& params, int status, int arg1,
                    int arg2) override
    {
        const size_t size = data != nullptr ? data->size() : 0;
        // Null data counts as not zero, while a buffer of size 0 counts as all zero, because
        // all_of is true for an empty range.
        bool zero = data != nullptr;
        if (data != nullptr) {
            const auto* bytes = static_cast<const unsigned char*>(data->data());
            zero = std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
        }
        // Describes the latest write only, and is set before the line is recorded, so whoever sees
        // the line finds the flag already matching it.
        mD->lastBlockAllZero = zero;
        mD->record("speech.writeAudio " + source + " size=" + std::to_string(size) +
                   " status=" + std::to_string(status) + " args=" + std::to_string(arg1) + "," +
                   std::to_string(arg2) + " " + JsonUtil::toString(params));
    }
    int startRecord() override
    {
        mD->record("speech.startRecord");
        return 0;
    }
    void stopRecord() override { mD->record("speech.stopRecord"); }
    void startTts(Json::Value& params, const void* text, int len) override
    {
        // The length bounds the text, so it needs no terminating null; the pointer must be valid
        // for len bytes.
        mD->record("speech.startTts " + std::string(static_cast<const char*>(text), len) + " " +
                   JsonUtil::toString(params));
    }
    void cancelTts(const std::string& scene, const std::string& sid, bool byUser) override
    {
        mD->record("speech.cancelTts " + scene + " " + sid + " " + (byUser ? "1" : "0"));
    }

private:
    AgentDoubles* mD;
};

class SyncDouble : public naxo::SyncPort {
public:
    explicit SyncDouble(AgentDoubles* d) : mD(d) {}
    void sync(naxo::NAXOMessage* m) override { mD->record(std::string("sync.sync ") + m->getParams()); }
    void querySyncStatus(naxo::NAXOMessage* m) override
    {
        mD->record(std::string("sync.query ") + m->getParams());
    }

private:
    AgentDoubles* mD;
};

class EventUploadDouble : public naxo::EventUploadPort {
public:
    explicit EventUploadDouble(AgentDoubles* d) : mD(d) {}
    // The payload pointer and its length stay unnamed and do not show in the line; only the data
    // type and source do.
    void uploadEvent(const std::string& scene, const std::string& event, const std::string& state,
                     const std::string& lastState, const Json::Value& operation, const void*, int,
                     const std::string& dataType, const std::string& source) override
    {
        mD->record("event.upload scene=" + scene + " " + event + " " + state + " " + lastState + " " +
                   JsonUtil::toString(operation) + " type=" + dataType + " " + source);
    }

private:
    AgentDoubles* mD;
};

class TextUploadDouble : public naxo::TextUploadPort {
public:
    explicit TextUploadDouble(AgentDoubles* d) : mD(d) {}
    void uploadText(Json::Value& params, const void* data, int len) override
    {
        mD->record("text.upload " + std::string(static_cast<const char*>(data), len) + " " +
                   JsonUtil::toString(params));
    }

private:
    AgentDoubles* mD;
};

} // namespace

AgentDoubles::AgentDoubles()
{
    naxo::ModuleFactory::set(this);
}

AgentDoubles::~AgentDoubles()
{
    // Unregisters before the object goes, so the factory is not left with a dangling pointer.
    naxo::ModuleFactory::set(nullptr);
}

sp<naxo::SessionPort> AgentDoubles::makeSession(naxo::NAXOScheduler* scheduler)
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        mScheduler = scheduler;
    }
    // A new session starts as not begun even if the previous one was never ended.
    began = false;
    return new SessionDouble(this);
}

sp<naxo::ResultPort> AgentDoubles::makeResultDispatcher(naxo::NAXOScheduler*)
{
    return new ResultDouble(this);
}

sp<naxo::SpeechPort> AgentDoubles::makeSpeechModule(naxo::NAXOScheduler*)
{
    return new SpeechDouble(this);
}

sp<naxo::SyncPort> AgentDoubles::makeSyncModule(naxo::NAXOScheduler* scheduler)
{
    // realModules is read at the moment a module is made, here and in the two uploader methods, so
    // it has to be set before the scheduler asks for its modules.
    if (realModules.load()) {
        return new naxo::SyncDataModule(scheduler);
    }
    return new SyncDouble(this);
}

sp<naxo::EventUploadPort> AgentDoubles::makeEventUploader(const sp<naxo::SessionPort>& session)
{
    if (realModules.load()) {
        return new naxo::EventUploader(session);
    }
    return new EventUploadDouble(this);
}

sp<naxo::TextUploadPort> AgentDoubles::makeTextUploader(const sp<naxo::SessionPort>& session)
{
    if (realModules.load()) {
        // The real uploader works on the session passed in; when that came from makeSession, its
        // writes show up as "session.write" lines instead of "text.upload" ones.
        return new naxo::TextUploader(session);
    }
    return new TextUploadDouble(this);
}

// Keeps a strong reference, not a copy: the block stays alive until clearCalls(), and later
// changes to it are visible to the test.
void AgentDoubles::keepBlock(const sp<DataBlock>& block)
{
    std::lock_guard<std::mutex> lock(mLock);
    mBlocks.push_back(block);
}

std::vector<sp<DataBlock>> AgentDoubles::blocks()
{
    std::lock_guard<std::mutex> lock(mLock);
    return mBlocks;
}

// Reports fixed ids while ttsOpen is set; otherwise returns false and leaves both strings as they
// were.
bool AgentDoubles::getTtsInfo(std::string& scene, std::string& sid)
{
    if (!ttsOpen.load()) {
        return false;
    }
    scene = "main";
    sid = "tts-sid";
    return true;
}

void AgentDoubles::record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mLock);
    mCalls.push_back(line);
}

std::vector<std::string> AgentDoubles::calls()
{
    std::lock_guard<std::mutex> lock(mLock);
    return mCalls;
}

void AgentDoubles::clearCalls()
{
    std::lock_guard<std::mutex> lock(mLock);
    mCalls.clear();
    mBlocks.clear();
}

// Searches a copy, so recording can go on meanwhile. The match is purely textual: "speech.msg 1"
// also finds "speech.msg 12", and an empty prefix finds every line.
std::vector<std::string> AgentDoubles::callsWith(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& c : calls()) {
        if (c.compare(0, prefix.size(), prefix) == 0) {
            out.push_back(c);
        }
    }
    return out;
}

// Only a weak reference is held, so this gives null before a session was made and after the
// scheduler is gone.
sp<naxo::NAXOScheduler> AgentDoubles::scheduler()
{
    std::lock_guard<std::mutex> lock(mLock);
    return mScheduler.promote();
}

namespace {

// Posts one message to a looper and blocks until it is handled. It serves once, since mDone is
// never reset.
class Barrier : public naxo::Handler {
public:
    using Handler::Handler;
    void handleMessage(const LooperMessage&) override
    {
        std::lock_guard<std::mutex> lock(mLock);
        mDone = true;
        mCond.notify_all();
    }
    void run()
    {
        sendMessage(LooperMessage(1));
        std::unique_lock<std::mutex> lock(mLock);
        // The predicate covers a message handled before the wait starts: mDone is then already
        // true and no notification is needed.
        mCond.wait(lock, [this] { return mDone; });
    }

private:
    std::mutex mLock;
    std::condition_variable mCond;
    bool mDone = false;
};

} // namespace

// Waits until the scheduler's looper has reached a message posted now, and so has passed those
// queued ahead of it. Must not be called on the looper's own thread, which would wait for itself
// forever. Without a scheduler it returns at once.
void AgentDoubles::drain()
{
    sp<naxo::NAXOScheduler> s = scheduler();
    if (s != nullptr) {
        sp<Barrier> barrier = new Barrier(s->getLooper());
        barrier->run();
    }
}

void TouchingListener::onEvent(const naxo::INAXOEvent& event) const
{
    // Walks the info string to its end, so the pointer has to be readable during the callback;
    // volatile keeps the result from being optimised away.
    volatile size_t n = std::strlen(event.getInfo());
    (void)n;
}

void RecordingListener::onEvent(const naxo::INAXOEvent& event) const
{
    // Copies the event into strings, so the record does not depend on the event's lifetime. Null
    // info becomes an empty string.
    RecordedEvent e{event.getEventType(), event.getArg1(), event.getArg2(),
                    event.getInfo() != nullptr ? event.getInfo() : "", {}};
    if (auto* bundle = static_cast<naxo::DataBundle*>(event.getData())) {
        if (bundle->getEntries() != nullptr) {
            for (const auto& entry : *bundle->getEntries()) {
                const char* text = bundle->getString(entry.first.c_str(), nullptr);
                // An entry for which getString falls back to null is still listed, as "key=" with
                // nothing after it.
                e.entries.push_back(entry.first + "=" + (text != nullptr ? text : ""));
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        mEvents.push_back(e);
    }
    // Runs after the lock is released and the event is stored, so a hook may call events() or
    // count() without deadlock and will find this event there.
    if (hook) {
        hook(event);
    }
}

std::vector<RecordedEvent> RecordingListener::events() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mEvents;
}

std::vector<std::string> RecordingListener::brief() const
{
    std::vector<std::string> out;
    for (const RecordedEvent& e : events()) {
        // Type and first argument only: an event of type 4 with arg1 0 becomes "4:0".
        out.push_back(std::to_string(e.type) + ":" + std::to_string(e.arg1));
    }
    return out;
}

void RecordingListener::clear()
{
    std::lock_guard<std::mutex> lock(mLock);
    mEvents.clear();
}

// Also matches an event that arrived before the call, so call clear() first to wait for a new one.
// The lock is taken anew for each check, which lets onEvent add events in between.
bool RecordingListener::waitFor(int type, int arg1) const
{
    return waitUntil([&] {
        std::lock_guard<std::mutex> lock(mLock);
        for (const RecordedEvent& e : mEvents) {
            if (e.type == type && e.arg1 == arg1) {
                return true;
            }
        }
        return false;
    });
}

size_t RecordingListener::count() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mEvents.size();
}
