/*
 * Supplies a session's workers through a replaceable factory: get returns the one installed by
 * set, or the built-in default that creates the real classes.
 */
#include <atomic>

#include "DataReceiver.h"
#include "DataSender.h"
#include "DataSyncher.h"
#include "NameServer.h"
#include "SessInfoLogger.h"
#include "SessionWorkers.h"

namespace {

// The real sender, receiver, synchroniser, name server and statistics logger.
class DefaultWorkerFactory : public SessionWorkerFactory {
public:
    android::sp<SenderPort> makeSender(const android::sp<SessionContext>& session) override
    {
        return new DataSender(session);
    }
    android::sp<ReceiverPort> makeReceiver(const android::sp<SessionContext>& session) override
    {
        return new DataReceiver(session);
    }
    android::sp<SyncherPort> makeSyncher(const android::sp<SessionContext>& session) override
    {
        return new DataSyncher(session);
    }
    android::sp<NameServerPort> makeNameServer(const android::sp<SessionContext>& session) override
    {
        return new NameServer(session);
    }
    // Unlike the workers, which are new for each call, the sink is one instance shared by all
    // sessions.
    SessionStatsSink* statsSink() override { return SessInfoLogger::getInstance(); }
};

DefaultWorkerFactory sDefault;
std::atomic<SessionWorkerFactory*> sFactory{nullptr};

} // namespace

SessionWorkerFactory* SessionWorkerFactory::get()
{
    // Loaded once into a local, so a set(nullptr) from another thread between the test and the
    // return cannot make get return null.
    SessionWorkerFactory* f = sFactory.load();
    return f != nullptr ? f : &sDefault;
}

void SessionWorkerFactory::set(SessionWorkerFactory* factory)
{
    sFactory.store(factory);
}
