// The voice-level waves of the dictation panel and of the input bar: the
// drawn level's tick sequences (one table for both widgets), the wave heights
// and their strict bounds, and what stopping resets.

#include "bottomwidget.h"
#include "voiceanimationwidget.h"

#include <QImage>
#include <QtTest>

#include <cmath>
#include <functional>

// Steps the dictation wave and the input bar by calling their tick methods directly and compares
// level, target and direction with hand-computed values. Each test builds its own widgets, so
// state carries over only within one test or table row. Apart from the bar timer test, which waits
// in the event loop for the widget's own timer, nothing here lets events run, so a started timer
// cannot slip extra ticks into a sequence. Wave heights are read as numbers, while drawing is only
// checked for leaving pixels or none.
class TestVoiceWave : public QObject
{
    Q_OBJECT
private slots:
    void tickSequences();
    void lineHeightsAndBounds();
    void stopResetsAndDrawsNothing();
    void barTimerRunsOnlyInWaveMode();
};

namespace {

// Expected levels after successive ticks.
QVector<double> climb(int from, int to)
{
    QVector<double> levels;
    // Both ends are included and their order picks the direction: climb(28, 15) gives the 14
    // values 28, 27 … 15.
    for (int v = from; from <= to ? v <= to : v >= to; v += from <= to ? 1 : -1)
        levels << v;
    return levels;
}

// Counts the pixels the widget itself draws that are not fully transparent.
int inkedPixels(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Empty flags replace render's defaults, which would also paint the window background and the
    // children; either could add pixels that are not the wave.
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) != 0;
    return inked;
}

} // namespace

void TestVoiceWave::tickSequences()
{
    // One widget's expected level after each tick; the bar flag picks which of the two is ticked
    // and read, though setup receives both.
    struct Row
    {
        const char *name;
        bool bar;
        // Brings the widget to where the row starts.
        std::function<void(VoiceAnimationWidget &, BottomWidget &)> setup;
        QVector<double> levels;
        bool risingAfter;
    };
    const auto waveTicks = [](VoiceAnimationWidget &w, int n) {
        for (int i = 0; i < n; ++i)
            w.tick();
    };
    // A rising tick that reaches the target falls back one step and turns, so the peak is target -
    // 1 and shows twice. The lower turn repeats in the same way at target - 5: with target 10 the
    // level runs 9, 9, 8, 7, 6, 5, 5, 6.
    const Row rows[] = {
        {"from 5 towards 10", false, [](VoiceAnimationWidget &, BottomWidget &) {},
         {6, 7, 8, 9, 9, 8, 7, 6, 5, 5, 6, 7}, true},
        {"climb to 39, then swing 35 to 39", false,
         [](VoiceAnimationWidget &w, BottomWidget &) { w.updateMaxLevel(40); },
         climb(6, 39) + QVector<double>{39, 38, 37, 36, 35, 35, 36, 37, 38, 39, 39, 38}, false},
        {"target lowered from 30 to 20", false,
         [waveTicks](VoiceAnimationWidget &w, BottomWidget &) {
             w.updateMaxLevel(30);
             waveTicks(w, 25); // 6 … 29, then 30 falls back to 29
             // 24 ticks climb from 6 to 29 and the 25th turns, so the row starts already falling
             // and passes below the new target of 20 down to 15.
             QCOMPARE(w.curLevel(), 29.0);
             w.updateMaxLevel(20);
         },
         climb(28, 15) + QVector<double>{15, 16, 17}, true},
        {"bar: period of 10 between 20 and 24", true,
         [](VoiceAnimationWidget &, BottomWidget &b) {
             b.setTextInputMode(true);
             b.setTextInputMode(false);
         },
         climb(6, 24) + QVector<double>{24, 23, 22, 21, 20, 20, 21, 22, 23, 24, 24, 23}, false},
        {"bar: rising clear, the first tick only turns", true,
         [](VoiceAnimationWidget &, BottomWidget &b) {
             b.setTextInputMode(false);
             for (int i = 0; i < 5; ++i) // 6, 7, 8, 9, 9: rising now clear
                 b.tick();
             // The mode switches below reset level and target but not the direction, so the first
             // tick of the row is spent turning at 5.
             QVERIFY(!b.isRising());
             b.setTextInputMode(true);
             b.setTextInputMode(false);
             QCOMPARE(b.currentAudioLevel(), 5.0);
             QCOMPARE(b.targetAudioLevel(), 25.0);
         },
         {5, 6, 7}, true},
    };
    for (const Row &row : rows) {
        VoiceAnimationWidget wave;
        BottomWidget bar;
        bar.initLayout(420, 56);
        row.setup(wave, bar);
        // A failed check inside a setup lambda returns from the lambda alone, so the failure has
        // to be picked up here to stop the test and name the row.
        if (QTest::currentTestFailed())
            QFAIL(row.name);
        QVector<double> seen;
        for (int i = 0; i < row.levels.size(); ++i) {
            if (row.bar)
                bar.tick();
            else
                wave.tick();
            seen << (row.bar ? bar.currentAudioLevel() : wave.curLevel());
        }
        // Levels move in whole steps, which doubles hold exactly, so plain equality is enough.
        QVERIFY2(seen == row.levels, row.name);
        QVERIFY2((row.bar ? bar.isRising() : wave.isRising()) == row.risingAfter, row.name);
    }
}

