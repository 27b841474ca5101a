// The assistant page's microphone test against the speech-service peer (its
// "aqc" and dictation sessions), the network-manager peer and the session's
// sound server, whose pipe source is the default microphone. Run once more
// without a sound server ("noDevice"): no microphone to record from.
#include "aqcwrapper.h"
#include "assistantsettingwidget.h"
#include "audiorecorder.h"
#include "controlpeers.h"
#include "messagelog.h"
#include "soundserver.h"
#include "speechpeer.h"
#include "vbuttons.h"
#include "voiceanimationwidget.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace ControlPeers;

namespace {
// 16000 samples of 2 bytes each. The usual feed of a quarter second is therefore 8000 bytes.
constexpr int kSecond = 32000; // bytes of one second of 16 kHz mono s16le

// A tone of the given length, never silent.
QByteArray tone(int bytes)
{
    QVector<qint16> samples(bytes / 2);
    // A square wave: the sign flips every 16 samples, and the level steps through seven values
    // from 4000 to 4600. Sample 0 is 4000; sample 17 falls in the negative half with 17 % 7 = 3,
    // so it is -4300.
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = qint16((i % 32 < 16 ? 1 : -1) * (4000 + (i % 7) * 100));
    return pcm16(samples);
}

// Adds up the payload sizes the peer logged, so that a check does not depend on how the audio was
// cut into calls. An entry without "bytes" adds 0.
qint64 total(const QJsonArray &calls)
{
    qint64 bytes = 0;
    for (const QJsonValue &call : calls)
        bytes += call.toObject().value("bytes").toInt();
    return bytes;
}

// Reduces the peer's call log to session openings and closings, in order, as lines such as
// "createSession ovd-control-center aqc", so that a test can compare the order of sessions
// exactly.
QStringList sessionCalls(const QJsonArray &calls)
{
    QStringList lines;
    for (const QJsonValue &value : calls) {
        const QJsonObject call = value.toObject();
        const QString member = call.value("member").toString();
        if (member == "createSession" || member == "freeSession")
            lines << member + ' ' + call.value("appId").toString() + ' ' + call.value("ability").toString();
    }
    return lines;
}

// Takes the first button not marked "released" that would show together with the page. Null when
// none qualifies, which startTest() turns into false.
VCommandLinkButton *testButton(AssistantSettingWidget *page)
{
    for (auto *button : page->findChildren<VCommandLinkButton *>())
        if (!button->property("released").toBool() && button->isVisibleTo(page))
            return button;
    return nullptr;
}
} // namespace

// A typical case scripts the peer with configure(), clicks through startTest(), feeds a tone into
// the source and then reads the page's state and the peer's call log. The peers live for the whole
// run, the page for one case.
class TestMicTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void offline();
    void refusedSession_data();
    void refusedSession();
    void verdict_data();
    void verdict();
    void tenSecondsToBoth();
    void animationClick();
    void restartClearsTranscript();
    void destroyedMidTest();
    void noDevice();

private:
    bool startTest();
    void feed(int bytes);

    // Members are destroyed in reverse order, so a page still alive goes before the peers it talks
    // to.
    SpeechPeer m_speech;
    std::unique_ptr<PeerProcess> m_network;
    std::unique_ptr<AssistantSettingWidget> m_page;
};

void TestMicTest::initTestCase()
{
    // State 70 is the one the online cases run with; offline() switches to 20.
    m_network.reset(new PeerProcess(PeerProcess::peerPath("tz_peer_networkmanager"), {"--state", "70"}));
    QVERIFY(m_network->start("org.freedesktop.NetworkManager", PeerProcess::SystemBus));
    QVERIFY(m_speech.start());
}

void TestMicTest::init()
{
    QVERIFY(setNetworkState(70));
    // Script and log are reset before the page exists, so that the log holds just what this case
    // causes. configure() replaces the whole script: restartClearsTranscript() relies on its
    // second script dropping the first one's events.
    QVERIFY(m_speech.configure({}));
    m_speech.clearCalls();
    m_page.reset(new AssistantSettingWidget);
    m_page->show();
}

