/*
 * Feeds known PCM into a sound server source and checks what the recorder emits: the bytes, their
 * levels, the order of both, and the start and stop signals. A peer process holding the audio
 * daemon's D-Bus name is started before the first test and kept until the last, and one test uses
 * it to move the default source. The recorder is a singleton shared by the tests, so each test is
 * followed by a stop and a flush of deferred deletes. The level arithmetic is also checked alone
 * on handmade chunks, with no recording involved.
 */
#include "audioformat.h"
#include "audioinputdevice.h"
#include "audiolevel.h"
#include "audioplayerstream.h"
#include "audiorecorder.h"
#include "peerprocess.h"
#include "soundserver.h"

#include <QDBusInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>
#include <cmath>

namespace {

// 100 ms of a square wave between -peak and +peak, or holding the single
// sample `lone` among small ones.
QByteArray burst(int peak, int lone = 0)
{
    // At 16000 Hz mono, 1600 samples are the 100 ms, and 3200 bytes once packed as 16-bit PCM.
    QVector<qint16> samples(1600);
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = qint16(i % 2 ? peak : -peak);
    // Zero stands for no lone sample. Otherwise the middle sample is replaced, so the chunk's peak
    // rests on one sample that a level skipping samples could miss.
    if (lone)
        samples[800] = qint16(lone);
    return pcm16(samples);
}

// What the recorder emitted, in order: "level" and "data" events.
struct RecorderEvents : QObject
{
    QStringList order;
    // Entry i belongs to entry i of chunks as long as the recorder emits one level for each chunk,
    // which recordedLevels checks.
    QList<double> levels;
    QByteArray data;
    QList<QByteArray> chunks;
    explicit RecorderEvents(AudioRecorder *recorder)
    {
        // Passing this as the context drops the connection with the collector, so the longer-lived
        // recorder never calls into a destroyed one.
        connect(recorder, &AudioRecorder::levelUpdated, this, [this](double level) {
            order << "level";
            levels << level;
        });
        connect(recorder, &AudioRecorder::audioRecorded, this, [this](const QByteArray &chunk) {
            order << "data";
            data += chunk;
            chunks << chunk;
        });
    }
};

// Recording streams of this process on the sound server.
int ownStreams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")});
    // A failed run gives -1, so it cannot pass for the count of zero that a released stream must
    // show.
    if (!pactl.waitForFinished(5000))
        return -1;
    // The closing quote is part of the search text, so process 123 does not also count the streams
    // of process 1234.
    const QString pid = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    return QString::fromUtf8(pactl.readAllStandardOutput()).count(pid);
}

} // namespace

class TestAudioRecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void chunkLevels_data();
    void chunkLevels();
    void recordedLevels_data();
    void recordedLevels();
    void startWhileRecordingRefusedWithoutTone();
    void stopWhenStoppedIsSilent();
    void stopReleasesTheStreamAtOnce();
    void noDeviceForTheFormatFailsTheStart();
    void defaultSourceChangeStopsOnceAndMovesTheNextStart();

private:
    PeerProcess *m_daemon = nullptr;
};

void TestAudioRecorder::initTestCase()
{
    // The daemon's bus name must be taken before a test starts the recorder, since the default
    // source change reaches it from there.
    m_daemon = new PeerProcess(PeerProcess::peerPath("tz_peer_audiodaemon"));
    QVERIFY(m_daemon->start("com.tessel.daemon.Audio"));
}

void TestAudioRecorder::cleanupTestCase()
{
    delete m_daemon;
    m_daemon = nullptr;
}