void TestVoiceWave::lineHeightsAndBounds()
{
    VoiceAnimationWidget wave;
    wave.resize(228, 50); // the dictation panel's wave area
    const double w = 228;
    // Phases 0, level 5: line 1 in the middle is (0 + 2) * 0.7 * (0.05 * 12.5 * 1.9).
    QVERIFY(std::abs(wave.getAudioLineY(0, 1) - 1.6625) < 1e-9);
    // Its envelope dips just below 0 at both edges.
    QVERIFY(wave.getAudioLineY(-w / 2, 1) < 0);
    // x is measured from the middle of the widget, so the edges are at -114 and 114.
    QVERIFY(wave.getAudioLineY(w / 2, 1) < 0);

    struct Bound
    {
        int line;
        double x;
        bool zero;
    };
    const Bound bounds[] = {
        {2, -0.25 * w, true},       {2, -0.25 * w + 0.5, false}, {2, 0.5 * w, true},
        {2, 0.5 * w - 0.5, false},  {3, 0.015625 * w, true},     {3, 0.015625 * w - 0.5, false},
        {3, -0.5 * w, true},        {3, -0.5 * w + 2, false},    {0, 0, true},
        {4, 0, true},
    };
    for (const Bound &b : bounds) {
        const double y = wave.getAudioLineY(b.x, b.line);
        const QByteArray what = QByteArray("line ") + QByteArray::number(b.line) + " at x = " + QByteArray::number(b.x);
        // Compared exactly, since a tiny rounding remainder on a limit would mean that the limit
        // was treated as inside.
        if (b.zero)
            QVERIFY2(y == 0.0, what.constData());
        else
            QVERIFY2(y > 0.0, what.constData());
    }
}

void TestVoiceWave::stopResetsAndDrawsNothing()
{
    VoiceAnimationWidget wave;
    wave.resize(228, 50);
    wave.startPaint();
    QVERIFY(wave.isVisible());
    QVERIFY(wave.isAnimating());
    wave.updateMaxLevel(80);
    // From 5 the level gets to 35, still far from 80, so the stop below interrupts a climb.
    for (int i = 0; i < 30; ++i)
        wave.tick();
    QVERIFY(inkedPixels(wave) > 0);

    wave.stopPaint();
    QVERIFY(!wave.isVisible());
    QVERIFY(!wave.isAnimating());
    QCOMPARE(wave.curLevel(), 5.0);
    QCOMPARE(wave.maxLevel(), 10.0);
    QCOMPARE(inkedPixels(wave), 0);

    // A target set while stopped stays until the next stop.
    wave.updateMaxLevel(50);
    wave.startPaint();
    QCOMPARE(wave.curLevel(), 5.0);
    QCOMPARE(wave.maxLevel(), 50.0);
    // Same size and level as in lineHeightsAndBounds, so the same height shows that the phases
    // restarted too.
    QCOMPARE(wave.getAudioLineY(0, 1), 1.6625); // phases back at 0
}

void TestVoiceWave::barTimerRunsOnlyInWaveMode()
{
    BottomWidget bar;
    bar.initLayout(420, 56);
    bar.setTextInputMode(true);
    QVERIFY(!bar.isAnimating());
    QCOMPARE(inkedPixels(bar), 0); // no waves in text mode
    bar.setTextInputMode(false);
    QVERIFY(bar.isAnimating());
    // Exceeding 6 takes at least two ticks from 5, and no tick is called by hand here.
    QVERIFY(bar.isListening());
    // The timer drives the ticks: the drawn level climbs on its own.
    QTRY_VERIFY(bar.currentAudioLevel() > 6);
    QVERIFY(inkedPixels(bar) > 0);
    bar.setTextInputMode(true);
    QVERIFY(!bar.isAnimating());
    QCOMPARE(bar.currentAudioLevel(), 5.0);
    QCOMPARE(bar.targetAudioLevel(), 25.0);
}

QTEST_MAIN(TestVoiceWave)
#include "tst_voicewave.moc"
