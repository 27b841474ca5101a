/*
 * Loads test plugins into real dispatchers and checks who answers a dialogue result (a plugin, the
 * command table or the default answer), on which thread, and that outdated answers are dropped.
 * initTestCase stages the files and loads them once. The tests after it share m_dispatcher, the
 * echo plugin object m_echo and the captured log m_log, steering and reading the plugins through
 * dynamic properties. Receiver collects the replies a test causes. cleanup undoes what a row
 * changed and empties the log, because many checks count exact numbers of log lines.
 */
#include <QApplication>
#include <QPluginLoader>
#include <QProcess>
#include <QThreadPool>
#include <QtTest>

#include <memory>

#include "hosttestsupport.h"
#include "messagelog.h"
#include "kovconfigurationlocalreader.h"
#include "plugindispatcher.h"

using HostTest::TestRoot;

namespace {

// Expected as both the shown and the spoken text, with code -20, when neither a plugin nor the
// command table knows the service.
const QString kDefaultAnswer = QStringLiteral("抱歉，机器人也不是万能的噢，这个我也不知道呢。");

// The element without "service" gives the table an empty service name.
const QByteArray kTable = R"({
    "QACommand": [{"service": "chat"}, {"name": "no service"}],
    "UnsuppCommand": {"default_answer": "暂不支持", "service": [{"service": "music", "answer": "不能放音乐"}]},
    "SystemCommand": {"default_answer": "system"}
})";

// The service and end arguments go in as raw JSON, so the caller supplies the quotes.
// nlp(R"("Echo")", "false") gives
// {"intent":{"service":"Echo","semantic":[{"intent":"SAY"}],"shouldEndSession":false}}. This lets
// a row pass the string "False" as well as the literal false.
QString nlp(const QString &service, const QString &end = QString(), const QString &echo = QString())
{
    QString intent = QStringLiteral(R"("service":%1,"semantic":[{"intent":"SAY"}])").arg(service);
    // An empty end leaves the key out altogether, which is a case of its own: without the flag the
    // session ends.
    if (!end.isEmpty())
        intent += QStringLiteral(R"(,"shouldEndSession":)") + end;
    // The two-argument arg() fills both places in one pass, so a percent sign followed by a digit
    // inside the intent is not replaced again. The echo object lands beside "intent", not inside
    // it.
    return QStringLiteral(R"({"intent":{%1}%2})")
        .arg(intent, echo.isEmpty() ? QString() : QStringLiteral(R"(,"echo":)") + echo);
}

// Every finished reply, with the thread that emitted it.
class Receiver
{
public:
    explicit Receiver(PluginDispatcher *dispatcher)
    {
        // The direct connection runs the lambda on the emitting thread, so currentThread() names
        // the emitter. A queued one would hide a reply sent from a worker. For the same reason the
        // lists need the mutex.
        m_connection = QObject::connect(
            dispatcher, &PluginDispatcher::pluginFinishedReplySig, dispatcher,
            [this](Reply reply) {
                std::lock_guard<std::mutex> locker(m_mutex);
                m_replies.append(reply);
                m_threads.append(QThread::currentThread());
            },
            Qt::DirectConnection);
    }
    // The lambda holds this, and the shared dispatcher outlives each Receiver. Without the
    // disconnect a late reply would write into a destroyed object.
    ~Receiver() { QObject::disconnect(m_connection); }

    int count() const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return m_replies.size();
    }
    // The copy carries the same widget pointer as the stored reply, so only one caller may take
    // ownership of it. The index must be below count().
    Reply at(int i) const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        return m_replies.at(i);
    }
    QStringList texts() const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        QStringList texts;
        for (const Reply &reply : m_replies)
            texts << reply.text.toString();
        return texts;
    }
    // True for an empty list too, so wait for the expected count before asking.
    bool allOnGuiThread() const
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        for (QThread *thread : m_threads) {
            if (thread != qApp->thread())
                return false;
        }
        return true;
    }

