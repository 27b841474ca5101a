// The library's default factories: the scheduler's makes the real cloud
// session, result dispatcher and speech module and answers from the stream
// statistics; the session's makes the real sender, receiver and host resolver.
#include "DNSResolver.h"
#include "DataReceiver.h"
#include "DataSender.h"
#include "DataSyncher.h"
#include "DefaultModuleFactory.h"
#include "FileUtil.h"
#include "LocalCache.h"
#include "NAXOSpeechModule.h"
#include "NameServer.h"
#include "NetConfig.h"
#include "ResultScheduler.h"
#include "SchedulerModules.h"
#include "SdkTestWait.h"
#include "SessInfoLogger.h"
#include "SessionWorkers.h"
#include "StreamStats.h"
#include "SyncDataModule.h"
#include "Uploaders.h"
#include "ZsrConfig.h"
#include "scratchdir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Reports every lookup as failed and leaves the list untouched, so host resolution in this program
// gets no address from the system.
bool noAnswer(const std::string&, std::vector<std::string>&) { return false; }

TEST(DefaultFactories, SessionWorkersAreTheRealSenderReceiverAndResolver)
{
    // Each product is a temporary smart pointer that lives until the end of its statement, so the
    // raw pointer from the cast is compared while the object still exists. None of them is
    // started, which is why a null owner is enough here.
    SessionWorkerFactory* factory = SessionWorkerFactory::get();
    EXPECT_NE(dynamic_cast<DataReceiver*>(factory->makeReceiver(nullptr).get()), nullptr);
    EXPECT_NE(dynamic_cast<NameServer*>(factory->makeNameServer(nullptr).get()), nullptr);
    EXPECT_NE(dynamic_cast<DataSender*>(factory->makeSender(nullptr).get()), nullptr);
    EXPECT_NE(dynamic_cast<DataSyncher*>(factory->makeSyncher(nullptr).get()), nullptr);
    EXPECT_EQ(factory->statsSink(), SessInfoLogger::getInstance());
}

// The threads a begun session's workers run on.
// Threads that have not taken their names yet carry the program's.
size_t unnamedThreads()
{
    // On Linux this file holds the name of the main thread, and a new thread inherits its
    // creator's name until it sets its own. The main thread itself is normally counted too, so
    // callers compare with an earlier count and not with zero.
    std::string program;
    std::getline(std::ifstream("/proc/self/comm"), program);
    return threadNames().count(program);
}

// Waits until no session thread is left, named or not. With a baseline of 1, a count of 2 means
// that a thread has started but not yet named itself, which the list of names alone would miss.
bool sessionThreadsGone(size_t unnamedBefore)
{
    return waitUntil([unnamedBefore] {
        if (unnamedThreads() > unnamedBefore) {
            return false;
        }
        // This second snapshot must come after the unnamed count. A thread that takes its name
        // between the two is then found here; in the other order it could slip past both checks.
        const std::multiset<std::string> names = threadNames();
        for (const char* name : {"NAXOSession", "NAXOPushConnect", "NAXOGetChid", "NAXOUpConnect", "NAXOUpConn",
                                 "NAXOSender", "NAXODns"}) {
            if (names.count(name) != 0) {
                return false;
            }
        }
        return true;
    });
}

TEST(DefaultFactories, WithoutTheLibrarysFactoryEveryProductIsNull)
{
    // The default is shared by the whole program, so it has to be installed again before the test
    // ends. The checks in between are EXPECTs, which lets that happen even when one of them fails.
    naxo::ModuleFactory::setDefault(nullptr);
    naxo::ModuleFactory* factory = naxo::ModuleFactory::get();
    EXPECT_EQ(factory->makeSession(nullptr), nullptr);
    EXPECT_EQ(factory->makeResultDispatcher(nullptr), nullptr);
    EXPECT_EQ(factory->makeSpeechModule(nullptr), nullptr);
    EXPECT_EQ(factory->makeSyncModule(nullptr), nullptr);
    EXPECT_EQ(factory->makeEventUploader(nullptr), nullptr);
    EXPECT_EQ(factory->makeTextUploader(nullptr), nullptr);
    EXPECT_FALSE(factory->isAwaitingResult());
    naxo::DefaultModuleFactory::install();
    EXPECT_NE(naxo::ModuleFactory::get(), factory);
}

