/*
 * Drives a NaxoControler through typed and spoken turns on a scripted engine and checks its state,
 * its signals, the calls the engine receives and the end reports found in the log. One host and
 * one message log serve the whole run; init() resets both, so a case can count from zero. A case
 * usually starts a turn, lets the engine send results from its own thread and polls until the
 * controller's signals have been handled. Qt Test runs the slots in declaration order, which
 * matters because the last case destroys the engine.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "audiorecorder.h"
#include "controllerhost.h"
#include "hosttestsupport.h"
#include "kovsessionsyncagent.h"
#include "messagelog.h"
#include "soundserver.h"


namespace {

// These texts are compared exactly with what the controller shows, so a change of wording there
// has to be made here too.
const QString kNoNetwork = QStringLiteral("抱歉，我现在还连接不上网络，请稍后再试。");
const QString kMicrophone = QStringLiteral("很抱歉，录音设备异常，请检查设备。");
const QString kEngineError = QStringLiteral("抱歉，系统繁忙，请稍后再试。");
constexpr quint32 kOffline = 20;

// A semantic result for the echo plugin; echo steers its answer.
QString echoResult(const QString &echo)
{
    // The argument is inserted unquoted and must therefore be a complete JSON value, such as
    // {"text":"slow","delayMs":400}.
    return QStringLiteral(R"({"intent":{"service":"Echo","semantic":[{"intent":"SAY"}]},"echo":%1})").arg(echo);
}

// One recognition result as the engine sends it ("text" holds the result object).
QString iatResult(int sn, const QString &pgs, const QString &word, bool last, const QString &range = QString())
{
    // With 3, "rpl", "浏览器", false and "[2,2]" this gives sn 3, ls false, the word, and a trailing
    // "rg":[2,2]; without a range the rg key is absent. The four strings go into one arg() call,
    // so a percent sign in the word is not taken for a placeholder.
    QString result = QStringLiteral(R"({"sn":%1,"pgs":"%2","ls":%3,"ws":[{"cw":[{"w":"%4"}]}]%5})")
                         .arg(sn)
                         .arg(pgs, last ? "true" : "false", word,
                              range.isEmpty() ? QString() : QStringLiteral(R"(,"rg":%1)").arg(range));
    return QStringLiteral(R"({"text":%1})").arg(result);
}

bool endsWith(const QStringList &list, const QStringList &tail)
{
    // The size check comes first because a longer tail would give mid() a negative position.
    return list.size() >= tail.size() && list.mid(list.size() - tail.size()) == tail;
}

QByteArray tone(int samples)
{
    QVector<qint16> pcm(samples);
    // A square wave with a period of 32 samples, 16 high and 16 low. Its amplitude of 12000 is
    // about 0.37 of the 16-bit full scale, above the 0.3 that spokenTurn() looks for.
    for (int i = 0; i < samples; ++i)
        pcm[i] = (i % 32 < 16) ? 12000 : -12000;
    return pcm16(pcm);
}

} // namespace

class TestNaxoControler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void typedTurn();
    void dispatchThreshold_data();
    void dispatchThreshold();
    void spokenTurn();
    void refusedWakeup();
    void listeningTimeout();
    void listeningTimeoutIsTenSeconds();
    void fixedAnswers_data();
    void fixedAnswers();
    void spokenPiece_data();
    void spokenPiece();
    void synthesisReachesThePlayer();
    void clearHistoryDropsSlowAnswer();
    // Last: the engine is gone after it.
    void shutdownEndsTheTurnAndTheEngine();

private:
    // End reports made since the case began, once every report thread has
    // ended: "true" or "false" each.
    QStringList endReports() const;

    // Created before the host and released after it, so it is in place while the host is built and
    // torn down.
    std::unique_ptr<MessageLog> m_log;
    std::unique_ptr<ControllerHost> m_host;
};

void TestNaxoControler::initTestCase()
{
    m_log.reset(new MessageLog);
    m_host.reset(new ControllerHost);
    // A failure here makes Qt Test skip the cases, so none runs against a half-built host.
    QVERIFY(m_host->isReady());
    // The engine is prepared once, before any turn.
    QCOMPARE(m_host->engine()->calls(), QStringList { "createAgent" });
}

void TestNaxoControler::init()
{
    m_host->reset();
    // The last case's end report, made by the reset, goes out on a thread of
    // its own: it must not be counted in this case.
    QVERIFY(QTest::qWaitFor([] { return KovSessionSyncAgent::runningReports() == 0; }, 10000));
    m_log->clear();
}

void TestNaxoControler::cleanupTestCase()
{
    m_host.reset();
    m_log.reset();
}

// Reports are listed in log order. If threads are still running after ten seconds, it warns and
// returns what has been logged so far, leaving the comparison in the caller to fail.
QStringList TestNaxoControler::endReports() const
{
    // The reports go out on threads of their own.
    if (!QTest::qWaitFor([] { return KovSessionSyncAgent::runningReports() == 0; }, 10000))
        qWarning() << "end reports still running";
    QStringList reports;
    for (const QString &line : m_log->find(QtDebugMsg, { "kovend request:" }))
        reports.append(line.contains("&success=true&") ? "true" : "false");
    return reports;
}

void TestNaxoControler::typedTurn()
{
    NaxoControler *c = m_host->controller();
    ScriptEngine *engine = m_host->engine();
    // Set before start(), because the engine gives this answer by itself when the typed text
    // reaches it; other cases call sendNlpResult() instead.
    engine->setTextAnswer(echoResult(R"({"text":"已打开"})"));

    QVERIFY(c->start("打开浏览器"));
    QVERIFY(c->isRunning());
    QCOMPARE(c->currentMode(), NaxoControler::MODE_TEXT);
    QVERIFY(engine->calls().contains("nlpPaser(打开浏览器)"));

    QTRY_COMPARE(m_host->replies().size(), 1);
    QCOMPARE(m_host->replies().at(0).text.toString(), QStringLiteral("已打开"));
    // The echo plugin answers on a dispatch worker; the session ends by default.
    QCOMPARE(m_host->replies().at(0).ttsText.toString(), QStringLiteral("worker"));
    QVERIFY(c->lastShouldEndSession());
    QTRY_COMPARE(endReports(), QStringList { "true" });
    QVERIFY(m_log->find(QtDebugMsg, { "kovend request:", R"("skill":"Echo","intent":"SAY")" }).size() == 1);
    // The answer leaves the turn open until it is stopped.
    QVERIFY(c->isRunning());
    // The answered turn is still open, so a new typed start is refused until stop().
    QVERIFY(!c->start("再来"));

    // Signals came from the engine's own thread and were handled on the GUI thread.
    QVERIFY(!engine->emitThreads().isEmpty());
    QVERIFY(!engine->emitThreads().contains(qApp->thread()));
    QVERIFY(m_host->allOnGuiThread());

    QVERIFY(c->stop());
    QVERIFY(!c->isRunning());
    // With no turn left, a second stop() returns false and adds no report. The two reports below
    // come from the answer and from the first stop().
    QVERIFY(!c->stop());
    QCOMPARE(endReports(), (QStringList { "true", "true" }));
    QVERIFY(endsWith(engine->calls(), { "cancelTts", "sleep" }));
}

void TestNaxoControler::dispatchThreshold_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("dispatched");

    // Both rows hold the same JSON. One space after the first colon turns 29 characters into 30,
    // so length alone decides whether the result is dispatched.
    const QString result = R"({"intent":{"service":"Echo"}})";
    QTest::newRow("29 characters") << result << false;
    QTest::newRow("30 characters") << R"({"intent": {"service":"Echo"}})" << true;
}

void TestNaxoControler::dispatchThreshold()
{
    QFETCH(QString, result);
    QFETCH(bool, dispatched);
    // Checks the rows themselves: an edited result of another length would no longer sit on the
    // threshold.
    QCOMPARE(result.length(), dispatched ? 30 : 29);

    NaxoControler *c = m_host->controller();
    QVERIFY(c->start("你好"));
    m_host->engine()->sendNlpResult(result);
    // The end report is made for the short result as well; being too short prevents the dispatch,
    // not the report.
    QTRY_COMPARE(endReports(), QStringList { "true" });
    if (dispatched) {
        QTRY_COMPARE(m_host->replies().size(), 1);
        QCOMPARE(m_host->replies().at(0).text.toString(), QStringLiteral("Echo"));
    } else {
        // Nothing signals that a result was dropped, so the case allows time for a wrong reply to
        // appear before checking that there is none.
        QTest::qWait(300);
        QVERIFY(m_host->replies().isEmpty());
    }
    QVERIFY(c->isRunning());
}

void TestNaxoControler::spokenTurn()
{
    NaxoControler *c = m_host->controller();
    ScriptEngine *engine = m_host->engine();
    // The first recognition result has to arrive within these 600 ms, while the 900 ms wait
    // further down has to outlast them.
    c->setListeningTimeout(600);
    QSignalSpy levels(c, &NaxoControler::audioLevel);

    QVERIFY(c->start(""));
    QCOMPARE(c->currentMode(), NaxoControler::MODE_AUDIO);
    QCOMPARE(engine->calls(), QStringList { "wakeup" });
    QCOMPARE(m_host->states(), QVector<int> { NaxoControler::ST_RECORD_START });
    QVERIFY(AudioRecorder::getInstance()->isRecording());
    // A second spoken start during the turn changes nothing.
    QVERIFY(!c->start(""));
    QCOMPARE(engine->calls(), QStringList { "wakeup" });

    // What the microphone hears reaches the engine, with its level.
    QVERIFY(writeToSource(tone(16000)));
    QTRY_VERIFY(engine->audio().size() >= 16000);
    bool heard = false;
    // One loud level is enough, since blocks recorded before or after the tone may be silent.
    for (const QList<QVariant> &level : qAsConst(levels))
        heard = heard || level.at(0).toDouble() > 0.3;
    QVERIFY(heard);

    // Growing results show as one assembled question; the first one stops the time-out.
    engine->sendIatResult(iatResult(1, "apd", "打开", false));
    engine->sendIatResult(iatResult(2, "apd", "浏览", false));
    // Result 2 has made the question 打开浏览. Result 3 replaces the range 2 to 2, so 浏览 gives way to
    // 浏览器 while 打开 from result 1 stays.
    engine->sendIatResult(iatResult(3, "rpl", "浏览器", false, "[2,2]"));
    QTRY_COMPARE(m_host->questions(), (QStringList { "打开", "打开浏览", "打开浏览器" }));

    engine->sendEos();
    QTRY_COMPARE(m_host->eosCount(), 1);
    // The end of speech stops the recorder but not the turn, which still waits for its answer.
    QVERIFY(!AudioRecorder::getInstance()->isRecording());
    QCOMPARE(m_host->states(), (QVector<int> { NaxoControler::ST_RECORD_START, NaxoControler::ST_RECORD_STOP }));

    // Longer than the 600 ms time-out, so a timer that had survived the first result would have
    // fired by now.
    QTest::qWait(900);
    QVERIFY(!m_host->states().contains(NaxoControler::ST_RECORD_TIMEOUT));
    QVERIFY(c->isRunning());

    engine->sendNlpResult(echoResult(R"({"text":"好的"})"));
    QTRY_COMPARE(m_host->replies().size(), 1);
    QVERIFY(c->stop());
    QVERIFY(endsWith(engine->calls(), { "cancelTts", "sleep" }));
    QVERIFY(m_host->allOnGuiThread());
}

void TestNaxoControler::refusedWakeup()
{
    m_host->engine()->setWakeupResult(-1);
    QVERIFY(!m_host->controller()->start(""));
    QVERIFY(!m_host->controller()->isRunning());
    // The engine is put back to sleep even though its wakeup failed. The user is shown no message;
    // the refusal leaves a single warning in the log.
    QCOMPARE(m_host->engine()->calls(), (QStringList { "wakeup", "sleep" }));
    QVERIFY(!AudioRecorder::getInstance()->isRecording());
    QVERIFY(m_host->messages().isEmpty());
    QCOMPARE(m_log->find(QtWarningMsg, { "startProcessAudio", "failed!" }).size(), 1);
}

void TestNaxoControler::listeningTimeout()
{
    NaxoControler *c = m_host->controller();
    c->setListeningTimeout(300);

    // Twice: each turn gets a fresh time-out, and the fired one is gone.
    for (int turn = 0; turn < 2; ++turn) {
        // The log is cleared for each turn, so its counts start again, whereas the host's states
        // pile up. That is why the time-outs are compared with turn + 1 and the order is read from
        // the last three states.
        m_log->clear();
        QVERIFY(c->start(""));
        QTRY_COMPARE(m_host->states().count(NaxoControler::ST_RECORD_TIMEOUT), turn + 1);
        QCOMPARE(m_host->states().mid(m_host->states().size() - 3),
                 (QVector<int> { NaxoControler::ST_RECORD_START, NaxoControler::ST_RECORD_STOP,
                                 NaxoControler::ST_RECORD_TIMEOUT }));
        QVERIFY(!c->isRunning());
        QVERIFY(!AudioRecorder::getInstance()->isRecording());
        QCOMPARE(m_log->count(QtCriticalMsg, "naxo recorder timeout"), 1);
        QTRY_COMPARE(endReports(), QStringList { "true" });
        // Polled, because the fired timer may not be gone until the event loop has run again.
        QTRY_VERIFY(c->findChildren<QTimer *>().isEmpty());
    }
}

void TestNaxoControler::listeningTimeoutIsTenSeconds()
{
    // No time-out is set here: reset() has restored kListeningTimeoutMs, and that default is what
    // gets measured.
    NaxoControler *c = m_host->controller();
    QElapsedTimer sinceRecording;
    QElapsedTimer sinceStart;
    qint64 timedOutAfter = -1;
    const QMetaObject::Connection connection = connect(c, &NaxoControler::stateChanged, this, [&](int state) {
        if (state == NaxoControler::ST_RECORD_START)
            sinceRecording.start();
        else if (state == NaxoControler::ST_RECORD_TIMEOUT)
            timedOutAfter = sinceRecording.elapsed();
    });

    sinceStart.start();
    QVERIFY(c->start(""));
    // The prompt tone plays before recording begins; the time-out counts from there.
    QVERIFY(sinceRecording.isValid());
    QTRY_VERIFY_WITH_TIMEOUT(timedOutAfter >= 0, 15000);
    // The handler refers to local variables of this case, while the controller lives on and
    // changes state in later cases.
    disconnect(connection);
    QVERIFY2(timedOutAfter >= 10000, qPrintable(QString::number(timedOutAfter)));
    QVERIFY2(timedOutAfter < 12000, qPrintable(QString::number(timedOutAfter)));
    QVERIFY(!c->isRunning());
}

enum Scenario { NoNetwork, NoNetworkForSpeech, MicrophoneFailure, EngineError, NetworkLostWhilePending };
// QFETCH and addColumn need the enum as a metatype.
Q_DECLARE_METATYPE(Scenario)

void TestNaxoControler::fixedAnswers_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QString>("answer");
    // "spoken" tells whether the answer itself is sent to synthesis, "busyAfter" whether the turn
    // is still open afterwards, and "reports" which end reports the scenario makes.
    QTest::addColumn<bool>("spoken");
    QTest::addColumn<bool>("busyAfter");
    QTest::addColumn<QStringList>("reports");

    QTest::newRow("no network at start") << NoNetwork << kNoNetwork << false << false << QStringList();
    QTest::newRow("no network to speak") << NoNetworkForSpeech << kNoNetwork << false << false << QStringList();
    QTest::newRow("microphone failure") << MicrophoneFailure << kMicrophone << true << false << QStringList();
    // One end report for the failed turn, the failure.
    QTest::newRow("engine error") << EngineError << kEngineError << false << false << QStringList { "false" };
    QTest::newRow("network lost while a result is pending")
        << NetworkLostWhilePending << kNoNetwork << false << true << QStringList();
}

void TestNaxoControler::fixedAnswers()
{
    QFETCH(Scenario, scenario);
    QFETCH(QString, answer);
    QFETCH(bool, spoken);
    QFETCH(bool, busyAfter);
    QFETCH(QStringList, reports);

    NaxoControler *c = m_host->controller();
    ScriptEngine *engine = m_host->engine();
    AudioRecorder *recorder = AudioRecorder::getInstance();
    switch (scenario) {
    case NoNetwork:
        QVERIFY(m_host->setNetworkState(kOffline));
        // Typed and spoken starts are both refused before the engine is called, and each shows the
        // answer, hence two. The next reset() brings the network back.
        QVERIFY(!c->start("你好"));
        QVERIFY(!c->start(""));
        QCOMPARE(m_host->answers().size(), 2);
        QVERIFY(engine->calls().isEmpty());
        break;
    case NoNetworkForSpeech:
        QVERIFY(m_host->setNetworkState(kOffline));
        c->processTTS("你好");
        break;
    case MicrophoneFailure:
        // Someone else records: the controller's start of the recorder fails.
        QVERIFY(recorder->start());
        QVERIFY(!c->start(""));
        recorder->stop();
        QCOMPARE(m_host->states(), QVector<int>());
        break;
    case EngineError:
        QVERIFY(c->start("你好"));
        engine->sendError(-1, "connection refused");
        QTRY_VERIFY(!m_host->answers().isEmpty());
        QCOMPARE(m_log->find(QtCriticalMsg, { "NAXO error code = -1, msg = connection refused" }).size(), 1);
        QVERIFY(endsWith(engine->calls(), { "cancelTts", "sleep" }));
        break;
    case NetworkLostWhilePending:
        QVERIFY(c->start(""));
        // Losing the network shows the answer but leaves the turn open and the recorder running,
        // so this row expects busyAfter to be true.
        QVERIFY(m_host->setNetworkState(kOffline));
        QVERIFY(recorder->isRecording());
        break;
    }

    QTRY_VERIFY(!m_host->answers().isEmpty());
    QCOMPARE(m_host->answers().last(), answer);
    QCOMPARE(engine->calls().contains("startTTS(" + answer + ")"), spoken);
    QCOMPARE(c->isRunning(), busyAfter);
    // Gives a surplus report time to start; endReports() waits just for threads that are already
    // running.
    QTest::qWait(100);
    QCOMPARE(endReports(), reports);
    QVERIFY(m_host->allOnGuiThread());
}

void TestNaxoControler::spokenPiece_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("spoken");

    // Positions count from 0. A long text is cut after the first sentence mark at 160 to 223, or
    // after 224 characters if there is none there. This text, at 223, stays whole.
    QTest::newRow("223 characters whole") << QString(223, 'a') << 223;
    // The mark at index 170 is spoken with its sentence, which makes 171 characters.
    QTest::newRow("300 with 。 at 170") << QString(170, 'a') + "。" + QString(129, 'b') << 171;
    // The marks sit at 100 and 230, on either side of the window, so the cut falls at 224.
    QTest::newRow("300, marks only outside 160..223")
        << QString(100, 'a') + "!" + QString(129, 'b') + "?" + QString(69, 'c') << 224;
    // Marks at 165 and 176 both lie in the window. The earlier one wins, giving 166 characters.
    QTest::newRow("first of several marks, ASCII") << QString(165, 'a') + "." + QString(10, 'b') + "！"
                                                           + QString(123, 'c')
                                                    << 166;
    QTest::newRow("mark at 159 is outside") << QString(159, 'a') + "。" + QString(140, 'b') << 224;
    // 80 pairs are 160 UTF-16 units: the mark is unit 160, inside the window.
    QTest::newRow("a surrogate pair counts two")
        << QString::fromUtf8("😀").repeated(80) + "。" + QString(139, 'b') << 161;
}

void TestNaxoControler::spokenPiece()
{
    QFETCH(QString, text);
    QFETCH(int, spoken);

    const QVector<QString> pieces = NaxoControler::splitTtsText(text);
    QCOMPARE(pieces.first().length(), spoken);
    QStringList joined;
    for (const QString &piece : pieces)
        joined << piece;
    // Joined again, the pieces must give the text back unchanged: nothing lost, repeated or
    // trimmed at a cut.
    QCOMPARE(joined.join(QString()), text);

    m_host->controller()->processTTS(text);
    // The exact list shows that just the first piece is requested at this point, and that speaking
    // needs no turn to be started.
    QCOMPARE(m_host->engine()->calls(), QStringList { "startTTS(" + text.left(spoken) + ")" });
}

void TestNaxoControler::synthesisReachesThePlayer()
{
    // Listening begins before anything is synthesised, so the start of the sound cannot be missed.
    // An empty text must not reach the engine at all.
    SinkMonitor sink;
    QVERIFY(sink.start());
    m_host->controller()->processTTS(QString());
    QVERIFY(m_host->engine()->calls().isEmpty());

    m_host->controller()->processTTS("你好");
    m_host->engine()->sendTtsResult(tone(8000), false);
    m_host->engine()->sendTtsResult(tone(8000), true);
    QTRY_VERIFY_WITH_TIMEOUT(!isSilent(sink.data()), 5000);
    m_host->controller()->stopTTS();
    QVERIFY(m_host->engine()->calls().endsWith("cancelTts"));
}

void TestNaxoControler::clearHistoryDropsSlowAnswer()
{
    NaxoControler *c = m_host->controller();
    QVERIFY(c->start("慢一点"));
    m_host->engine()->sendNlpResult(echoResult(R"({"text":"slow","delayMs":400})"));
    // Waits until the controller has received the result, so that the history is cleared while the
    // plugin is still busy with its 400 ms delay.
    QTRY_COMPARE(m_log->count(QtInfoMsg, "recv NAXO NLP result len:"), 1);

    c->clearHistory();
    QVERIFY(endsWith(m_host->engine()->calls(), { "sleep", "clearhistory" }));
    // The warning proves that the late answer did arrive and was discarded. Without it, an empty
    // reply list could just mean that the check came too early.
    QTRY_COMPARE(m_log->count(QtWarningMsg, "====ignore plugin response===="), 1);
    QTest::qWait(100);
    QVERIFY(m_host->replies().isEmpty());
}

void TestNaxoControler::shutdownEndsTheTurnAndTheEngine()
{
    NaxoControler *c = m_host->controller();
    // QPointer turns null when its object is destroyed, which shows that shutdown() deletes the
    // engine. The host's plain pointer does not, so no case that resets the host may follow this
    // one.
    QPointer<ScriptEngine> engine = m_host->engine();
    QVERIFY(c->start(""));
    QVERIFY(AudioRecorder::getInstance()->isRecording());

    c->shutdown();
    QVERIFY(engine.isNull());
    QVERIFY(!c->isRunning());
    QVERIFY(!AudioRecorder::getInstance()->isRecording());
    // What the window or the bus may still ask is refused or does nothing.
    QVERIFY(!c->start("打开浏览器"));
    QVERIFY(!c->start(""));
    c->stopTTS();
    c->clearHistory();
    QVERIFY(!c->stop());
    // A repeated shutdown has to cope with the engine already being gone.
    c->shutdown();
}

QTEST_MAIN(TestNaxoControler)
#include "tst_naxocontroler.moc"