void TestMicTest::cleanup()
{
    // The recorder is one shared instance that outlives the page. Waiting until it has stopped
    // keeps one case's recording from running into the next.
    m_page.reset();
    QTRY_VERIFY(!AudioRecorder::getInstance()->isRecording());
}

bool TestMicTest::startTest()
{
    VCommandLinkButton *button = testButton(m_page.get());
    if (!button)
        return false;
    // click() runs the page's handler before it returns, which is why the cases check the state
    // right after startTest() without waiting.
    button->click();
    return true;
}

void TestMicTest::feed(int bytes)
{
    // A failed QVERIFY here returns from feed() only. The calling case goes on, though it is
    // marked as failed.
    QVERIFY(writeToSource(tone(bytes)));
}

void TestMicTest::offline()
{
    // The state changes after init() has built the page, so a value read while the page was built
    // must not decide the click.
    QVERIFY(setNetworkState(20));
    QVERIFY(startTest());
    QCOMPARE(m_page->voiceTestState(), AssistantSettingWidget::VoiceTestEnd);
    QCOMPARE(m_page->resultText(), QString("Network unavailable"));
    QCOMPARE(m_speech.calls().size(), 0);
}

void TestMicTest::refusedSession_data()
{
    // Three ways for createSession to fail, with one outcome. The first row refuses the "aqc"
    // session alone, yet dictation must not start either.
    QTest::addColumn<QJsonObject>("script");
    QTest::newRow("refused") << QJsonObject {{"createCodes", QJsonObject {{"aqc", 10}}}};
    QTest::newRow("error answer") << QJsonObject {{"createError", "com.sarnova.ruvovozir.Error.Busy"}};
    // No proper answer is no session either: nothing is recorded.
    QTest::newRow("malformed answer") << QJsonObject {{"createMalformed", true}};
}

void TestMicTest::refusedSession()
{
    QFETCH(QJsonObject, script);
    QVERIFY(m_speech.configure(script));
    QVERIFY(startTest());
    QCOMPARE(m_page->voiceTestState(), AssistantSettingWidget::VoiceTestEnd);
    QCOMPARE(m_page->resultText(), QString("Service exception"));
    QVERIFY(!AudioRecorder::getInstance()->isRecording());
    QVERIFY(!m_page->aqcWrapper()->isTesting());
    QCOMPARE(m_speech.calls("startAqc").size(), 0);
    QCOMPARE(m_speech.calls("startIat").size(), 0);
}

void TestMicTest::verdict_data()
{
    // The message depends on the code and on whether dictation heard words. Code 1000 is a good
    // result with words, but asks for more volume without them; 1003 asks for more volume with
    // words and reports no sound without.
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("words");
    QTest::addColumn<QString>("message");
    QTest::newRow("1000, words") << "{\"code\":\"1000\"}" << true << "It sounds good";
    QTest::newRow("1000, none") << "{\"code\":\"1000\"}" << false << "Turn up the input volume and try again";
    QTest::newRow("1003, words") << "1003" << true << "Turn up the input volume and try again";
    QTest::newRow("1003, none") << "1003" << false << "No sound recorded";
    // 1008 wins over 1004, which alone would ask to turn the volume down, as the row with the
    // longer number shows.
    QTest::newRow("1004 and 1008") << "1004;1008" << true << "Too many noises";
    QTest::newRow("1005") << "1005" << true << "Turn up the input volume and try again";
    // Codes are found anywhere in the text: 210045 contains 1004 from its second digit on.
    QTest::newRow("inside a longer number") << "code 210045" << true << "Turn down the input volume and try again";
    QTest::newRow("no code, words") << "done" << true << "";
    QTest::newRow("no code, none") << "done" << false << "Turn up the input volume and try again";
}