void TestAudioRecorder::cleanup()
{
    // Harmless after a test that already stopped: a second stop emits nothing, as
    // stopWhenStoppedIsSilent checks.
    AudioRecorder::getInstance()->stop();
    QCoreApplication::processEvents();
    // Without a running event loop, processEvents leaves deferred deletes pending, so they are
    // delivered by hand before the next test opens a device.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestAudioRecorder::chunkLevels_data()
{
    QTest::addColumn<int>("sampleSize");
    QTest::addColumn<int>("sampleType");
    QTest::addColumn<int>("byteOrder");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<double>("level");

    const int le = QAudioFormat::LittleEndian, be = QAudioFormat::BigEndian;
    const int s = QAudioFormat::SignedInt, u = QAudioFormat::UnSignedInt, f = QAudioFormat::Float;
    QTest::newRow("silence") << 16 << s << le << 1 << pcm16({0, 0, 0, 0}) << 0.0;
    QTest::newRow("16384") << 16 << s << le << 1 << pcm16({100, -16384, 200}) << 0.5;
    // The magnitude 32768 does not fit a qint16, so negating in 16 bits would break this row; it
    // is also exactly full scale, hence 1.0.
    QTest::newRow("-32768") << 16 << s << le << 1 << pcm16({0, -32768}) << 1.0;
    QTest::newRow("32767") << 16 << s << le << 1 << pcm16({32767}) << 32767.0 / 32768.0;
    // The first two bytes are 0x4000 in little-endian, 16384 of 32768, and the odd third byte must
    // be left out. The explicit length keeps the leading zero byte from ending the array.
    QTest::newRow("3 bytes: one frame") << 16 << s << le << 1 << QByteArray("\x00\x40\x7f", 3) << 0.5;
    QTest::newRow("1 byte: no frame") << 16 << s << le << 1 << QByteArray("\x7f", 1) << 0.0;
    // Three samples make one whole stereo frame and half of another. Only 0 and 8192 count, giving
    // 8192 / 32768 = 0.25; including the stray 32767 would push the level to almost 1.
    QTest::newRow("stereo, partial frame") << 16 << s << le << 2 << (pcm16({0, 8192, 32767}) ) << 0.25;
    QTest::newRow("16-bit big-endian") << 16 << s << be << 1 << QByteArray("\x40\x00", 2) << 0.5;
    QTest::newRow("8-bit unsigned") << 8 << u << le << 1 << QByteArray("\x10\x80", 2) << 0.5;
    // 0xc0 is -64 as a signed byte, and 64 of 128 is 0.5.
    QTest::newRow("8-bit signed") << 8 << s << le << 1 << QByteArray("\xc0\x00", 2) << 0.5;
    // Read as little-endian this is 0xc0000000, or -2^30, which is half of the full scale 2^31.
    QTest::newRow("32-bit signed") << 32 << s << le << 1 << QByteArray("\x00\x00\x00\xc0", 4) << 0.5;
    QTest::newRow("32-bit float -0.25") << 32 << f << le << 1 << QByteArray("\x00\x00\x80\xbe", 4) << 0.25;
    // These bytes are the float 2.0. Float samples can exceed full scale, and the level is then
    // capped at 1.0.
    QTest::newRow("32-bit float beyond 1") << 32 << f << le << 1 << QByteArray("\x00\x00\x00\x40", 4) << 1.0;
}

void TestAudioRecorder::chunkLevels()
{
    QFETCH(int, sampleSize);
    QFETCH(int, sampleType);
    QFETCH(int, byteOrder);
    QFETCH(int, channels);
    QFETCH(QByteArray, chunk);
    QFETCH(double, level);

    // The base format supplies the rate and codec; the row then overrides what decides how the
    // bytes are read.
    QAudioFormat format = pcm16Format(16000, 1);
    format.setSampleSize(sampleSize);
    format.setSampleType(QAudioFormat::SampleType(sampleType));
    format.setByteOrder(QAudioFormat::Endian(byteOrder));
    format.setChannelCount(channels);
    const quint32 max = audioMaxAmplitude(format);
    QCOMPARE(audioChunkLevel(format, max, chunk.constData(), chunk.size()), level);
}

void TestAudioRecorder::recordedLevels_data()
{
    QTest::addColumn<QByteArray>("pcm");
    QTest::addColumn<double>("level");
    QTest::newRow("silence") << burst(0) << 0.0;
    QTest::newRow("16384") << burst(16384) << 0.5;
    QTest::newRow("32767") << burst(32767) << 32767.0 / 32768.0;
    QTest::newRow("one -32768") << burst(100, -32768) << 1.0;
}

void TestAudioRecorder::recordedLevels()
{
    QFETCH(QByteArray, pcm);
    QFETCH(double, level);

    AudioRecorder *recorder = AudioRecorder::getInstance();
    // The collector is connected before the start, so no early chunk can escape it.
    RecorderEvents events(recorder);
    QSignalSpy started(recorder, &AudioRecorder::recordStarted);
    QVERIFY(recorder->start());
    QCOMPARE(started.count(), 1);
    QVERIFY(recorder->isRecording());

    QVERIFY(writeToSource(pcm));
    // The server may cut the burst into several chunks, so the test waits for the total size and
    // not for one signal.
    QTRY_VERIFY(events.data.size() >= pcm.size());
    // Comparing from the first byte also requires that nothing was delivered before the burst was
    // written.
    QCOMPARE(events.data.left(pcm.size()), pcm);
    // The peak may sit in any of the chunks, so the burst's level is the largest one reported.
    QCOMPARE(*std::max_element(events.levels.begin(), events.levels.end()), level);

    // Each chunk's level comes just before the chunk, and is that chunk's.
    QCOMPARE(events.order.size(), 2 * events.chunks.size());
    const QAudioFormat format = pcm16Format(16000, 1);
    for (int i = 0; i < events.chunks.size(); ++i) {
        QCOMPARE(events.order.at(2 * i), QStringLiteral("level"));
        QCOMPARE(events.order.at(2 * i + 1), QStringLiteral("data"));
        const QByteArray &chunk = events.chunks.at(i);
        // 32768 is the full scale for signed 16-bit samples, passed here directly so the expected
        // value does not depend on audioMaxAmplitude.
        QCOMPARE(events.levels.at(i), audioChunkLevel(format, 32768, chunk.constData(), chunk.size()));
    }
}

void TestAudioRecorder::startWhileRecordingRefusedWithoutTone()
{
    // The tone stops any speech playing, so a running stream shows whether it played.
    QAudioFormat speech = pcm16Format(16000, 1);
    AudioPlayerStream *player = AudioPlayerStream::getInstance();
    QSignalSpy playerStopped(player, &AudioPlayerStream::playerStopped);
    AudioRecorder *recorder = AudioRecorder::getInstance();

    QVERIFY(player->startStream(speech));
    player->appendStreamAudio(burst(3000).repeated(30), true);
    QVERIFY(recorder->start());
    QTRY_COMPARE(playerStopped.count(), 1);

    QVERIFY(player->startStream(speech));
    // Thirty bursts are three seconds of sound, well beyond the 500 ms wait below, so the stream
    // cannot end by itself and raise the stop count.
    player->appendStreamAudio(burst(3000).repeated(30), true);
    QSignalSpy started(recorder, &AudioRecorder::recordStarted);
    QVERIFY(!recorder->start());
    QTest::qWait(500);
    QCOMPARE(playerStopped.count(), 1);
    QCOMPARE(started.count(), 0);
    player->stopStream();

    // Still recording on the same connections.
    RecorderEvents events(recorder);
    QVERIFY(writeToSource(burst(16384)));
    // Exactly 3200 bytes are expected, so a recorder that forwarded each chunk twice after the
    // refused start would overshoot.
    QTRY_COMPARE(events.data.size(), burst(16384).size());

    // The device itself only warns.
    recorder->stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AudioLocalInputDevice device(pcm16Format(16000, 1));
    QVERIFY(!device.isCheckingDevice()); // an idle program does not wake for it
    QVERIFY(device.start());
    QVERIFY(device.isCheckingDevice());
    QTest::ignoreMessage(QtWarningMsg, "recorder already started");
    // Unlike the recorder, which refuses with false, the device reports success when it is already
    // running.
    QVERIFY(device.start());
    device.stop();
    QVERIFY(!device.isCheckingDevice());
}

void TestAudioRecorder::stopWhenStoppedIsSilent()
{
    AudioRecorder *recorder = AudioRecorder::getInstance();
    QSignalSpy stopped(recorder, &AudioRecorder::recordStoped);
    QVERIFY(recorder->start());
    recorder->stop();
    // Checked without waiting, so the signal has to be emitted inside stop() itself.
    QCOMPARE(stopped.count(), 1);
    recorder->stop();
    // Gives a queued second signal time to arrive before the count is read again.
    QTest::qWait(100);
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!recorder->isRecording());
}

