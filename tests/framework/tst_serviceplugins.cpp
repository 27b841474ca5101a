/*
 * Loads plugin libraries with QPluginLoader and drives them through IServicePlugin as a host does:
 * create a service, hand it JSON, read its reply, release it. The fixture plugins publish counters
 * as properties of their root object, and the tests read these to follow service lifetimes and
 * late answers. A library stays loaded and keeps one root object for the whole run, so counters
 * carry over from test to test. Two tests replace the message handle while other threads use it,
 * and the last checks that two plugins built alike keep separate tables.
 */
#include <QLabel>
#include <QPluginLoader>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include "iserviceplugin.h"
#include "tzpaths.h"

namespace {

QString pluginPath(const QString &file)
{
    return TzPaths::systemPath(QStringLiteral("/usr/lib/tessel-zirarududoz/serivce-plugins/") + file);
}

// The plugin as the host takes it: the loader's root object cast by interface id.
IServicePlugin *load(const QString &file, QObject **root = nullptr)
{
    // The loader is local, but its destructor does not unload the library, so the returned pointer
    // stays valid after this function.
    QPluginLoader loader(pluginPath(file));
    QObject *instance = loader.instance();
    // Set even when the cast below fails, so a caller can tell a library that did not load from
    // one that has another interface.
    if (root)
        *root = instance;
    return qobject_cast<IServicePlugin *>(instance);
}

QString greetResult(const QString &service, const QString &intent)
{
    return QStringLiteral(R"({"intent":{"service":"%1","semantic":[{"intent":"%2","slots":[{"name":"who","value":"!"}]}]}})")
        .arg(service, intent);
}

// A plugin on the bare interface, answering through its handle as plugins
// not built on the framework's common base do.
class BarePlugin : public IServicePlugin
{
public:
    int init() override { return 0; }
    void uninit() override {}
    QStringList getSupportService() override { return {}; }
    IService *createService(const QString &) override { return nullptr; }
    void releaseService(IService *) override {}
    bool answer()
    {
        // One copy is taken, then tested and called. Asking for the handle twice would let another
        // thread clear it between the test and the call. The result tells whether a call was made,
        // so callers can count answers.
        const MessageHandle handle = messageHandle();
        if (!handle)
            return false;
        handle(this, Reply());
        return true;
    }
};

} // namespace

class TestServicePlugins : public QObject
{
    Q_OBJECT
private slots:
    void interfaceId();
    void defaults();
    void serviceLifecycle();
    void guiPluginBuildsWidget();
    void messageHandle();
    void handleReplacedWhileInUse();
    void bareInterfaceGuardsItsHandle();
    void intentPluginsStayApart();
};

void TestServicePlugins::interfaceId()
{
    QObject *root = nullptr;
    IServicePlugin *echo = load(QStringLiteral("libecho-plugin.so"), &root);
    QVERIFY(echo);
    // Looking up the interface id must lead to the same interface address as qobject_cast did.
    QCOMPARE(root->qt_metacast(IServicePlugin_iid), static_cast<void *>(echo));

    // The cast fails because the interface id differs, although the root object exists.
    QVERIFY(load(QStringLiteral("libother-iid-plugin.so"), &root) == nullptr);
    QVERIFY(root); // it loads, but is not our plugin

    QPluginLoader notPlugin(pluginPath(QStringLiteral("libnot-a-plugin.so")));
    QVERIFY(!notPlugin.instance());
    QVERIFY(!notPlugin.errorString().isEmpty());

    // The upper-case suffix file is a real plugin; only the host's suffix rule keeps it out.
    QVERIFY(QFileInfo::exists(pluginPath(QStringLiteral("libupper-suffix-plugin.SO"))));
    // suffix() keeps the letter case, so a comparison with "so" does not match this file.
    QCOMPARE(QFileInfo(pluginPath(QStringLiteral("libupper-suffix-plugin.SO"))).suffix(), QStringLiteral("SO"));
}

void TestServicePlugins::defaults()
{
    IServicePlugin *echo = load(QStringLiteral("libecho-plugin.so"));
    QVERIFY(echo);
    QVERIFY(echo->needRunInDifferentThread());
    QVERIFY(echo->isAutoDetectSession());
    QCOMPARE(echo->getPluginProtocolVersion(), 1);
    QCOMPARE(echo->getSupportService(), QStringList{"Echo"});
    IServicePlugin *gui = load(QStringLiteral("libgui-plugin.so"));
    // The GUI plugin opts out of a separate thread because it builds a QWidget, which Qt allows
    // only in the GUI thread.
    QVERIFY(gui && !gui->needRunInDifferentThread());
}