private:
    QMetaObject::Connection m_connection;
    mutable std::mutex m_mutex;
    // Filled together under the lock: entry i of m_threads is the emitter of entry i here.
    QList<Reply> m_replies;
    QList<QThread *> m_threads;
};

// Qt keeps one root object per plugin file and shares it among loaders, so a property set on this
// object reaches the instance the dispatcher uses. The local loader's end does not unload the
// file. The result is null if the file cannot be loaded.
QObject *pluginRoot(const QString &path)
{
    return QPluginLoader(path).instance();
}

} // namespace

// Qt Test runs the private slots in the order declared here, initTestCase first and cleanup after
// each test or data row. A slot ending in _data supplies the rows for the slot of the same name.
class TestPluginDispatcher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void loadsThePluginDirectory();
    void choosesThePlugin_data();
    void choosesThePlugin();
    void routesDialogueResults_data();
    void routesDialogueResults();
    void dropsStaleAnswers_data();
    void dropsStaleAnswers();
    void dropsStaleTranslationWidget();
    void laterAnswers_data();
    void laterAnswers();
    void exitsCleanlyWhileAPluginWorks();

private:
    QObject *staged(const QString &file) const { return pluginRoot(m_root.stagedPlugin(file)); }

    // Read before initTestCase activates another root. It still leads to the staged files
    // afterwards, for the extra translation plugin and for the probe process.
    QString m_stagedRoot = TzPaths::root();
    TestRoot m_root;
    TestRoot m_choiceRoot;
    std::unique_ptr<MessageLog> m_log;
    // A copy taken right after the first load, so messages from the second dispatcher's load and
    // the clearing in cleanup do not affect the checks on it.
    MessageLog::Entries m_loadLog;
    // Borrowed from getInstance(); the test does not delete it.
    PluginDispatcher *m_dispatcher = nullptr;
    std::unique_ptr<PluginDispatcher> m_choiceDispatcher;
    QObject *m_echo = nullptr;
    // Read before the choice dispatcher loads a link to the echo file, since that load could raise
    // the counter again.
    int m_echoInitCalls = 0;
};

void TestPluginDispatcher::initTestCase()
{
    // Capturing starts before the first load, because the load messages are themselves checked.
    m_log = std::make_unique<MessageLog>();
    // A table next to this binary would win over the test's own.
    QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/command.json"));
    QVERIFY(m_root.linkAllPlugins());
    QVERIFY(m_root.writeCommandFile(kTable));
    m_root.activate();

    // The dispatcher makes these usable; nothing before it may have.
    QCOMPARE(QMetaType::type("IServicePlugin*"), int(QMetaType::UnknownType));
    QCOMPARE(QMetaType::type("IService*"), int(QMetaType::UnknownType));
    // Starting from 5 makes the 2 expected below the dispatcher's own doing and not the core count
    // of the machine.
    QThreadPool::globalInstance()->setMaxThreadCount(5);
    m_dispatcher = PluginDispatcher::getInstance();
    QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), 2);
    // Qt looks types up by these names when it queues a signal argument to another thread, so the
    // spelling matters.
    for (const char *type : { "Reply", "IService*", "IServicePlugin*" })
        QVERIFY2(QMetaType::type(type) != QMetaType::UnknownType, type);

    m_dispatcher->loadPlugins();
    m_loadLog = m_log->entries();
    m_echo = staged("libecho-plugin.so");
    QVERIFY(m_echo);
    m_echoInitCalls = m_echo->property("initCalls").toInt();

    // Two files serving "Echo": a copy (a plugin instance of its own) and a
    // link; "a-echo.so" sorts first only when case is ignored.
    QVERIFY(m_choiceRoot.copyPlugin("libecho-plugin.so", "a-echo.so"));
    QVERIFY(m_choiceRoot.linkPlugin("libecho-plugin.so", "B-echo.so"));
    QVERIFY(m_choiceRoot.linkPlugin("libgui-plugin.so", "c-gui.so"));
    // The choice root is active just while the second dispatcher loads; afterwards m_root is
    // active again for the tests. Built with its own constructor, this dispatcher keeps its
    // plugins apart from the shared one.
    m_choiceRoot.activate();
    m_choiceDispatcher = std::make_unique<PluginDispatcher>();
    m_choiceDispatcher->loadPlugins();
    m_root.activate();
}