void TestMicTest::verdict()
{
    QFETCH(QString, verdict);
    QFETCH(bool, words);
    QJsonObject script {{"aqcVerdict", verdict}};
    if (words)
        script.insert("events", QJsonArray {SpeechPeer::result({{QString::fromUtf8("你好")}, {QString::fromUtf8("小岚")}}, false)});
    QVERIFY(m_speech.configure(script));
    QVERIFY(startTest());
    QCOMPARE(m_page->voiceTestState(), AssistantSettingWidget::VoiceTesting);
    feed(kSecond / 4);
    // The test must have had its effect before stop(): the transcript is waited for if words are
    // scripted, otherwise the check must have been given all 8000 bytes.
    if (words)
        QTRY_COMPARE(m_page->transcriptText(), QString::fromUtf8("你好小岚"));
    else
        QTRY_VERIFY(total(m_speech.calls("aqc.putAudio")) >= kSecond / 4);
    // The recording ends (as its time limit would end it); the verdict follows.
    m_page->aqcWrapper()->stop();
    QTRY_COMPARE(m_page->voiceTestState(), AssistantSettingWidget::VoiceTestEnd);
    // QTEST compares with the current row's "message" column.
    QTEST(m_page->resultText(), "message");
    QCOMPARE(m_page->transcriptText(), words ? QString::fromUtf8("你好小岚") : QString());
}

