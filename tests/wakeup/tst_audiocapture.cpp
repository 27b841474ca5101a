// The wake-up's capture without a sound server (no default input, stopping
// what never started) and its reader device. The restart on a new default
// source is in tst_wkxwrapper, which has a sound server.

#include "audiobufreader.h"
#include "audiocapture.h"
#include "speechpeer.h"

#include <QSignalSpy>
#include <QtTest>

class TestAudioCapture : public QObject
{
    Q_OBJECT
private slots:
    void withoutDevice();
    void reader();
};

void TestAudioCapture::withoutDevice()
{
    // Before any sound server: the audio backend finds no input at all.
    qputenv("PULSE_SERVER", "unix:/nonexistent/native");
    MessageLog log;
    AudioCapture capture;
    QVERIFY(capture.StopRecord());
    QVERIFY(!capture.StartRecord());
    QCOMPARE(log.messages(QtDebugMsg), QStringList{"record device not found!"});
    QVERIFY(log.messages(QtInfoMsg).isEmpty());
}

void TestAudioCapture::reader()
{
    AudioBufReader reader;
    QSignalSpy writes(&reader, &AudioBufReader::audioWrite);
    QVERIFY(reader.open(QIODevice::ReadWrite));
    const QByteArray block("\x00\x01\x02\x03\x04", 5);
    QCOMPARE(reader.write(block), qint64(5));
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.at(0).at(0).toByteArray(), block);
    char buffer[8];
    QCOMPARE(reader.read(buffer, sizeof buffer), qint64(0));
}

QTEST_MAIN(TestAudioCapture)
#include "tst_audiocapture.moc"