void TestPluginDispatcher::cleanup()
{
    // The reader is a singleton, so a plugin id set by one row would steer the next row's choice.
    KovConfigurationLocalReader::getInstance()->clearPluginIds();
    m_echo->setProperty("autoDetect", true);
    // An echo service still working would be destroyed during the next test and spoil its count of
    // destroyed services.
    QTRY_COMPARE(m_echo->property("liveServices").toInt(), 0);
    // Cleared last, so messages written while waiting above go as well.
    m_log->clear();
}

void TestPluginDispatcher::loadsThePluginDirectory()
{
    const QString dir = m_root.pluginDir() + '/';
    QStringList loaded;
    // Each line holds the quoted full path. The first section() keeps what follows the directory,
    // the second cuts at the closing quote, so a path ending in /libecho-plugin.so" leaves
    // libecho-plugin.so.
    for (const QString &line : MessageLog::find(m_loadLog, QtInfoMsg, { "Successful to load plugin: " }))
        loaded << line.section(dir, 1).section('"', 0, 0);
    // The comparison includes the order, so this also checks that files are loaded by name, and
    // that the two rejected files below are not reported as loaded.
    QCOMPARE(loaded,
             QStringList({ "libalpha-intent-plugin.so", "libbeta-intent-plugin.so", "libecho-plugin.so",
                           "libgui-plugin.so", "liblater-plugin.so", "libnull-service-plugin.so" }));
    QCOMPARE(
        MessageLog::find(m_loadLog, QtInfoMsg, { "libecho-plugin.so", "support service:", "(\"Echo\")" }).size(), 1);

    // Only the suffix "so", compared with its case: the ".SO" plugin is not even tried.
    for (const MessageLog::Entry &entry : m_loadLog)
        QVERIFY2(!entry.second.contains("upper-suffix"), qPrintable(entry.second));
    // A file that is no plugin is reported as critical, while the other rejected file below gives
    // a warning. Each must be logged exactly once.
    QCOMPARE(MessageLog::find(m_loadLog, QtCriticalMsg,
                                 { "Failed to load plugin: ", "libnot-a-plugin.so", "Error message: " })
                 .size(),
             1);
    QCOMPARE(MessageLog::find(m_loadLog, QtWarningMsg,
                                 { "Failed to load plugin: ", dir + "libother-iid-plugin.so", "!!!" })
                 .size(),
             1);

    // getSupportService first, then init once; its failure (-3) is ignored.
    QCOMPARE(m_echoInitCalls, 1);
    QVERIFY(m_echo->property("servicesAskedBeforeInit").toInt() >= 1);
    // A plugin dropped because of its init result would leave this dispatch to the default answer
    // with code -20, so code 0 shows that it is still in use.
    Receiver receiver(m_dispatcher);
    m_dispatcher->dispatchNlpResult(nlp(R"("Echo")"));
    QTRY_COMPARE(receiver.count(), 1);
    QCOMPARE(receiver.at(0).code.toInt(), 0);
}

