#include <atomic>

#include "DataReceiver.h"
#include "DataSender.h"
#include "DataSyncher.h"
#include "NameServer.h"
#include "SessionWorkers.h"

namespace {

// The real sender, receiver, synchroniser and name server; the statistics
// sink is not part of this build yet.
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
    SessionStatsSink* statsSink() override { return nullptr; }
};

DefaultWorkerFactory sDefault;
std::atomic<SessionWorkerFactory*> sFactory{nullptr};

} // namespace

SessionWorkerFactory* SessionWorkerFactory::get()
{
    SessionWorkerFactory* f = sFactory.load();
    return f != nullptr ? f : &sDefault;
}

void SessionWorkerFactory::set(SessionWorkerFactory* factory)
{
    sFactory.store(factory);
}
