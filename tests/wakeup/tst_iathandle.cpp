/*
 * Drives an IatHandle against a scripted speech peer and compares its signals, its log lines and
 * the calls the peer recorded. Each test first gives the peer its script with configure(), then
 * starts a handle; where the start succeeds, audio sets the script going and iatEnd marks the
 * point from which results can be compared. Spies are connected before the audio so that no signal
 * is missed.
 */
#include "iathandle.h"
#include "speechpeer.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Carries the payload as one plain string, so a row can also send text that is no JSON, such as
// "{broken".
QJsonObject raw(const char *signal, const QString &text)
{
    return {{"signal", signal}, {"raw", text}};
}

// 100 ms blocks of a square wave at the given peak (0: silence).
QList<QByteArray> blocks(int count, qint16 peak)
{
    // 3200 bytes are 1600 samples of 16 bits, which is 100 ms at the 16000 Hz that dictation()
    // expects in the parameters.
    QByteArray block(3200, '\0');
    for (int i = 0; i < 1600; ++i) {
        // The sign changes every 20 samples: 0 to 19 are -peak, 20 to 39 +peak, a 400 Hz wave at
        // 16000 Hz.
        const qint16 sample = (i / 20) % 2 ? peak : qint16(-peak);
        // Low byte first, whatever the byte order of the host.
        block[2 * i] = char(sample & 0xff);
        block[2 * i + 1] = char((sample >> 8) & 0xff);
    }
    return QVector<QByteArray>(count, block).toList();
}

// Feeds one block of audio, which makes the peer play its scripted events.
void speak(IatHandle &handle)
{
    handle.putAudio(QByteArray(640, '\x01'));
}

} // namespace

class TestIatHandle : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dictation();
    void words_data();
    void words();
    void errors_data();
    void errors();
    void refused_data();
    void refused();
    void listening_data();
    void listening();

private:
    QScopedPointer<SpeechPeer> m_peer;
};

void TestIatHandle::init()
{
    // Qt Test runs this before each data row as well, so the call counts in a test belong to that
    // row's peer alone.
    m_peer.reset(new SpeechPeer);
    QVERIFY(m_peer->start());
}

void TestIatHandle::cleanup()
{
    // Runs after a failed row too, so the old peer is gone before the next init() makes another.
    m_peer.reset();
}

// The fixed parameters, the audio with finish false, the end, and the
// session freed when the handle goes.
void TestIatHandle::dictation()
{
    QVERIFY(m_peer->configure({{"events", QJsonArray {QJsonObject {{"signal", "end"}, {"delayMs", 50}}}}}));
    {
        IatHandle handle;
        QSignalSpy ended(&handle, &IatHandle::iatEnd);
        QVERIFY(handle.start());
        speak(handle);
        QVERIFY(ended.wait());

        const QJsonArray starts = m_peer->calls("startIat");
        QCOMPARE(starts.size(), 1);
        const QJsonObject expected {{"sub", "iat"},         {"domain", "iat"},       {"language", "zh_cn"},
                                    {"accent", "mandarin"}, {"sample_rate", "16000"}, {"vad_eos", "600"},
                                    {"vad_bos", "2000"},    {"result_type", "json"}, {"result_encoding", "utf8"}};
        // Whole objects are compared: a missing, additional or changed parameter fails. Numbers
        // are expected as strings, "16000" and not 16000, which the empty nonString list below
        // confirms.
        QCOMPARE(starts.at(0).toObject().value("params").toObject(), expected);
        QCOMPARE(starts.at(0).toObject().value("nonString").toArray(), QJsonArray());
        const QJsonObject audio = m_peer->calls("putAudio").at(0).toObject();
        QCOMPARE(audio.value("bytes").toInt(), 640);
        QCOMPARE(audio.value("finish").toBool(), false);
        QCOMPARE(audio.value("started").toBool(), true);
        QCOMPARE(audio.value("whole").toBool(), true);
        QCOMPARE(m_peer->calls("freeSession").size(), 0);
    }
    // Polled, since the peer may record the call only after the handle's destructor has returned.
    QTRY_COMPARE(m_peer->calls("freeSession").size(), 1);
    QCOMPARE(m_peer->calls("freeSession").at(0).toObject().value("freed").toInt(), 1);
}

