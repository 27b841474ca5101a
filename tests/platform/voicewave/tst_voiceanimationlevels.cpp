// The wave widget with the two callers' levels: the dictation panel's (the
// level as given, resting at 10) and the microphone test's (0 … 1 shown as
// 20 … 100, resting at 20); what a stop returns to; a release asks to stop.
#include "voiceanimationwidget.h"

#include <QSignalSpy>
#include <QtTest>

// Drives a fresh widget through start, level update, one tick and stop for each data row,
// comparing its levels along the way. A default-constructed widget plays the panel, while
// micTestLevels() supplies the mapping for the microphone test. The last slot needs no rows and
// checks the signal alone.
class TestVoiceAnimationLevels : public QObject
{
    Q_OBJECT
private slots:
    void levels_data();
    void levels();
    void releaseAsksToStop();
};

static VoiceAnimationWidget::Levels micTestLevels()
{
    // With these values 0.5 becomes 0.5 * 100 = 50; 0.05 gives 5, which is raised to the resting
    // 20, and 2.0 gives 200, which is cut to 100.
    VoiceAnimationWidget::Levels levels;
    levels.resting = 20.0;
    levels.scale = 100.0;
    levels.bounded = true;
    return levels;
}

void TestVoiceAnimationLevels::levels_data()
{
    QTest::addColumn<bool>("micTest");
    QTest::addColumn<double>("input");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("resting");

    QTest::newRow("panel: as given") << false << 40.0 << 40.0 << 10.0;
    QTest::newRow("panel: not clamped") << false << 150.0 << 150.0 << 10.0;
    QTest::newRow("mic test: scaled") << true << 0.5 << 50.0 << 20.0;
    QTest::newRow("mic test: quiet held at 20") << true << 0.05 << 20.0 << 20.0;
    QTest::newRow("mic test: loud held at 100") << true << 2.0 << 100.0 << 20.0;
}

void TestVoiceAnimationLevels::levels()
{
    QFETCH(bool, micTest);
    QFETCH(double, input);
    QFETCH(double, target);
    QFETCH(double, resting);

    // Both arms are temporaries, so the chosen widget is built in place; a QWidget cannot be
    // copied.
    VoiceAnimationWidget wave = micTest ? VoiceAnimationWidget(micTestLevels()) : VoiceAnimationWidget();
    QCOMPARE(wave.maxLevel(), resting);
    wave.startPaint();
    QVERIFY(wave.isAnimating());
    wave.updateMaxLevel(input);
    QCOMPARE(wave.maxLevel(), target);
    wave.tick();
    // One tick gives 6 for targets from 20 to 150 alike: the current level climbs instead of
    // jumping to the target.
    QCOMPARE(wave.curLevel(), 6.0);
    wave.stopPaint();
    QVERIFY(!wave.isAnimating() && !wave.isPainting() && wave.isHidden());
    QCOMPARE(wave.maxLevel(), resting);
    QCOMPARE(wave.curLevel(), 5.0);
}

void TestVoiceAnimationLevels::releaseAsksToStop()
{
    VoiceAnimationWidget wave(micTestLevels());
    wave.resize(100, 40);
    // Created before the release, as a spy records only later emissions.
    QSignalSpy stop(&wave, &VoiceAnimationWidget::signalStopPaint);
    QTest::mouseRelease(&wave, Qt::LeftButton);
    QCOMPARE(stop.count(), 1);
}

QTEST_MAIN(TestVoiceAnimationLevels)

#include "tst_voiceanimationlevels.moc"