TEST(DefaultFactories, SchedulerGetsTheCloudSessionAndTheRealModules)
{
    naxo::ModuleFactory* factory = naxo::ModuleFactory::get();
    android::sp<naxo::SpeechPort> speech = factory->makeSpeechModule(nullptr);
    EXPECT_NE(dynamic_cast<naxo::NAXOSpeechModule*>(speech.get()), nullptr);
    // The module's thread has to be gone before the unnamed threads are counted below, or it could
    // distort the baseline.
    speech->release();
    speech.clear();
    EXPECT_TRUE(waitUntil([] { return threadNames().count("NAXOSpeechMdl") == 0; }));
    android::sp<naxo::SessionPort> session = factory->makeSession(nullptr);
    ASSERT_NE(session, nullptr);
    EXPECT_NE(dynamic_cast<naxo::SyncDataModule*>(factory->makeSyncModule(nullptr).get()), nullptr);
    EXPECT_NE(dynamic_cast<naxo::EventUploader*>(factory->makeEventUploader(session).get()), nullptr);
    EXPECT_NE(dynamic_cast<naxo::TextUploader*>(factory->makeTextUploader(session).get()), nullptr);
    // The session accepts end only after begin, and begin only once until it is ended. A call out
    // of turn returns 10132 and an accepted one returns 0.
    EXPECT_FALSE(session->isBegan());
    EXPECT_EQ(session->end(), 10132);
    const size_t unnamedBefore = unnamedThreads();
    EXPECT_EQ(session->begin(Json::Value(Json::objectValue)), 0);
    EXPECT_TRUE(session->isBegan());
    EXPECT_FALSE(session->isWritingData());
    EXPECT_EQ(session->begin(Json::Value(Json::objectValue)), 10132);
    session->clearSessionData();
    EXPECT_EQ(session->end(), 0);
    EXPECT_FALSE(session->isBegan());
    // The push channel's registration threads too: none may run at exit.
    session.clear();
    EXPECT_TRUE(sessionThreadsGone(unnamedBefore));
}

TEST(DefaultFactories, SchedulerGetsTheResultDispatcherAsTheSessionsListener)
{
    android::sp<naxo::ResultPort> results = naxo::ModuleFactory::get()->makeResultDispatcher(nullptr);
    EXPECT_NE(dynamic_cast<naxo::ResultScheduler*>(results.get()), nullptr);
    // This cast asks the object itself, so it succeeds only if the dispatcher really implements
    // the listener interface, whatever type the factory returns.
    EXPECT_NE(dynamic_cast<SessionListener*>(results.get()), nullptr);
}

TEST(DefaultFactories, StreamQueriesAnswerFromTheStatistics)
{
    naxo::ModuleFactory* factory = naxo::ModuleFactory::get();
    naxo::StreamStats* stats = naxo::StreamStats::getInstance();
    stats->addStream("q-1", 1);
    EXPECT_TRUE(factory->isAwaitingResult());
    stats->clearStats();
    EXPECT_FALSE(factory->isAwaitingResult());

    // An answer needs a stream id that is not empty and speech that has not ended. The first row
    // fails on the id, the second on the ended flag, and only the third fills in the scene and the
    // id.
    struct Case {
        std::string sid;
        bool ended;
        bool answer;
    } cases[] = {{"", false, false}, {"tts-sid", true, false}, {"tts-sid", false, true}};
    for (const Case& c : cases) {
        stats->setTtsInfo("scene-1", c.sid, c.ended);
        std::string scene;
        std::string sid;
        EXPECT_EQ(factory->getTtsInfo(scene, sid), c.answer) << c.sid << c.ended;
        if (c.answer) {
            EXPECT_EQ(scene, "scene-1");
            EXPECT_EQ(sid, "tts-sid");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    naxo::DefaultModuleFactory::install();
    const std::string tmpl = makeScratchDir("naxo-factory");
    if (tmpl.empty()) {
        return 1;
    }
    ZsrConfig::getInstance()->setZsrDir(std::string(tmpl) + "/zsr/");
    LocalCache::setAppId("");
    // Nothing leaves the machine: no name answers, the registration is refused.
    DNSResolver::setLookupFunction(noAnswer);
    NetConfig::getInstance()->setUrl("naxo_chid_url", "https://127.0.0.1:1/chid");
    // The result is kept so that the scratch directory can be removed before the program returns
    // it.
    const int rc = RUN_ALL_TESTS();
    FileUtil::removeAll(tmpl);
    return rc;
}