// An empty configured list means no stored choice. An empty winner means the lookup must return
// null and log the listed warning parts once.
void TestPluginDispatcher::choosesThePlugin_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("intent");
    QTest::addColumn<QStringList>("configured"); // service, intent, plugin id
    QTest::addColumn<QString>("winner"); // file in the choice root, or empty
    QTest::addColumn<QStringList>("warning");

    QTest::newRow("first by name, ignoring case") << "Echo"
                                                  << "SAY" << QStringList() << "a-echo.so" << QStringList();
    QTest::newRow("service case differs")
        << "echo"
        << "SAY" << QStringList() << "" << QStringList { "no plugin:", "found for service:", "\"echo\"" };
    // The plugin id is the file name, and a configured one beats the name order that gives
    // a-echo.so in the first row.
    QTest::newRow("configured id") << "Echo"
                                   << "SAY" << QStringList { "Echo", "SAY", "B-echo.so" } << "B-echo.so"
                                   << QStringList();
    // The choice is stored per service and intent: one made for SAY says nothing about ASK, which
    // falls back to the name order.
    QTest::newRow("configured for another intent")
        << "Echo"
        << "ASK" << QStringList { "Echo", "SAY", "B-echo.so" } << "a-echo.so" << QStringList();
    // A configured id is binding. c-gui.so could serve GuiWidget, but the lookup fails because the
    // configured file cannot. The next row shows the same for a file that was never loaded.
    QTest::newRow("configured plugin lacks the service")
        << "GuiWidget"
        << "" << QStringList { "GuiWidget", "", "a-echo.so" } << ""
        << QStringList { "plugin:", "\"a-echo.so\"", "not support service:", "\"GuiWidget\"" };
    QTest::newRow("configured plugin not loaded") << "Echo"
                                                  << "SAY" << QStringList { "Echo", "SAY", "gone.so" } << ""
                                                  << QStringList { "no plugin:", "\"gone.so\"", "found for service:" };
}

void TestPluginDispatcher::choosesThePlugin()
{
    QFETCH(QString, service);
    QFETCH(QString, intent);
    QFETCH(QStringList, configured);
    QFETCH(QString, winner);
    QFETCH(QStringList, warning);
    if (!configured.isEmpty())
        KovConfigurationLocalReader::getInstance()->setPluginId(configured.at(0), configured.at(1), configured.at(2));

    // Asks for the choice alone; no service is created and nothing is dispatched.
    IServicePlugin *found = m_choiceDispatcher->findServicePlugin(service, intent);
    if (winner.isEmpty()) {
        QVERIFY(!found);
        QCOMPARE(m_log->find(QtWarningMsg, warning).size(), 1);
        return;
    }
    // Comparing pointers tells the two echo files apart, because the copy has a root object of its
    // own.
    QCOMPARE(found, qobject_cast<IServicePlugin *>(pluginRoot(m_choiceRoot.pluginDir() + '/' + winner)));
    QCOMPARE(m_log->find(QtInfoMsg, { "pluginId:", '"' + winner + '"', " found for service:", " and intent:" }).size(),
             1);
}