// A stop followed by a start in the same call (a new turn) leaves one
// stream: the stopped one is gone before the event loop runs again.
void TestAudioRecorder::stopReleasesTheStreamAtOnce()
{
    AudioRecorder *recorder = AudioRecorder::getInstance();
    QVERIFY(recorder->start());
    // The new stream may take a moment to appear in the server's list, so this check retries.
    QTRY_COMPARE(ownStreams(), 1);
    recorder->stop();
    // This one must not retry: QTRY_COMPARE would run the event loop and hide a stream that is
    // only released there.
    QCOMPARE(ownStreams(), 0);
    QVERIFY(recorder->start());
    QTRY_COMPARE(ownStreams(), 1);
    recorder->stop();
}

void TestAudioRecorder::noDeviceForTheFormatFailsTheStart()
{
    QAudioFormat format = pcm16Format(16000, 1);
    // A channel count that no device here is expected to support makes the start fail.
    format.setChannelCount(64);
    AudioLocalInputDevice device(format);
    QSignalSpy started(&device, &AudioInputDeviceInterface::recordStarted);
    QSignalSpy stopped(&device, &AudioInputDeviceInterface::recordStoped);
    QTest::ignoreMessage(QtWarningMsg, "audio recorder device may not be valid");
    QVERIFY(!device.start());
    QVERIFY(!device.isRecording());
    QVERIFY(!device.isCheckingDevice());
    QTest::qWait(600); // one device check later
    QCOMPARE(started.count(), 0);
    QCOMPARE(stopped.count(), 0);
}