void TestServicePlugins::serviceLifecycle()
{
    QObject *root = nullptr;
    IServicePlugin *echo = load(QStringLiteral("libecho-plugin.so"), &root);
    QVERIFY(echo);
    // The root object is shared with earlier tests, so destroyed services are counted from this
    // value on.
    const int destroyedBefore = root->property("destroyedServices").toInt();

    QVERIFY(!echo->createService(QStringLiteral("echo"))); // exact name only
    QCOMPARE(root->property("liveServices").toInt(), 0);

    IService *a = echo->createService(QStringLiteral("Echo"));
    IService *b = echo->createService(QStringLiteral("Echo"));
    QVERIFY(a && b && a != b);
    QCOMPARE(root->property("liveServices").toInt(), 2);
    // The return value of service() is separate from the reply: the call gives 0 while the reply
    // carries -5.
    QCOMPARE(a->service(R"({"echo":{"code":-5,"text":"hi"}})"), 0);
    QCOMPARE(a->getServiceReply().code.toInt(), -5);
    QCOMPARE(a->getServiceReply().text.toString(), QStringLiteral("hi"));

    echo->releaseService(a);
    // The object is gone by now, so releaseService() has to recognise the stale pointer by its
    // address, without dereferencing it. The destroyed count below rises by one only.
    echo->releaseService(a); // already released: ignored
    echo->releaseService(nullptr);
    QCOMPARE(root->property("liveServices").toInt(), 1);
    QCOMPARE(root->property("destroyedServices").toInt(), destroyedBefore + 1);
    echo->releaseService(b);
    QCOMPARE(root->property("liveServices").toInt(), 0);

    IServicePlugin *nullPlugin = load(QStringLiteral("libnull-service-plugin.so"));
    QVERIFY(nullPlugin);
    // A plugin may give null even for a service name of its own, so a host has to test the result.
    QVERIFY(!nullPlugin->createService(QStringLiteral("NullService")));
}

void TestServicePlugins::guiPluginBuildsWidget()
{
    IServicePlugin *gui = load(QStringLiteral("libgui-plugin.so"));
    IService *service = gui->createService(QStringLiteral("GuiWidget"));
    QVERIFY(service);
    service->service(R"({"echo":{"text":"卡片"}})");
    // The reply is copied while the service still exists. Its widget passes to whoever receives
    // the reply, which is why this test deletes the label at the end.
    Reply reply = service->getServiceReply();
    gui->releaseService(service);
    QCOMPARE(reply.type, int(REPLY_CARD));
    QCOMPARE(reply.ttsText.toString(), QStringLiteral("gui"));
    auto *label = qobject_cast<QLabel *>(reply.widget);
    QVERIFY(label); // the widget outlives the released service
    QCOMPARE(label->text(), QStringLiteral("卡片"));
    delete label;
}

void TestServicePlugins::messageHandle()
{
    QObject *root = nullptr;
    IServicePlugin *later = load(QStringLiteral("liblater-plugin.so"), &root);
    QVERIFY(later);

    QList<Reply> received;
    QMutex mutex;
    // The answer may arrive on another thread, so the list is guarded by the mutex. The handle
    // captures locals by reference and must be cleared before this function returns, as happens
    // further down.
    later->setMessageHandle([&](IServicePlugin *from, Reply reply) {
        QMutexLocker locker(&mutex);
        QCOMPARE(from, later);
        received.append(reply);
    });
    IService *service = later->createService(QStringLiteral("Later"));
    QCOMPARE(service->service(R"({"echo":{"delayMs":10}})"), 0);
    QCOMPARE(service->getServiceReply().text.toString(), QStringLiteral("working"));
    later->releaseService(service); // the later answer does not need the service
    // The exact count of 1 relies on this test being the first to use this plugin. Qt Test runs
    // the slots in the order they are declared, and the next test measures from saved counts
    // instead.
    QTRY_COMPARE(root->property("sent").toInt(), 1);
    {
        // The inner block frees the mutex before the second half. QMutex is not recursive, so
        // locking it again below while still held would deadlock.
        QMutexLocker locker(&mutex);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().text.toString(), QStringLiteral("later answer"));
    }

    // Cleared handle: the plugin drops its answer.
    service = later->createService(QStringLiteral("Later"));
    // The delay of 50 ms leaves time to clear the handle before the answer is due.
    service->service(R"({"echo":{"delayMs":50}})");
    later->releaseService(service);
    later->setMessageHandle(MessageHandle());
    QTRY_COMPARE(root->property("dropped").toInt(), 1);
    QMutexLocker locker(&mutex);
    QCOMPARE(received.size(), 1);
}