void TestPluginDispatcher::routesDialogueResults_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("autoDetect");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ttsText");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("end");
    QTest::addColumn<bool>("beforeReturn"); // signalled before dispatch returns

    // One owner prefix is cut off, so "app.Echo" reaches the plugin for "Echo". The flag may be a
    // string, and its case does not matter.
    QTest::newRow("worker plugin, owner prefix, \"False\" stays open")
        << nlp(R"("app.Echo")", R"("False")", R"({"text":"hi"})") << true << 0 << "hi"
        << "worker" << 3 << false << false;
    QTest::newRow("\"FALSE\" stays open") << nlp(R"("Echo")", R"("FALSE")") << true << 0 << "Echo"
                                          << "worker" << 3 << false << false;
    // The result asks to stay open, but this code from the plugin ends the session anyway.
    QTest::newRow("code -21 ends") << nlp(R"("Echo")", "false", R"({"code":-21})") << true << -21 << "Echo"
                                   << "worker" << 3 << true << false;
    QTest::newRow("no flag ends") << nlp(R"("Echo")") << true << 0 << "Echo"
                                  << "worker" << 3 << true << false;
    // With auto-detection off the flag in the result is not used: false is sent, yet the reply
    // says true.
    QTest::newRow("no auto-detection: the service's value") << nlp(R"("Echo")", "false") << false << 0 << "Echo"
                                                            << "worker" << 3 << true << false;
    QTest::newRow("GUI-thread plugin") << nlp(R"("GuiWidget")", "false") << true << 0 << "card"
                                       << "gui" << 11 << false << true;
    // The failure still yields a reply, so a waiting user interface is not left hanging. It
    // arrives after dispatch has returned and ends the session despite the false in the result.
    QTest::newRow("createService fails: default reply") << nlp(R"("NullService")", "false") << true << -1 << ""
                                                        << "" << 0 << true << false;
    // Only a single prefix is understood. "a.b.Echo" matches no plugin, and the default answer
    // ends the session whatever the flag says.
    QTest::newRow("two dots: default answer")
        << nlp(R"("a.b.Echo")", "false") << true << -20 << kDefaultAnswer << kDefaultAnswer << 3 << true << true;
    QTest::newRow("case differs: default answer")
        << nlp(R"("echo")") << true << -20 << kDefaultAnswer << kDefaultAnswer << 3 << true << true;
    QTest::newRow("\".SO\" file not loaded")
        << nlp(R"("UpperSuffix")") << true << -20 << kDefaultAnswer << kDefaultAnswer << 3 << true << true;
    // Plain text is not taken for a service name, although a plugin called Echo exists.
    QTest::newRow("not JSON: local table") << "Echo" << true << 0 << ""
                                           << "" << 3 << true << true;
    // A service that is no string counts as empty. The table has an entry for the empty name, so
    // the answer text inside the result is used.
    QTest::newRow("numeric service: local table")
        << R"({"intent":{"service":5,"answer":{"text":"空"},"shouldEndSession":false}})" << true << 0 << "空"
        << "" << 3 << true << true;
    // Cutting the prefix from "Echo." leaves an empty name. It must reach the table's empty entry
    // and not the plugin named before the dot.
    QTest::newRow("empty service: local table, not the plugin")
        << R"({"intent":{"service":"Echo.","answer":{"text":"点"},"shouldEndSession":false}})" << true << 0 << "点"
        << "" << 3 << true << true;
    // The shown text comes from answer and the spoken one from voice_answer. They differ by one
    // character here, so mixing them up fails.
    QTest::newRow("cloud answer ends")
        << R"({"intent":{"service":"chat","answer":{"text":"你好"},"voice_answer":[{"type":"TTS","content":"您好"}],)"
           R"("shouldEndSession":false}})"
        << true << 0 << "你好"
        << "您好" << 3 << true << true;
    // The table's fixed sentence serves as shown and spoken text, and the false flag does not keep
    // the session open.
    QTest::newRow("fixed answer ends") << nlp(R"("music")", "false") << true << 0 << "不能放音乐"
                                       << "不能放音乐" << 3 << true << true;
}

void TestPluginDispatcher::routesDialogueResults()
{
    QFETCH(QString, result);
    QFETCH(bool, autoDetect);
    QFETCH(bool, beforeReturn);
    m_echo->setProperty("autoDetect", autoDetect);

    Receiver receiver(m_dispatcher);
    QVERIFY(m_dispatcher->dispatchNlpResult(result));
    // No events have run since the dispatch, so an answer queued from a worker cannot have arrived
    // yet. A count of 1 here means the reply was emitted inside the call.
    QCOMPARE(receiver.count(), beforeReturn ? 1 : 0);
    QTRY_COMPARE(receiver.count(), 1);
    QVERIFY(receiver.allOnGuiThread());

    const Reply reply = receiver.at(0);
    // Takes over the reply's widget, so it is deleted even when a check below fails and returns
    // early.
    std::unique_ptr<QWidget> widget(reply.widget);
    QTEST(reply.code.toInt(), "code");
    QTEST(reply.text.toString(), "text");
    QTEST(reply.ttsText.toString(), "ttsText");
    QTEST(reply.type, "type");
    QTEST(reply.shouldEndSession, "end");
    QCOMPARE(bool(widget), reply.type == REPLY_CARD);
}

