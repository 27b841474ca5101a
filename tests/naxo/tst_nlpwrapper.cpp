/*
 * Checks that a NlpWrapper hands calls to the engine it was given, hands that engine's signals on,
 * and builds a NAXOWapperWebapi when it gets no engine. NotingEngine returns a different number
 * from each method that has a result, so a call sent to the wrong method shows both in its list
 * and in the result. Signals take the opposite way: they are emitted on the engine from a second
 * thread and caught on the wrapper.
 */
#include "messagelog.h"
#include "naxowapperwebapi.h"
#include "nlpwrapper.h"

#include <QPointer>
#include <QTest>

#include <thread>

namespace {

// A back-end that notes each call with its argument and answers with a
// value of its own, so that forwarding shows in both directions.
class NotingEngine : public NlpInterface
{
    Q_OBJECT
public:
    QStringList calls;

public slots:
    int createAgent() override { return note("createAgent", QString(), 11); }
    int destoryAgent(QString reason) override { return note("destoryAgent", reason, 12); }
    // Only the value under the key "k" is noted, so the test's map {"k": "v"} gives the entry
    // "wakeup(v)".
    int wakeup(QVariantMap param) override { return note("wakeup", param.value("k").toString(), 13); }
    int sleep() override { return note("sleep", QString(), 14); }
    void clearhistory() override { note("clearhistory", QString(), 0); }
    int appendAudio(QByteArray data) override { return note("appendAudio", QString::fromLatin1(data), 15); }
    int nlpPaser(QString text) override { return note("nlpPaser", text, 16); }
    int startTTS(QString text) override { return note("startTTS", text, 17); }
    void cancelTts() override { note("cancelTts", QString(), 0); }

private:
    int note(const QString &name, const QString &argument, int result)
    {
        // A call without an argument passes a null string, which leaves empty brackets, as in
        // "sleep()".
        calls << name + "(" + argument + ")";
        return result;
    }
};

} // namespace

class TestNlpWrapper : public QObject
{
    Q_OBJECT
private slots:
    void emptyAddressBuildsTheWebApiClient()
    {
        // Made before the selector, so that it already exists while the selector's constructor
        // picks its back-end.
        MessageLog log;
        NlpWrapper selector;
        QVERIFY(qobject_cast<NAXOWapperWebapi *>(selector.engine()));
        QVERIFY(!log.containsText("USE PRIVATE CLOUDE"));
    }

    void callsAreForwardedUnchanged()
    {
        auto *engine = new NotingEngine;
        // A QPointer turns null when its object is deleted, so it can still be asked after the
        // block, when the plain pointer dangles.
        QPointer<NotingEngine> alive(engine);
        {
            NlpWrapper selector(engine);
            QCOMPARE(selector.createAgent(), 11);
            QCOMPARE(selector.destoryAgent("why"), 12);
            QCOMPARE(selector.wakeup({{"k", "v"}}), 13);
            QCOMPARE(selector.sleep(), 14);
            selector.clearhistory();
            QCOMPARE(selector.appendAudio("pcm"), 15);
            QCOMPARE(selector.nlpPaser("text"), 16);
            QCOMPARE(selector.startTTS("speech"), 17);
            selector.cancelTts();
            // Must stay inside the block: the engine and its list are gone once the selector is
            // destroyed.
            QCOMPARE(engine->calls, (QStringList{"createAgent()", "destoryAgent(why)", "wakeup(v)", "sleep()",
                                                 "clearhistory()", "appendAudio(pcm)", "nlpPaser(text)",
                                                 "startTTS(speech)", "cancelTts()"}));
        }
        QVERIFY(alive.isNull()); // the selector owns its back-end
    }

    // Raised synchronously, on the thread the back-end raised its own.
    void signalsAreForwardedOnTheRaisingThread()
    {
        auto *engine = new NotingEngine;
        NlpWrapper selector(engine);
        QStringList seen;
        QList<std::thread::id> threads;
        // The connections below name no context object, so these lambdas run on the emitting
        // thread. The lists need no lock, because the test reads them only after join().
        const auto note = [&](const QString &what) {
            seen << what;
            threads << std::this_thread::get_id();
        };
        connect(&selector, &NlpInterface::onNAXOIatResult, [&](QString r) { note("iat " + r); });
        connect(&selector, &NlpInterface::onNAXONlpResult, [&](QString r) { note("nlp " + r); });
        connect(&selector, &NlpInterface::onNAXOTTSResult,
                [&](QByteArray a, bool last) { note(QStringLiteral("tts %1 %2").arg(QString::fromLatin1(a)).arg(last)); });
        connect(&selector, &NlpInterface::onNAXOError,
                [&](long code, QString info) { note(QStringLiteral("error %1 %2").arg(code).arg(info)); });
        connect(&selector, &NlpInterface::onNAXOEos, [&] { note("eos"); });
        connect(&selector, &NlpInterface::notifyAutoFreeSession,
                [&](QString ability, QString appid) { note("free " + ability + " " + appid); });
        std::thread raiser([engine] {
            emit engine->onNAXOIatResult("a");
            emit engine->onNAXONlpResult("b");
            emit engine->onNAXOTTSResult("c", true);
            emit engine->onNAXOError(-7, "d");
            emit engine->onNAXOEos();
            emit engine->notifyAutoFreeSession("nlp", "e");
        });
        // Read before join(), since a joined thread object only returns the empty id.
        const std::thread::id raiserId = raiser.get_id();
        raiser.join();
        // No event loop runs in this test, so a signal that was queued for the main thread would
        // be absent from this list. The bool true is formatted as 1.
        QCOMPARE(seen, (QStringList{"iat a", "nlp b", "tts c 1", "error -7 d", "eos", "free nlp e"}));
        for (const std::thread::id &id : threads)
            QVERIFY(id == raiserId);
    }
};

QTEST_GUILESS_MAIN(TestNlpWrapper)
#include "tst_nlpwrapper.moc"
