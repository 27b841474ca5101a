#include "audioformat.h"
#include "audioplayerstream.h"
#include "dingplayer.h"
#include "soundserver.h"
#include "vsoundeffect.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TZ_LEAK_CHECK 1
#endif
#include <atomic>
#include <thread>
#include <unistd.h>


namespace {

// A piece whose samples are unlike any other piece's: base + a slow ramp.
QByteArray piece(int base, int samples)
{
    QVector<qint16> values(samples);
    for (int i = 0; i < samples; ++i)
        values[i] = qint16(base + (i % 997));
    return pcm16(values);
}

// Sound arrives at the monitor from a stream's start on; its very first
// milliseconds may be rendered before the monitor sees them, so a piece
// counts as played when its second half shows up.
int played(const QByteArray &monitor, const QByteArray &piece)
{
    return monitor.indexOf(piece.mid(piece.size() / 2));
}

// Signals of the player in the order they came.
struct PlayerEvents : QObject
{
    QStringList events;
    explicit PlayerEvents(AudioPlayerStream *player)
    {
        connect(player, &AudioPlayerStream::playerStarted, this, [this] { events << "started"; });
        connect(player, &AudioPlayerStream::playerStopped, this, [this] { events << "stopped"; });
    }
};

int g_messages = 0;
QtMessageHandler g_previous = nullptr;
void countMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    ++g_messages;
    g_previous(type, context, text);
}

} // namespace

class TestAudioPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void piecesPlayInOrderBetweenOneStartAndOneStop();
    void emptyLastPieceEndsTheStream();
    void secondStreamReplacesTheFirst();
    void withoutStream_data();
    void withoutStream();
    void noOutputDeviceForTheFormat();
    void promptToneBlocksAndStopsTheStream();
    void longFileIsReportedAndStillPlayed();
    void errorSoundReachesTheSink();
    void startsAndStopsFromTwoThreads();

private:
    // Waits until what earlier tests played has left the sink.
    bool settled();

    SinkMonitor *m_monitor = nullptr;
};

