// The recorder and the voice wake-up's capture on one sound server. Qt's
// PulseAudio input blocks for ever in QAudioInput::start() while another
// input of the process holds a stream on a source that delivers nothing (the
// session's pipe source between writes, a quiet microphone), so both record
// on one shared stream: each start returns at once and both hear the same
// audio, and both follow a new default source.
#include "audiocapture.h"
#include "audiorecorder.h"
#include "peerprocess.h"
#include "pulseserver.h"
#include "soundserver.h"

#include <QAudioDeviceInfo>
#include <QDBusMessage>
#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Runs call; when it has not returned after the given seconds the test ends
// with what blocked (a blocked start would hang it for ever).
bool returnsWithin(int seconds, const char *what, const std::function<bool()> &call)
{
    std::mutex mutex;
    std::condition_variable done;
    bool returned = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!done.wait_for(lock, std::chrono::seconds(seconds), [&] { return returned; })) {
            std::fprintf(stderr, "FAIL! %s blocked for %d s\n", what, seconds);
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    const bool result = call();
    {
        std::lock_guard<std::mutex> lock(mutex);
        returned = true;
    }
    done.notify_one();
    watchdog.join();
    return result;
}

QByteArray tone(int samples, qint16 peak)
{
    QVector<qint16> pcm(samples);
    for (int i = 0; i < samples; ++i)
        pcm[i] = (i % 16 < 8) ? peak : qint16(-peak);
    return pcm16(pcm);
}

// Everything one source of audio blocks delivered.
struct Heard : QObject
{
    QByteArray data;
    template <typename Source, typename Signal> Heard(Source *source, Signal signal)
    {
        connect(source, signal, this, [this](const QByteArray &block) { data += block; });
    }
};

} // namespace

class TestSharedInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_daemon.reset(new PeerProcess(PeerProcess::peerPath("tz_peer_audiodaemon")));
        QVERIFY(m_daemon->start("com.tessel.daemon.Audio"));
        QCOMPARE(QAudioDeviceInfo::defaultInputDevice().deviceName(), QStringLiteral("tz_in"));
    }

    void cleanup()
    {
        AudioRecorder::getInstance()->stop();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase() { m_daemon.reset(); }

    // A spoken request after a voice wake-up: the capture runs on.
    void recorderStartsWhileTheCaptureRecords()
    {
        AudioCapture capture;
        Heard wakeup(&capture, &AudioCapture::audioWrite);
        QVERIFY(capture.StartRecord());
        AudioRecorder *recorder = AudioRecorder::getInstance();
        Heard request(recorder, &AudioRecorder::audioRecorded);
        QVERIFY(returnsWithin(20, "AudioRecorder::start() beside the wake-up capture",
                              [recorder] { return recorder->start(); }));
        QVERIFY(recorder->isRecording());

        const QByteArray spoken = tone(3200, 9000);
        QVERIFY(writeToSource(spoken));
        QTRY_COMPARE(request.data, spoken);
        QTRY_COMPARE(wakeup.data, spoken);

        // The capture goes on alone once the request is recorded.
        recorder->stop();
        const QByteArray later = tone(1600, 3000);
        QVERIFY(writeToSource(later));
        QTRY_COMPARE(wakeup.data, spoken + later);
        QCOMPARE(request.data, spoken);

        // And the next request records again.
        QVERIFY(returnsWithin(20, "the recorder's second start", [recorder] { return recorder->start(); }));
        const QByteArray second = tone(1600, 12000);
        QVERIFY(writeToSource(second));
        QTRY_COMPARE(request.data, spoken + second);
        QTRY_COMPARE(wakeup.data, spoken + later + second);
    }

    // The wake-up switched on while dictation records.
    void captureStartsWhileTheRecorderRecords()
    {
        AudioRecorder *recorder = AudioRecorder::getInstance();
        Heard request(recorder, &AudioRecorder::audioRecorded);
        QVERIFY(recorder->start());
        AudioCapture capture;
        Heard wakeup(&capture, &AudioCapture::audioWrite);
        QVERIFY(returnsWithin(20, "AudioCapture::StartRecord() beside the recorder",
                              [&capture] { return capture.StartRecord(); }));

        const QByteArray spoken = tone(3200, 9000);
        QVERIFY(writeToSource(spoken));
        QTRY_COMPARE(request.data, spoken);
        QTRY_COMPARE(wakeup.data, spoken);

        // The recorder goes on alone once the wake-up is off.
        QVERIFY(capture.StopRecord());
        const QByteArray later = tone(1600, 3000);
        QVERIFY(writeToSource(later));
        QTRY_COMPARE(request.data, spoken + later);
        QCOMPARE(wakeup.data, spoken);
    }

    void bothFollowTheDefaultSource()
    {
        const QString otherFifo = loadPipeSource("tz_in2");
        QVERIFY(!otherFifo.isEmpty());
        AudioCapture capture;
        Heard wakeup(&capture, &AudioCapture::audioWrite);
        QVERIFY(capture.StartRecord());
        AudioRecorder *recorder = AudioRecorder::getInstance();
        QSignalSpy stopped(recorder, &AudioRecorder::recordStoped);
        QVERIFY(recorder->start());

        // The server's default first, so that this process sees it when the
        // daemon's signal comes (which may overtake it otherwise).
        QVERIFY(PulseServer::setDefaultSource(QStringLiteral("tz_in2")));
        QTRY_COMPARE_WITH_TIMEOUT(QAudioDeviceInfo::defaultInputDevice().deviceName(), QStringLiteral("tz_in2"), 10000);
        QVERIFY(PulseServer::setDaemonDefaultSource(QStringLiteral("tz_in2")));
        QTRY_COMPARE(stopped.count(), 1);

        // The capture has moved to the new source; the old one reaches nobody.
        const QByteArray fromOld = tone(1600, 1000);
        const QByteArray fromNew = tone(1600, 16000);
        QVERIFY(writeToSource(fromOld));
        QVERIFY(writeToSource(fromNew, otherFifo));
        QTRY_COMPARE(wakeup.data, fromNew);

        // The next request records from the new source beside the capture.
        Heard request(recorder, &AudioRecorder::audioRecorded);
        QVERIFY(returnsWithin(20, "the recorder's start on the new source", [recorder] { return recorder->start(); }));
        QVERIFY(writeToSource(fromOld));
        QVERIFY(writeToSource(fromNew, otherFifo));
        QTRY_COMPARE(request.data, fromNew);
        QTRY_COMPARE(wakeup.data, fromNew + fromNew);

        recorder->stop();
        QVERIFY(capture.StopRecord());
        QVERIFY(PulseServer::setDefaultSource(QStringLiteral("tz_in")));
    }

private:
    std::unique_ptr<PeerProcess> m_daemon;
};

QTEST_GUILESS_MAIN(TestSharedInput)
#include "tst_sharedinput.moc"