void TestAudioRecorder::defaultSourceChangeStopsOnceAndMovesTheNextStart()
{
    // The second source must exist before the daemon names it as default; an empty path means that
    // loading it failed.
    const QString otherFifo = loadPipeSource("tz_in2");
    QVERIFY(!otherFifo.isEmpty());

    AudioRecorder *recorder = AudioRecorder::getInstance();
    QSignalSpy stopped(recorder, &AudioRecorder::recordStoped);
    QVERIFY(recorder->start());

    QDBusInterface control("com.tessel.daemon.Audio", "/com/tessel/daemon/Audio", "com.tessel.test.AudioDaemonControl");
    // Expected before the call because it may be logged while the call is still waiting. An
    // expected message that never comes fails the test, so this also ties the stop to the device
    // change.
    QTest::ignoreMessage(QtInfoMsg,
                         "default record device change to /com/tessel/daemon/Audio/Source_tz_in2, need stop record!");
    const QDBusMessage reply = control.call("SetDefaultSource", "tz_in2");
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(stopped.count(), 1);
    QVERIFY(!recorder->isRecording());
    // Long enough for a further device check, which must not report the same change as a second
    // stop.
    QTest::qWait(700);
    QCOMPARE(stopped.count(), 1);

    // The sound server's default has moved; the next recording follows it.
    QTRY_COMPARE(QAudioDeviceInfo::defaultInputDevice().deviceName(), QStringLiteral("tz_in2"));
    RecorderEvents events(recorder);
    QVERIFY(recorder->start());
    const QByteArray fromOld = burst(1000);
    const QByteArray fromNew = burst(16384);
    // Both sources get sound, with peaks of 1000 and 16384, so bytes from the old one would be
    // visible in the final comparison.
    QVERIFY(writeToSource(fromOld));
    QVERIFY(writeToSource(fromNew, otherFifo));
    QTRY_VERIFY(events.data.size() >= fromNew.size());
    // Stray bytes from the old source would arrive during this wait and break the exact match
    // below.
    QTest::qWait(300);
    QCOMPARE(events.data, fromNew);
}

QTEST_GUILESS_MAIN(TestAudioRecorder)
#include "tst_audiorecorder.moc"