// The GUI thread replaces the handle while plugin threads call it; without
// the plugin's lock this races on the handle (the sanitizers catch it).
void TestServicePlugins::handleReplacedWhileInUse()
{
    QObject *root = nullptr;
    IServicePlugin *later = load(QStringLiteral("liblater-plugin.so"), &root);
    std::atomic<int> calls{0};
    const int sentBefore = root->property("sent").toInt();
    const int droppedBefore = root->property("dropped").toInt();
    constexpr int kAnswers = 40;
    // The delays cycle through 0 to 4 ms, so answers fall due while the loop below is swapping the
    // handle. The services are released at once, because the answers do not depend on them.
    for (int i = 0; i < kAnswers; ++i) {
        IService *service = later->createService(QStringLiteral("Later"));
        service->service(QStringLiteral(R"({"echo":{"delayMs":%1}})").arg(i % 5));
        later->releaseService(service);
    }
    const QString capture = QStringLiteral("capture that makes the handle own memory");
    QElapsedTimer timer;
    timer.start();
    // Runs until 40 more answers have been sent or dropped. The limit of five seconds turns a lost
    // answer into a failed comparison instead of an endless loop.
    while (root->property("sent").toInt() + root->property("dropped").toInt() < sentBefore + droppedBefore + kAnswers
           && timer.elapsed() < 5000) {
        later->setMessageHandle([&calls, capture](IServicePlugin *, Reply) {
            if (!capture.isEmpty())
                calls.fetch_add(1);
        });
        // Alternating with an empty handle lets answers meet both states, so some may be dropped.
        // Only the sum of the two counters is predictable.
        later->setMessageHandle(MessageHandle());
    }
    later->setMessageHandle(MessageHandle());
    QCOMPARE(root->property("sent").toInt() + root->property("dropped").toInt(),
             sentBefore + droppedBefore + kAnswers);
    // Each answer counted as sent must have reached a handle exactly once, and dropped ones must
    // not have reached any.
    QCOMPARE(calls.load(), root->property("sent").toInt() - sentBefore);
}

// The interface itself guards its handle: one thread replaces it while
// others copy and call it (a race on the function object without the lock).
void TestServicePlugins::bareInterfaceGuardsItsHandle()
{
    BarePlugin plugin;
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::atomic<int> calls{0};
    std::vector<std::thread> answering;
    // Three threads answer in a tight loop while this one sets and clears the handle 20000 times.
    // An answer is counted only when a handle was called, and the handle counts its own calls.
    for (int t = 0; t < 3; ++t)
        answering.emplace_back([&] {
            while (!done.load())
                if (plugin.answer())
                    answered.fetch_add(1);
        });
    const QString capture = QStringLiteral("capture that makes the handle own memory");
    for (int i = 0; i < 20000; ++i) {
        plugin.setMessageHandle([&calls, capture](IServicePlugin *, Reply) {
            if (!capture.isEmpty())
                calls.fetch_add(1);
        });
        plugin.setMessageHandle(MessageHandle());
    }
    // Must come before join(), since the threads loop until they see it.
    done = true;
    for (std::thread &thread : answering)
        thread.join();
    // With the threads joined neither counter can change any more, so the two totals must be
    // equal.
    QCOMPARE(calls.load(), answered.load());
    // The loop's last step cleared the handle, so there is nothing left to call.
    QVERIFY(!plugin.answer());
}

void TestServicePlugins::intentPluginsStayApart()
{
    IServicePlugin *alpha = load(QStringLiteral("libalpha-intent-plugin.so"));
    IServicePlugin *beta = load(QStringLiteral("libbeta-intent-plugin.so"));
    QVERIFY(alpha && beta && alpha != beta);
    // Both read their own file into their own table; a shared table would
    // hold beta's greeting for both.
    QCOMPARE(alpha->init(), 0);
    QCOMPARE(beta->init(), 0);

    struct Case {
        IServicePlugin *plugin;
        const char *service;
        const char *intent;
        int code;
        const char *text;
    };
    // "GREET" is known to both plugins but gives different texts, while an "ONLY_" intent is known
    // to one. The other plugin refuses it with -21 and a fixed text, which would not happen if the
    // tables were shared.
    const Case cases[] = {
        {alpha, "Alpha", "GREET", 0, "Alpha: hello from alpha!"},
        {beta, "Beta", "GREET", 0, "Beta: hello from beta!"},
        {alpha, "Alpha", "ONLY_Alpha", 0, "Alpha: hello from alpha!"},
        {beta, "Beta", "ONLY_Alpha", -21, "对不起，暂不支持该功能。"},
        {alpha, "Alpha", "ONLY_Beta", -21, "对不起，暂不支持该功能。"},
    };
    for (const Case &c : cases) {
        IService *service = c.plugin->createService(QString::fromLatin1(c.service));
        QVERIFY(service);
        service->service(greetResult(QString::fromLatin1(c.service), QString::fromLatin1(c.intent)));
        // Copied before the release below, so the checks do not read from a service that is
        // already gone.
        const Reply reply = service->getServiceReply();
        c.plugin->releaseService(service);
        QCOMPARE(reply.code.toInt(), c.code);
        QCOMPARE(reply.text.toString(), QString::fromUtf8(c.text));
    }
}

QTEST_MAIN(TestServicePlugins)
#include "tst_serviceplugins.moc"