void TestMicTest::tenSecondsToBoth()
{
    // The verdict comes as soon as the check has all ten seconds: the test
    // ends at once, before its time limit.
    QVERIFY(m_speech.configure({{"aqcVerdict", "1008"}, {"aqcNotifyAfterBytes", 10 * kSecond}}));
    QVERIFY(startTest());
    QCOMPARE(m_page->aqcWrapper()->testDuration(), 10000);
    QVERIFY(m_page->aqcWrapper()->isTesting());
    // Only the verdict may end it here: on a loaded machine ten seconds of
    // audio can take longer than ten seconds to come through.
    m_page->aqcWrapper()->setTestDuration(600000);
    // A second at a time, each heard before the next: a burst of ten would
    // overrun the sound server's record buffer while the page is slow to read.
    for (qint64 fed = kSecond; fed <= 10 * kSecond; fed += kSecond) {
        feed(kSecond);
        // The running sum is 32000, then 64000, up to 320000. Comparing for equality at each step
        // also catches audio sent twice.
        QTRY_COMPARE_WITH_TIMEOUT(total(m_speech.calls("aqc.putAudio")), fed, 20000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_page->voiceTestState(), AssistantSettingWidget::VoiceTestEnd, 20000);
    QVERIFY(!m_page->aqcWrapper()->isTesting());
    QVERIFY(!AudioRecorder::getInstance()->isRecording());
    QCOMPARE(m_page->resultText(), QString("Too many noises"));
    // Summed again after the end, to show that the check got nothing more. Dictation gets its
    // audio through separate calls, so its sum is waited for.
    QCOMPARE(total(m_speech.calls("aqc.putAudio")), qint64(10 * kSecond));
    QTRY_COMPARE(total(m_speech.calls("putAudio")), qint64(10 * kSecond));
    const QJsonObject start = m_speech.calls("startIat").at(0).toObject();
    QCOMPARE(start.value("params").toObject().value("language").toString(), QString("zh_cn"));
    QCOMPARE(start.value("params").toObject().value("accent").toString(), QString("mandarin"));
    QVERIFY(!m_speech.calls("stopAqc").isEmpty());
    QVERIFY(!m_speech.calls("stopIat").isEmpty());
}

void TestMicTest::animationClick()
{
    // The verdict is held back so that it arrives after the click has already ended the test.
    QVERIFY(m_speech.configure({{"aqcVerdict", "1000"}, {"aqcDelayMs", 100}}));
    QVERIFY(startTest());
    feed(kSecond / 4);
    QTRY_VERIFY(total(m_speech.calls("aqc.putAudio")) > 0);
    QSignalSpy verdicts(m_page->aqcWrapper(), &AqcWrapper::signalAqcResult);
    auto *animation = m_page->findChild<VoiceAnimationWidget *>();
    QVERIFY(animation && animation->isPainting());
    QTest::mouseClick(animation, Qt::LeftButton);
    QCOMPARE(m_page->voiceTestState(), AssistantSettingWidget::VoiceTestInit);
    QVERIFY(!AudioRecorder::getInstance()->isRecording());
    QTRY_VERIFY(!m_speech.calls("stopAqc").isEmpty());
    // Read without waiting: the stop of dictation must be logged by the time stopAqc is.
    QVERIFY(!m_speech.calls("stopIat").isEmpty());
    // The daemon's later verdict reaches the test object but not the page.
    QTRY_COMPARE(verdicts.count(), 1);
    // Lets deliveries still queued for the page run; otherwise an unchanged state would prove
    // nothing.
    QCoreApplication::processEvents();
    QCOMPARE(m_page->voiceTestState(), AssistantSettingWidget::VoiceTestInit);
    QCOMPARE(m_page->resultText(), QString());
}

void TestMicTest::restartClearsTranscript()
{
    QVERIFY(m_speech.configure({{"aqcVerdict", "1000"}, {"events", QJsonArray {SpeechPeer::result({{"first"}}, false)}}}));
    QVERIFY(startTest());
    feed(kSecond / 4);
    QTRY_COMPARE(m_page->transcriptText(), QString("first"));
    m_page->aqcWrapper()->stop();
    QTRY_COMPARE(m_page->voiceTestState(), AssistantSettingWidget::VoiceTestEnd);

    // No events this time, so text in the transcript could only be left over from the first test.
    QVERIFY(m_speech.configure({{"aqcVerdict", "1003"}}));
    QVERIFY(startTest());
    QCOMPARE(m_page->voiceTestState(), AssistantSettingWidget::VoiceTesting);
    QCOMPARE(m_page->transcriptText(), QString());
    feed(kSecond / 4);
    // The log was not cleared between the tests, so it has to reach 8000 + 8000 = 16000 bytes,
    // which is kSecond / 2.
    QTRY_VERIFY(total(m_speech.calls("aqc.putAudio")) >= kSecond / 2);
    m_page->aqcWrapper()->stop();
    QTRY_COMPARE(m_page->voiceTestState(), AssistantSettingWidget::VoiceTestEnd);
    QCOMPARE(m_page->transcriptText(), QString());
    // 1003 gives this message when there are no words, so the first test's words must not count
    // for the second verdict.
    QCOMPARE(m_page->resultText(), QString("No sound recorded"));
    // Each test's quality-check session is freed before the next one opens.
    QCOMPARE(sessionCalls(m_speech.calls()),
             (QStringList {"createSession ovd-control-center aqc", "createSession ovd-control-center iat",
                           "freeSession ovd-control-center iat", "freeSession ovd-control-center aqc",
                           "createSession ovd-control-center aqc", "createSession ovd-control-center iat",
                           "freeSession ovd-control-center iat"}));
}

void TestMicTest::destroyedMidTest()
{
    QVERIFY(m_speech.configure({{"aqcVerdict", "1000"}}));
    QVERIFY(startTest());
    feed(kSecond / 4);
    QTRY_VERIFY(total(m_speech.calls("aqc.putAudio")) > 0);
    // The recorder must have stopped by the time the destructor returns, so that is checked at
    // once, while the peer's log is waited for.
    m_page.reset();
    QVERIFY(!AudioRecorder::getInstance()->isRecording());
    QTRY_COMPARE(m_speech.calls("stopAqc").size(), 1);
    QTRY_VERIFY(sessionCalls(m_speech.calls()).contains("freeSession ovd-control-center aqc"));
    QVERIFY(sessionCalls(m_speech.calls()).contains("freeSession ovd-control-center iat"));
}

void TestMicTest::noDevice()
{
    // QtTest takes function names as arguments, so "noDevice" both selects this case and marks the
    // special session. A full run skips it.
    if (!QCoreApplication::arguments().contains("noDevice"))
        QSKIP("run in a session without a sound server");
    MessageLog log;
    QVERIFY(startTest());
    QCOMPARE(m_page->voiceTestState(), AssistantSettingWidget::VoiceTestEnd);
    QCOMPARE(m_page->resultText(), QString("Service exception"));
    QVERIFY(!m_page->aqcWrapper()->isTesting());
    QVERIFY(log.containsText("recorder has no input device"));
    QCOMPARE(m_speech.calls("startIat").size(), 0);
    // The "aqc" session was opened before the missing device ended the test, so it has to be freed
    // again.
    QTRY_VERIFY(sessionCalls(m_speech.calls()).contains("freeSession ovd-control-center aqc"));
}

// The argument "noDevice" (a test function's name) runs only that case.
QTEST_MAIN(TestMicTest)

#include "tst_mictest.moc"