bool TestAudioPlayer::settled()
{
    const int quiet = 9600; // 300 ms
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        const QByteArray &sink = m_monitor->data();
        if (sink.size() >= quiet && isSilent(sink.right(quiet))) {
            m_monitor->clear();
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

void TestAudioPlayer::initTestCase()
{
    // The monitor records from its first delivery on: wait for it once.
    m_monitor = new SinkMonitor;
    QVERIFY(m_monitor->start());
    QTRY_VERIFY_WITH_TIMEOUT(!m_monitor->data().isEmpty(), 10000);
}

void TestAudioPlayer::cleanupTestCase()
{
    delete m_monitor;
    m_monitor = nullptr;
}

void TestAudioPlayer::init()
{
    m_monitor->clear();
}

void TestAudioPlayer::cleanup()
{
    AudioPlayerStream::getInstance()->stopStream();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestAudioPlayer::piecesPlayInOrderBetweenOneStartAndOneStop()
{
    AudioPlayerStream *player = AudioPlayerStream::getInstance();
    PlayerEvents events(player);
    const QList<QByteArray> pieces = {piece(-9000, 4000), piece(1000, 4000), piece(11000, 4000)};

    QVERIFY(player->startStream(pcm16Format(16000, 1)));
    player->appendStreamAudio(pieces[0], false);
    player->appendStreamAudio(pieces[1], false);
    player->appendStreamAudio(pieces[2], true);
    QTRY_COMPARE_WITH_TIMEOUT(events.events, QStringList({"started", "stopped"}), 5000);

    QTRY_VERIFY(played(m_monitor->data(), pieces[2]) >= 0);
    const QByteArray &sink = m_monitor->data();
    QVERIFY(played(sink, pieces[0]) >= 0);
    QVERIFY(played(sink, pieces[0]) < played(sink, pieces[1]));
    QVERIFY(played(sink, pieces[1]) < played(sink, pieces[2]));
    // The whole of the later pieces, back to back.
    QVERIFY(sink.indexOf(pieces[1] + pieces[2]) >= 0);

    // Played out, the output is let go (an idle one keeps a timer ticking).
    QTRY_COMPARE(player->outputState(), QAudio::StoppedState);
    // Later pieces are dropped.
    QTest::ignoreMessage(QtWarningMsg, "player thread is not valid");
    player->appendStreamAudio(pieces[0], true);
}

void TestAudioPlayer::emptyLastPieceEndsTheStream()
{
    AudioPlayerStream *player = AudioPlayerStream::getInstance();
    PlayerEvents events(player);
    const QByteArray first = piece(5000, 8000);
    QVERIFY(player->startStream(pcm16Format(16000, 1)));
    player->appendStreamAudio(first, false);
    player->appendStreamAudio(QByteArray(), true);
    QTRY_COMPARE_WITH_TIMEOUT(events.events, QStringList({"started", "stopped"}), 5000);
    QTRY_VERIFY(played(m_monitor->data(), first) >= 0);
}

void TestAudioPlayer::secondStreamReplacesTheFirst()
{
    AudioPlayerStream *player = AudioPlayerStream::getInstance();
    PlayerEvents events(player);
    // Three seconds queued for the first stream, most of it never played.
    const QByteArray first = piece(-5000, 48000);
    const QByteArray second = piece(7000, 16000);

    QVERIFY(player->startStream(pcm16Format(16000, 1)));
    player->appendStreamAudio(first, false);
    QTRY_COMPARE(events.events, QStringList({"started"}));
    QTest::qWait(200);

    QTest::ignoreMessage(QtWarningMsg, "======Force stop playback to start a new playback task!!!=======");
    QVERIFY(player->startStream(pcm16Format(16000, 1)));
    player->appendStreamAudio(second, true);
    QTRY_COMPARE_WITH_TIMEOUT(events.events, QStringList({"started", "stopped", "started", "stopped"}), 5000);
    QTRY_VERIFY(played(m_monitor->data(), second) >= 0);
    QCOMPARE(m_monitor->data().indexOf(first.right(first.size() / 2)), -1);
}

void TestAudioPlayer::withoutStream_data()
{
    QTest::addColumn<bool>("append");
    QTest::newRow("stop") << false;
    QTest::newRow("append") << true;
}

void TestAudioPlayer::withoutStream()
{
    QFETCH(bool, append);
    AudioPlayerStream *player = AudioPlayerStream::getInstance();
    player->stopStream(); // no stream from here on
    QVERIFY(settled());
    PlayerEvents events(player);

    g_messages = 0;
    g_previous = qInstallMessageHandler(countMessages);
    if (append)
        player->appendStreamAudio(piece(3000, 1600), true);
    else
        player->stopStream();
    qInstallMessageHandler(g_previous);

    // Appending warns once; stopping says nothing at all.
    QCOMPARE(g_messages, append ? 1 : 0);
    QTest::qWait(300);
    QVERIFY(events.events.isEmpty());
    QVERIFY(isSilent(m_monitor->data()));
}

void TestAudioPlayer::noOutputDeviceForTheFormat()
{
    AudioPlayerStream *player = AudioPlayerStream::getInstance();
    PlayerEvents events(player);
    QAudioFormat format = pcm16Format(16000, 1);
    format.setChannelCount(64);

    QTest::ignoreMessage(QtCriticalMsg, "invalid audio output device");
    QVERIFY(!player->startStream(format));
    QTest::ignoreMessage(QtCriticalMsg, "invalid audio output device");
    QVERIFY(!player->playFileSync(format, ":/res/ding.pcm"));
    QTest::ignoreMessage(QtWarningMsg, "player thread is not valid");
    player->appendStreamAudio(piece(3000, 1600), true);
    QTest::qWait(200);
    QVERIFY(events.events.isEmpty());
}

void TestAudioPlayer::promptToneBlocksAndStopsTheStream()
{
    QFile ding(":/res/ding.pcm");
    QVERIFY(ding.open(QIODevice::ReadOnly));
    QCOMPARE(ding.size(), 84988);

    AudioPlayerStream *player = AudioPlayerStream::getInstance();
    PlayerEvents events(player);
    // Four seconds of speech, every sample below -6000.
    const QByteArray speech = piece(-7000, 64000);
    QElapsedTimer sinceSpeech;
    sinceSpeech.start();
    QVERIFY(player->startStream(pcm16Format(16000, 1)));
    player->appendStreamAudio(speech, true);
    QTRY_COMPARE(events.events, QStringList({"started"}));

    QElapsedTimer timer;
    timer.start();
    QVERIFY(DingPlayer::getInstance()->playDing());
    const qint64 elapsed = timer.elapsed();
    QVERIFY2(elapsed >= 450 && elapsed < 2000, qPrintable(QString::number(elapsed)));
    QTRY_COMPARE(events.events, QStringList({"started", "stopped"}));
    QTest::ignoreMessage(QtWarningMsg, "player thread is not valid");
    player->appendStreamAudio(speech, true);

    // The tone reached the sink (it swings above zero, the speech never does),
    // and the speech's end never did.
    const auto toneHeard = [this] {
        const QByteArray &sink = m_monitor->data();
        const auto *samples = reinterpret_cast<const qint16 *>(sink.constData());
        return std::any_of(samples, samples + sink.size() / 2, [](qint16 v) { return v > 1000; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(toneHeard(), 5000);
    QTest::qWait(int(qMax<qint64>(0, 4500 - sinceSpeech.elapsed())));
    QCOMPARE(m_monitor->data().indexOf(speech.right(speech.size() / 4)), -1);
}

void TestAudioPlayer::longFileIsReportedAndStillPlayed()
{
    // 2.1 s of 44.1 kHz stereo: longer than a prompt tone should be.
    QTemporaryFile file;
    QVERIFY(file.open());
    QVector<qint16> samples(44100 * 2 * 21 / 10);
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = qint16((i % 200) * 100 - 10000);
    file.write(pcm16(samples));
    file.close();

    QAudioFormat format = pcm16Format(16000, 1);
    format.setSampleRate(44100);
    format.setChannelCount(2);
    QTest::ignoreMessage(QtDebugMsg, "==== Warning:ding audio file duration abnormal: 2100 ms size: 370440");
    QElapsedTimer timer;
    timer.start();
    QVERIFY(AudioPlayerStream::getInstance()->playFileSync(format, file.fileName()));
    QVERIFY(timer.elapsed() >= 2000);
    QTRY_VERIFY(!isSilent(m_monitor->data()));
}

void TestAudioPlayer::errorSoundReachesTheSink()
{
    QTest::ignoreMessage(QtWarningMsg, "unknown system sound effect 3");
    QVERIFY(!VSoundEffect::playSystemSoundEffect(3));
    QVERIFY(settled());

    DingPlayer::playErrorSound();
    QTRY_VERIFY(!isSilent(m_monitor->data()));
}

void TestAudioPlayer::startsAndStopsFromTwoThreads()
{
    // The GUI thread opens, feeds and stops streams while the tone's thread
    // stops them from its side, as a recording started meanwhile would.
    AudioPlayerStream *player = AudioPlayerStream::getInstance();
    PlayerEvents events(player);

    g_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (!text.startsWith("======Force stop playback") && type != QtDebugMsg && type != QtInfoMsg)
            g_previous(type, context, text);
    });
    std::atomic<bool> done{false};
    std::thread tones([&] {
        for (int i = 0; i < 4; ++i)
            DingPlayer::getInstance()->playDing();
        done = true;
    });
    for (int round = 0; round < 60 || !done; ++round) {
        QVERIFY(player->startStream(pcm16Format(16000, 1)));
        for (int k = 0; k < round % 4; ++k)
            player->appendStreamAudio(piece(k * 1000, 320 * (k + 1)), k == 3);
        if (round % 3 == 0)
            QTest::qWait(15);
        if (round % 2 == 0)
            player->stopStream();
        QCoreApplication::processEvents();
    }
    tones.join();
    player->stopStream();
    qInstallMessageHandler(g_previous);
    // The signals come queued from the playback threads: wait for all of
    // them before comparing, or two equal partial counts would pass early.
    QTRY_VERIFY(events.events.count("started") >= 60);
    QTRY_COMPARE(events.events.count("stopped"), events.events.count("started"));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestAudioPlayer test;
    QTEST_SET_MAIN_SOURCE_PATH
    const int status = QTest::qExec(&test, argc, argv);
    // As the program does after its event loop: no output is left to the
    // sound plugin's statics at exit.
    DingPlayer::destroyInstance();
    AudioPlayerStream::destroyInstance();
    // The sound plugin's engine, a static, drops its server connection at
    // exit without its main loop's lock while the loop's thread may still be
    // handling the server's last answers, and the sound library then aborts
    // on the loop's counts. Nothing outside the plugin can take that lock, so
    // the leak check runs here and the process ends before the statics.
#ifdef TZ_LEAK_CHECK
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(status);
}
#include "tst_audioplayer.moc"