// The rows share one rule: words gather over the results and go out as a single notifyText when a
// valid final result arrives.
void TestIatHandle::words_data()
{
    QTest::addColumn<QJsonArray>("events");
    QTest::addColumn<QStringList>("texts"); // every notifyText, in order

    using W = QList<QStringList>;
    // Each inner list of W is one word slot with its candidates. Here three results, only the last
    // of them final, give one text.
    QTest::newRow("results joined without separators")
        << QJsonArray {SpeechPeer::result(W {{"打开"}, {"浏览"}}, false), SpeechPeer::result(W {{"器"}}, false),
                       SpeechPeer::result(W {{"吧"}}, true)}
        << QStringList {"打开浏览器吧"};
    QTest::newRow("every candidate of a slot is taken")
        << QJsonArray {SpeechPeer::result(W {{"a", "b"}, {"c"}}, true)} << QStringList {"abc"};
    QTest::newRow("empty final result keeps earlier words")
        << QJsonArray {SpeechPeer::result(W {{"你好"}}, false), SpeechPeer::result(W {}, true)} << QStringList {"你好"};
    QTest::newRow("only result final and empty") << QJsonArray {SpeechPeer::result(W {}, true)} << QStringList {""};
    // The words are never sent, even though the end follows. The empty list means no signal at
    // all, unlike the row above, which expects one signal with an empty text.
    QTest::newRow("no final result, no text") << QJsonArray {SpeechPeer::result(W {{"x"}}, false)} << QStringList();
    // Three of the four bad events say finish true, yet none may send a text; otherwise an empty
    // string would stand before the last one.
    QTest::newRow("invalid results are skipped")
        << QJsonArray {raw("result", "not json"), raw("result", R"({"finish":true})"),
                       QJsonObject {{"signal", "result"}, {"text", "no json inside"}, {"finish", true}},
                       QJsonObject {{"signal", "result"}, {"text", R"({"ws":{}})"}, {"finish", true}},
                       SpeechPeer::result(W {{"好"}}, true)}
        << QStringList {"好"};
}

void TestIatHandle::words()
{
    QFETCH(QJsonArray, events);
    QFETCH(QStringList, texts);

    // The end comes last in the script, so once iatEnd is seen the list of texts is complete and a
    // missing one can be told from a late one.
    events.append(QJsonObject {{"signal", "end"}});
    QVERIFY(m_peer->configure({{"events", events}}));
    IatHandle handle;
    QSignalSpy notified(&handle, &IatHandle::notifyText);
    QSignalSpy ended(&handle, &IatHandle::iatEnd);
    QVERIFY(handle.start());
    speak(handle);
    QVERIFY(ended.wait());
    QStringList received;
    for (const QList<QVariant> &signal : notified)
        received.append(signal.at(0).toString());
    QCOMPARE(received, texts);
}

// A code other than 0 is both signalled and logged, a missing code counts as 0, and a payload that
// does not parse gives neither signal nor critical line.
void TestIatHandle::errors_data()
{
    QTest::addColumn<QJsonObject>("event");
    QTest::addColumn<QVariantList>("codes"); // iatError codes
    QTest::addColumn<bool>("logged");        // a critical line

    QTest::newRow("error code") << QJsonObject {{"signal", "error"}, {"errCode", 10118}, {"errInfo", "no speech"}}
                                << QVariantList {10118} << true;
    QTest::newRow("error code 0 reported, not logged")
        << QJsonObject {{"signal", "error"}, {"errCode", 0}, {"errInfo", "ok"}} << QVariantList {0} << false;
    QTest::newRow("error without code") << QJsonObject {{"signal", "error"}, {"errInfo", "?"}} << QVariantList {0} << false;
    QTest::newRow("error text no JSON") << raw("error", "{broken") << QVariantList() << false;
}

void TestIatHandle::errors()
{
    QFETCH(QJsonObject, event);
    QFETCH(QVariantList, codes);
    QFETCH(bool, logged);

    // The end after the error gives even the row without an iatError something to wait for.
    QVERIFY(m_peer->configure({{"events", QJsonArray {event, QJsonObject {{"signal", "end"}}}}}));
    IatHandle handle;
    QSignalSpy failed(&handle, &IatHandle::iatError);
    QSignalSpy ended(&handle, &IatHandle::iatEnd);
    QVERIFY(handle.start());
    // Created after start(), so that only messages from playing the events are counted.
    MessageLog log;
    speak(handle);
    QVERIFY(ended.wait());
    QVariantList received;
    for (const QList<QVariant> &signal : failed)
        received.append(signal.at(0));
    QCOMPARE(received, codes);
    QCOMPARE(log.messages(QtCriticalMsg).size(), logged ? 1 : 0);
    if (logged)
        QVERIFY(log.messages(QtCriticalMsg).at(0).startsWith("IatHandle:{"));
}