// An empty then stands for resetCurrentService(). released counts destroyed echo services: 2 when
// both dispatches reach the echo plugin, 1 when the second is answered by the table.
void TestPluginDispatcher::dropsStaleAnswers_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<QStringList>("delivered");
    QTest::addColumn<int>("released");

    QTest::newRow("newer dispatch to a plugin")
        << nlp(R"("Echo")", "", R"({"text":"second"})") << QStringList { "second" } << 2;
    QTest::newRow("newer dispatch to the local table") << nlp(R"("music")") << QStringList { "不能放音乐" } << 1;
    QTest::newRow("history cleared") << "" << QStringList() << 1;
}

void TestPluginDispatcher::dropsStaleAnswers()
{
    QFETCH(QString, then);
    QFETCH(QStringList, delivered);
    QFETCH(int, released);
    // The counter runs on through all tests, so only the difference is meaningful.
    const int destroyedBefore = m_echo->property("destroyedServices").toInt();

    Receiver receiver(m_dispatcher);
    // The delay of 300 ms keeps the first answer pending while the next step replaces or clears
    // it.
    m_dispatcher->dispatchNlpResult(nlp(R"("Echo")", "", R"({"text":"first","delayMs":300})"));
    if (then.isEmpty())
        m_dispatcher->resetCurrentService();
    else
        m_dispatcher->dispatchNlpResult(then);

    QTRY_COMPARE(m_log->count(QtWarningMsg, "====ignore plugin response===="), 1);
    // Services may be released after the warning is logged, so the count below waits until none is
    // alive.
    QTRY_COMPARE(m_echo->property("liveServices").toInt(), 0);
    QTest::qWait(50); // nothing more may come
    QCOMPARE(m_echo->property("destroyedServices").toInt(), destroyedBefore + released);
    QCOMPARE(receiver.texts(), delivered);
}

// A translation still running its request when a newer one arrives: its
// widget is never handed out (it would float and stay) but goes with it.
void TestPluginDispatcher::dropsStaleTranslationWidget()
{
    // A separate root and dispatcher keep this plugin out of the shared one, whose list of loaded
    // files is checked exactly.
    TestRoot root;
    QVERIFY(QFile::link(m_stagedRoot + "/usr/lib/tessel-zirarududoz/window-test-plugins/libtrans-widget-plugin.so",
                        root.pluginDir() + "/libtrans-widget-plugin.so"));
    root.activate();
    PluginDispatcher dispatcher;
    dispatcher.loadPlugins();
    m_root.activate();

    // allWidgets() also returns hidden widgets and those without a parent, so a leftover that was
    // never shown is found too.
    const auto widgets = [] {
        int count = 0;
        for (QWidget *widget : QApplication::allWidgets())
            count += widget->objectName() == QLatin1String("trans-test-widget");
        return count;
    };
    Receiver receiver(&dispatcher);
    // Armed before the translation starts, because that dispatch runs an event loop while its
    // request is pending. The timer fires inside it, and the "music" dispatch is nested in the
    // older one.
    QTimer::singleShot(20, &dispatcher, [&] { dispatcher.dispatch("music", "", QString()); });
    dispatcher.dispatch("translation-local", "", R"({"lang":"en|cn","content":"slow"})");
    // Checked without waiting: by the time the outer dispatch returns, its answer is already
    // dropped and its widget gone. The one reply received is the one for "music".
    QCOMPARE(m_log->count(QtWarningMsg, "====ignore plugin response===="), 1);
    QCOMPARE(receiver.count(), 1);
    QVERIFY(!receiver.at(0).widget);
    QCOMPARE(widgets(), 0);
}

void TestPluginDispatcher::laterAnswers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("delivered, ends the session") << "delivered";
    QTest::newRow("handle cleared by a newer dispatch") << "cleared";
    QTest::newRow("handle copied before a newer dispatch") << "copied";
    QTest::newRow("handle copied before the request was cleared") << "reset";
}

