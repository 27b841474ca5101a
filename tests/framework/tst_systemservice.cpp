/*
 * Drives SystemService with cloud result texts and checks both its return value and the reply
 * record it leaves behind. Two stub intents registered in Factory stand for the outcomes: one
 * echoes its slots, the other refuses with -24 after attaching a widget. The table-driven test
 * builds a new service per row, so a default record can't be left over from an earlier row. The
 * widget tests follow one label through globals that RejectIntent fills, once on the GUI thread
 * and once from a worker.
 */
#include <QLabel>
#include <QPointer>
#include <QtTest>

#include <atomic>
#include <thread>

#include "dynamicregisterintentfactory.h"
#include "systemservice.h"

namespace {

// Answers with the slot "text" and the code given in the slot "code".
class AnswerIntent : public QObject, public IReplyableIntent
{
public:
    static const char *intentName() { return "ANSWER"; }
    explicit AnswerIntent(QObject *parent) : QObject(parent) {}
    int action(const CloudIntent &intent) override
    {
        QString text, code;
        intent.getSlotValueByName(QStringLiteral("text"), text);
        intent.getSlotValueByName(QStringLiteral("code"), code);
        // toInt() gives 0 for text that isn't a number, so a numeric slot is needed to report a
        // failure: "-7" becomes -7 in the record and in the handleReply() call.
        m_reply = Reply(code.toInt(), text, REPLY_CARD);
        // Differs from the true that the failing rows expect, so a passing row shows that the
        // intent's own record came through.
        m_reply.shouldEndSession = false;
        return handleReply(code.toInt(), intent);
    }
};

// QPointer turns null when the label is destroyed, which is how the tests notice the deletion.
QPointer<QLabel> g_droppedWidget;
// Atomic because the thread that destroys the label writes it while the test thread polls it.
std::atomic<QThread *> g_droppedWidgetDestroyedOn{nullptr};

// Rejects the phrasing after it has built a widget.
class RejectIntent : public QObject, public IReplyableIntent
{
public:
    static const char *intentName() { return "REJECT"; }
    explicit RejectIntent(QObject *parent) : QObject(parent) {}
    // On the GUI thread the lambda runs in place, as a blocking queued call to the own thread
    // would deadlock. From a worker the call waits for the GUI thread, so g_droppedWidget is set
    // before it is read below.
    int action(const CloudIntent &intent) override
    {
        // Widgets are made on the GUI thread, also for a service on a worker.
        QMetaObject::invokeMethod(
            qApp,
            [] {
                g_droppedWidget = new QLabel(QStringLiteral("never shown"));
                // Without a context object the lambda runs directly in the thread that emits
                // destroyed(), so currentThread() is the deleting thread.
                QObject::connect(g_droppedWidget.data(), &QObject::destroyed,
                                 [] { g_droppedWidgetDestroyedOn = QThread::currentThread(); });
            },
            QThread::currentThread() == qApp->thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
        // Code 0 and "no" differ from the -24 and the phrase text the test expects, so a record
        // passed on unchanged would fail it.
        m_reply = Reply(0, QStringLiteral("no"), REPLY_CARD);
        m_reply.widget = g_droppedWidget;
        return handleReply(-24, intent);
    }
};

class Factory : public DynamicRegisterIntentFactory
{
public:
    Factory()
    {
        registerIntent<AnswerIntent>();
        registerIntent<RejectIntent>();
    }
};

// The semantic text goes in unquoted, so callers can pass an array, an object or any other JSON
// value.
QString result(const QString &semantic)
{
    return QStringLiteral(R"({"intent":{"service":"Test","shouldEndSession":false,"semantic":%1}})").arg(semantic);
}

} // namespace

class TestSystemService : public QObject
{
    Q_OBJECT
private slots:
    void service_data();
    void service();
    void rejectedPhraseDropsWidget();
    void rejectedPhraseOnWorkerDropsWidgetOnGuiThread();
    void names();

private:
    Factory m_factory;
};

void TestSystemService::service_data()
{
    // "ret" is what service() returns and "code" is what the reply record holds; the two can
    // differ. Values in the rows below must follow this column order.
    QTest::addColumn<bool>("withFactory");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("ret");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("shouldEnd");

    const QString answer = result(R"([{"intent":"ANSWER","slots":[{"name":"text","value":"好"},{"name":"code","value":"0"}]}])");
    const QString unsupported = QString::fromUtf8(SystemService::kUnsupportedIntentText);
    const QString phrase = QString::fromUtf8(SystemService::kUnsupportedPhraseText);

    QTest::newRow("intent record") << true << answer << 0 << 0 << "好" << 11 << false;
    // The call itself succeeds with 0, and the intent's -7 shows only in the record.
    QTest::newRow("intent's own failure code")
        << true << result(R"([{"intent":"ANSWER","slots":[{"name":"text","value":"bad"},{"name":"code","value":"-7"}]}])")
        << 0 << -7 << "bad" << 11 << false;
    // Returns -20 but leaves the default record: code -1, no text, type 0, session ending.
    QTest::newRow("no factory") << false << answer << -20 << -1 << "" << 0 << true;
    // The first entry decides: NOPE is unknown, so the result is -21 although ANSWER follows.
    QTest::newRow("unregistered intent, later one registered")
        << true << result(R"([{"intent":"NOPE","slots":[]},{"intent":"ANSWER","slots":[]}])") << -21 << -21 << unsupported << 3 << true;
    QTest::newRow("rejected phrase") << true << result(R"([{"intent":"REJECT","slots":[]}])") << -24 << -24 << phrase << 3 << true;
    QTest::newRow("empty semantic array") << true << result("[]") << -21 << -21 << unsupported << 3 << true;
    // From here on the input is malformed at ever deeper levels; each row expects -100 and the
    // untouched default record.
    QTest::newRow("not json") << true << "not json" << -100 << -1 << "" << 0 << true;
    QTest::newRow("no intent object") << true << R"({"rc":0})" << -100 << -1 << "" << 0 << true;
    QTest::newRow("intent not object") << true << R"({"intent":"x"})" << -100 << -1 << "" << 0 << true;
    QTest::newRow("empty intent") << true << R"({"intent":{}})" << -100 << -1 << "" << 0 << true;
    QTest::newRow("no semantic") << true << R"({"intent":{"service":"Test"}})" << -100 << -1 << "" << 0 << true;
    QTest::newRow("semantic not array") << true << result(R"({"intent":"ANSWER"})") << -100 << -1 << "" << 0 << true;
    QTest::newRow("bad slot") << true << result(R"([{"intent":"ANSWER","slots":[{"value":1}]}])") << -100 << -1 << "" << 0 << true;
}

void TestSystemService::service()
{
    QFETCH(bool, withFactory);
    QFETCH(QString, data);
    QFETCH(int, ret);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(bool, shouldEnd);

    SystemService service(QStringLiteral("Test"), withFactory ? &m_factory : nullptr, SERVICE_PRIORITY_SYSTEM);
    QCOMPARE(service.service(data), ret);
    const Reply &reply = service.getServiceReply();
    QCOMPARE(reply.code.toInt(), code);
    QCOMPARE(reply.text.toString(), text);
    QCOMPARE(reply.ttsText.toString(), text);
    QCOMPARE(reply.type, type);
    QCOMPARE(reply.shouldEndSession, shouldEnd);
    // A widget may accompany a successful call only.
    QVERIFY(!reply.widget || ret == 0);
}

void TestSystemService::rejectedPhraseDropsWidget()
{
    SystemService service(QStringLiteral("Test"), &m_factory, SERVICE_PRIORITY_SYSTEM);
    QCOMPARE(service.service(result(R"([{"intent":"REJECT","slots":[]}])")), -24);
    QVERIFY(!service.getServiceReply().widget);
    // The macro keeps processing events while it waits, so a deferred deletion is seen too.
    QTRY_VERIFY(g_droppedWidget.isNull()); // deleted, not leaked
}

// As the host runs it: on a worker thread. The widget goes on the thread it
// lives on, the GUI thread.
void TestSystemService::rejectedPhraseOnWorkerDropsWidgetOnGuiThread()
{
    SystemService service(QStringLiteral("Test"), &m_factory, SERVICE_PRIORITY_SYSTEM);
    // An earlier test may have stored a thread here already, which would satisfy the wait below
    // too soon.
    g_droppedWidgetDestroyedOn = nullptr;
    // 1 means the worker hasn't finished; the expected result is -24.
    std::atomic<int> ret{1};
    // The worker blocks until the GUI thread has built the label, so joining at once would
    // deadlock. It uses locals by reference and must be joined before they go.
    std::thread worker([&] { ret = service.service(result(R"([{"intent":"REJECT","slots":[]}])")); });
    QTRY_VERIFY(ret.load() != 1); // the GUI thread's loop runs meanwhile
    worker.join();
    QCOMPARE(ret.load(), -24);
    QVERIFY(!service.getServiceReply().widget);
    QTRY_VERIFY(g_droppedWidgetDestroyedOn.load());
    QCOMPARE(g_droppedWidgetDestroyedOn.load(), qApp->thread());
}

void TestSystemService::names()
{
    SystemService service(QStringLiteral("OSControl"), &m_factory, SERVICE_PRIORITY_SYSTEM);
    QCOMPARE(service.serviceName(), QStringLiteral("OSControl"));
    QCOMPARE(service.servicePriority(), 10);
    QVERIFY(service.canHandle(QStringLiteral("OSControl")));
    // Service names are matched case-sensitively.
    QVERIFY(!service.canHandle(QStringLiteral("oscontrol")));
    // A service never asked answers the default record.
    QCOMPARE(service.getServiceReply().code.toInt(), -1);
    QCOMPARE(service.getServiceReply().type, 0);
}

// The label needs an application object with GUI support, which this macro creates before running
// the slots.
QTEST_MAIN(TestSystemService)
#include "tst_systemservice.moc"