// startCalled tells the two stages apart: when no session is created, startIat must not be called;
// the other rows get a session and fail on the start itself.
void TestIatHandle::refused_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<bool>("startCalled");
    QTest::addColumn<QString>("line");

    QTest::newRow("session refused") << QJsonObject {{"createCode", 7}} << false << "wakeup createSession failed";
    QTest::newRow("session call fails") << QJsonObject {{"createError", "com.sarnova.ruvovozir.Error.Busy"}} << false
                                        << "wakeup createSession failed";
    QTest::newRow("status not 0") << QJsonObject {{"startStatus", 3}} << true << "start IatHandle failed!";
    QTest::newRow("reply no JSON") << QJsonObject {{"startReply", "started"}} << true << "start json error!";
    QTest::newRow("startIat fails") << QJsonObject {{"startError", "com.sarnova.ruvovozir.Error.Busy"}} << true
                                    << "start json error!";
}

void TestIatHandle::refused()
{
    QFETCH(QJsonObject, script);
    QFETCH(bool, startCalled);
    QFETCH(QString, line);

    QVERIFY(m_peer->configure(script));
    // Stands before the handle because the expected line is written during start().
    MessageLog log;
    {
        IatHandle handle;
        QVERIFY(!handle.start());
    }
    QCOMPARE(m_peer->calls("startIat").size(), startCalled ? 1 : 0);
    // The list is searched for a whole message equal to line, not for a part of one.
    QVERIFY2(log.all().contains(line), qPrintable(log.all().join('\n')));
    // One freeSession is expected in every row, the refused sessions included.
    QTRY_COMPARE(m_peer->calls("freeSession").size(), 1);
}

// The daemon's listening stand-in (scripts/run): it ends on the quiet after
// speech or on the time-out without any, and gives the speaker's note
// without the wake phrase only where it heard speech.
void TestIatHandle::listening_data()
{
    QTest::addColumn<QList<QByteArray>>("audio");
    QTest::addColumn<QString>("note"); // null: none written
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("speechMs");

    // 800 ms of tone, then 600 ms of silence, as long as the vad_eos value that dictation()
    // expects.
    const QList<QByteArray> speech = blocks(8, 3000) + blocks(6, 0);
    QTest::newRow("request after the phrase") << speech << "你好小岚 今天天气" << "今天天气" << 800;
    QTest::newRow("note without the phrase") << speech << "打开浏览器" << "打开浏览器" << 800;
    // The punctuation after the phrase goes with it, leaving an empty text.
    QTest::newRow("the phrase alone") << speech << "你好小岚，" << "" << 800;
    QTest::newRow("no note") << speech << QString() << "" << 800;
    // 20 blocks make 2000 ms, equal to the expected vad_bos. A note is there, but without speech
    // it must not be used.
    QTest::newRow("quiet until the time-out") << blocks(20, 0) << "你好小岚 今天天气" << "" << 0;
    QTest::newRow("below the level is quiet") << blocks(20, 20) << "你好小岚 今天天气" << "" << 0;
    // The single loud block is still counted as 100 ms, but is too short to bring out the note.
    QTest::newRow("a click is no speech") << blocks(1, 3000) + blocks(6, 0) << "你好小岚 今天天气" << "" << 100;
}

void TestIatHandle::listening()
{
    QFETCH(QList<QByteArray>, audio);
    QFETCH(QString, note);
    QFETCH(QString, text);
    QFETCH(int, speechMs);

    QTemporaryDir dir;
    const QString said = dir.filePath(QStringLiteral("said"));
    // Tests for null, not empty: a null note leaves the file out, while its path is still given to
    // the peer.
    if (!note.isNull()) {
        QFile file(said);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The line break is in none of the expected texts, so it has to be dropped on the way.
        file.write(note.toUtf8() + '\n');
    }
    QVERIFY(m_peer->configure({{"listen", QJsonObject {{"heardFile", said}}}}));
    IatHandle handle;
    QSignalSpy notified(&handle, &IatHandle::notifyText);
    QSignalSpy ended(&handle, &IatHandle::iatEnd);
    QVERIFY(handle.start());
    // The blocks go out without pauses, so the times checked below measure the audio, 100 ms a
    // block, and not the clock.
    for (const QByteArray &block : audio)
        handle.putAudio(block);
    QVERIFY(ended.wait());
    // One text arrives in every row; where nothing usable was heard it is empty.
    QCOMPARE(notified.size(), 1);
    QCOMPARE(notified.at(0).at(0).toString(), text);
    const QJsonArray heard = m_peer->calls("heard");
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard.at(0).toObject().value("speechMs").toInt(), speechMs);
    // Ended by what it heard: the last block ends it, none is left over.
    QCOMPARE(heard.at(0).toObject().value("audioMs").toInt(), audio.size() * 100);
}

QTEST_GUILESS_MAIN(TestIatHandle)
#include "tst_iathandle.moc"