void TestPluginDispatcher::laterAnswers()
{
    QFETCH(QString, mode);
    QObject *later = staged("liblater-plugin.so");
    QVERIFY(later);
    // Running totals of the plugin, compared as differences because earlier rows raise them too.
    const int sentBefore = later->property("sent").toInt();
    const int droppedBefore = later->property("dropped").toInt();
    Receiver receiver(m_dispatcher);

    if (mode == "delivered") {
        m_dispatcher->dispatchNlpResult(nlp(R"("Later")", "false", R"({"delayMs":50})"));
        // One dispatch gives two replies: "working" at once, which may leave the session open, and
        // the real answer about 50 ms later.
        QTRY_COMPARE(receiver.count(), 2);
        QCOMPARE(receiver.texts(), QStringList({ "working", "later answer" }));
        QVERIFY(!receiver.at(0).shouldEndSession);
        QVERIFY(receiver.at(1).shouldEndSession); // the plugin asked for false
        QVERIFY(receiver.allOnGuiThread());
        return;
    }

    // The 100 ms leave time for a newer dispatch before the plugin answers. The 10 ms let it
    // answer first, during the busy loop below.
    m_dispatcher->dispatchNlpResult(
        nlp(R"("Later")", "false", mode == "cleared" ? R"({"delayMs":100})" : R"({"delayMs":10})"));
    if (mode == "copied" || mode == "reset") {
        // The plugin takes the handle and answers while the GUI thread is busy.
        QElapsedTimer timer;
        timer.start();
        // Sleeping instead of running events is the point: the answer is sent, but its delivery
        // waits in the GUI thread's queue. The limit of 10 seconds stops a plugin that never
        // answers from hanging the test.
        while (later->property("sent").toInt() == sentBefore && timer.elapsed() < 10000)
            QThread::msleep(5);
        QCOMPARE(later->property("sent").toInt(), sentBefore + 1);
    }
    if (mode == "reset") {
        m_dispatcher->resetCurrentService();
        // Two replies are dropped, "working" and the later answer, since neither was delivered
        // before the request was cleared.
        QTRY_COMPARE(m_log->count(QtWarningMsg, "====ignore plugin response===="), 2);
        QTest::qWait(50);
        QCOMPARE(receiver.texts(), QStringList());
        return;
    }
    m_dispatcher->dispatchNlpResult(nlp(R"("Echo")", "", R"({"text":"now"})"));
    if (mode == "cleared")
        QTRY_COMPARE(later->property("dropped").toInt(), droppedBefore + 1);
    QTRY_COMPARE(receiver.count(), 1);
    // Gives a stale answer time to show up, which the exact list below would then reveal.
    QTest::qWait(50);
    QCOMPARE(receiver.texts(), QStringList { "now" });
    // "working" is stale in both cases; a copied handle's answer too.
    QCOMPARE(m_log->count(QtWarningMsg, "====ignore plugin response===="), mode == "copied" ? 2 : 1);
}

void TestPluginDispatcher::exitsCleanlyWhileAPluginWorks()
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child process gets the staged root, not the temporary one active in this process.
    env.insert("TESSEL_ZIR_ROOT", m_stagedRoot);
    probe.setProcessEnvironment(env);
    probe.start(HOST_PROBE, { "exit" });
    QVERIFY(probe.waitForFinished(30000));
    const QString errors = probe.readAllStandardError();
    // Sanitizers report on standard error, possibly without changing the exit code, so the text is
    // searched as well.
    QVERIFY2(!errors.contains("Sanitizer") && !errors.contains("runtime error"), qPrintable(errors));
    // Shows that the probe got as far as its dispatch; leaving early with code 0 would not pass.
    QCOMPARE(probe.readAllStandardOutput(), QByteArray("dispatched"));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
}

// Creates a QApplication, which the widget replies need.
QTEST_MAIN(TestPluginDispatcher)
#include "tst_plugindispatcher.moc"
