// The input bar: what Enter sends (the trimming table), the microphone level
// clamp, clicks on the waves and on the voice button, and its icon.

#include "bottomwidget.h"
#include "messagelog.h"
#include "vbuttons.h"
#include "vlineedit.h"

#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <limits>

// Each test function gets a bar of its own from init(), in text mode and on screen, and cleanup()
// deletes it. No state passes from one row to the next.
class TestBottomWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void enterSends_data();
    void enterSends();
    void levelClamp_data();
    void levelClamp();
    void clickOnTheWavesStopsOnce();
    void voiceButtonSwitchesBeforeItSignals();
    void voiceTextAndInputSwitch();
    void layoutAndIcon();

private:
    BottomWidget *m_bar = nullptr;
};

void TestBottomWidget::init()
{
    m_bar = new BottomWidget;
    m_bar->initLayout(420, 56);
    m_bar->setTextInputMode(true);
    m_bar->show();
    // Clicks and visibility checks need a window that is really shown, so the tests wait for it
    // here.
    QVERIFY(QTest::qWaitForWindowExposed(m_bar));
}

void TestBottomWidget::cleanup()
{
    delete m_bar;
    m_bar = nullptr;
}

// Blanks and line feeds are trimmed from both ends, and the trimming stops at the first other
// character. What is left decides: nothing left clears the field without sending.
void TestBottomWidget::enterSends_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("fieldAfter");

    QTest::newRow("empty field") << QString() << int(Qt::Key_Return) << false << QString() << QString();
    QTest::newRow("only spaces: cleared") << "   " << int(Qt::Key_Return) << false << QString() << QString();
    QTest::newRow("spaces and a line feed around two words") << "  two words \n" << int(Qt::Key_Return) << true
                                                             << "two words" << QString();
    QTest::newRow("inner spaces stay") << " a  b " << int(Qt::Key_Return) << true << "a  b" << QString();
    QTest::newRow("tabs are kept") << "\thello\t" << int(Qt::Key_Return) << true << "\thello\t" << QString();
    // The leading blank goes and the tab after it ends the trimming. At the other end the tab
    // comes first, so the blank before it stays: "\tx \t".
    QTest::newRow("a tab stops the trimming") << " \tx \t" << int(Qt::Key_Return) << true << "\tx \t"
                                              << QString();
    QTest::newRow("line feeds only: cleared") << "\n \n" << int(Qt::Key_Return) << false << QString() << QString();
    QTest::newRow("keypad Enter") << "hi" << int(Qt::Key_Enter) << true << "hi" << QString();
    // Other keys leave the text in the field, unlike Enter on a text of blanks, which clears it.
    QTest::newRow("Escape does not send") << "hi" << int(Qt::Key_Escape) << false << QString() << "hi";
    QTest::newRow("F5 does not send") << "hi" << int(Qt::Key_F5) << false << QString() << "hi";
}

void TestBottomWidget::enterSends()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(bool, sends);
    QFETCH(QString, sent);
    QFETCH(QString, fieldAfter);

    // Set beforehand so that its change can be seen: a sent text clears the flag, a key that sends
    // nothing leaves it alone.
    m_bar->startedByVoice = true;
    m_bar->textField()->setText(typed);
    // Makes sure the field took the text unchanged, line feeds included; otherwise the row would
    // test another input.
    QCOMPARE(m_bar->textField()->text(), typed);
    QSignalSpy spy(m_bar, &BottomWidget::signalSendMessage);
    MessageLog log;
    // The field passes Return and Enter on to the bar.
    QTest::keyClick(m_bar->textField(), Qt::Key(key));
    QCOMPARE(m_bar->textField()->text(), fieldAfter);
    // Logged for every row, Escape and F5 too: the key did reach the bar, which then chose not to
    // send.
    QVERIFY(log.contains(QtDebugMsg, QStringLiteral("keyPressEvent")));
    if (!sends) {
        QCOMPARE(spy.count(), 0);
        QVERIFY(m_bar->startedByVoice);
        return;
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 0); // a question
    QCOMPARE(spy.at(0).at(1).toString(), sent);
    QVERIFY(!m_bar->startedByVoice);
    QVERIFY(log.contains(QtInfoMsg, QStringLiteral("[time measurement] enter-key nlp interactive triggle")));
}

// The target is the level times 100, held between 25 and 100: 0.6 gives 60, 1.3 would give 130 and
// ends at 100, 0.1 would give 10 and ends at 25.
void TestBottomWidget::levelClamp_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("target");
    QTest::newRow("0.1") << 0.1 << 25.0;
    QTest::newRow("0.25") << 0.25 << 25.0;
    QTest::newRow("0.6") << 0.6 << 60.0;
    QTest::newRow("1.0") << 1.0 << 100.0;
    QTest::newRow("1.3") << 1.3 << 100.0;
    QTest::newRow("negative") << -0.5 << 25.0;
    // Every ordering comparison with NaN is false, so a clamp written the other way round could
    // let it through or end at 100. This row pins it to the lower bound.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 25.0;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 100.0;
}

void TestBottomWidget::levelClamp()
{
    QFETCH(double, level);
    QFETCH(double, target);
    m_bar->slotUpdateCurrentAudioVolume(level);
    // QCOMPARE compares doubles with a small tolerance, so rounding in the multiplication does not
    // matter.
    QCOMPARE(m_bar->targetAudioLevel(), target);
    // It only stores: in wave mode too.
    m_bar->setTextInputMode(false);
    m_bar->slotUpdateCurrentAudioVolume(level);
    QCOMPARE(m_bar->targetAudioLevel(), target);
}

void TestBottomWidget::clickOnTheWavesStopsOnce()
{
    QSignalSpy stops(m_bar, &BottomWidget::signalStopNAXO);
    // In text mode a click on the bar itself must not count as a stop.
    QTest::mouseClick(m_bar, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(stops.count(), 0);
    QVERIFY(!m_bar->isListening());

    m_bar->setTextInputMode(false);
    // Puts the target at 80, so that its fall back to 25 after the click can be seen.
    m_bar->slotUpdateCurrentAudioVolume(0.8);
    QTest::mouseClick(m_bar, Qt::LeftButton, Qt::NoModifier, QPoint(200, 30));
    QCOMPARE(stops.count(), 1);
    // The one click does everything at once: it signals the stop with the dialogue mode, ends
    // listening and the animation, and brings the field and the button back.
    QCOMPARE(stops.at(0).at(0).value<SystemMode>(), SYS_DIALOGUE);
    QVERIFY(!m_bar->isListening());
    QVERIFY(!m_bar->isAnimating());
    QCOMPARE(m_bar->targetAudioLevel(), 25.0);
    QVERIFY(m_bar->textField()->isVisible());
    QVERIFY(m_bar->voiceButton()->isVisible());

    // Back in text mode a further click does nothing.
    QTest::mouseClick(m_bar, Qt::LeftButton, Qt::NoModifier, QPoint(200, 30));
    QCOMPARE(stops.count(), 1);
}

void TestBottomWidget::voiceButtonSwitchesBeforeItSignals()
{
    bool listeningAtSignal = false;
    int starts = 0;
    // The lambda runs inside the emission and so records the state at that very moment. It holds
    // references to locals, which is fine as long as nothing emits the signal after this function
    // returns; cleanup() deletes the bar next.
    connect(m_bar, &BottomWidget::signalStartNAXOBtnClicked, this, [&] {
        ++starts;
        listeningAtSignal = m_bar->isListening();
    });
    QTest::mouseClick(m_bar->voiceButton(), Qt::LeftButton);
    QCOMPARE(starts, 1);
    // Receivers of the signal may rely on the bar being in wave mode already.
    QVERIFY(listeningAtSignal);
    QVERIFY(m_bar->startedByVoice);
    QVERIFY(!m_bar->textField()->isVisible());
    QVERIFY(!m_bar->voiceButton()->isVisible());
    QVERIFY(m_bar->isAnimating());
}

void TestBottomWidget::voiceTextAndInputSwitch()
{
    QSignalSpy spy(m_bar, &BottomWidget::signalSendMessage);
    // The text goes out through the same signal and with the same type 0 as a typed question, but
    // the voice flag ends up set, where Enter clears it.
    m_bar->sendVoiceText(QStringLiteral("打开浏览器"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 0);
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("打开浏览器"));
    QVERIFY(m_bar->startedByVoice);

    m_bar->setInputEnabled(false);
    QVERIFY(!m_bar->textField()->isEnabled());
    QVERIFY(!m_bar->voiceButton()->isEnabled());
    m_bar->setInputEnabled(true);
    QVERIFY(m_bar->textField()->isEnabled());
    QVERIFY(m_bar->voiceButton()->isEnabled());
}

void TestBottomWidget::layoutAndIcon()
{
    QCOMPARE(m_bar->size(), QSize(420, 56));
    QCOMPARE(m_bar->textField()->maxLength(), 200);
    // 420 - 36 = 384: the field leaves the width of the button free.
    QCOMPARE(m_bar->textField()->maximumWidth(), 420 - 36);
    QCOMPARE(m_bar->textField()->height(), 36);
    QCOMPARE(m_bar->textField()->placeholderText(), QStringLiteral("Speak or input text here"));
    QCOMPARE(m_bar->voiceButton()->size(), QSize(36, 36));
    // Repeated switches keep one entry of each in the layout.
    m_bar->setTextInputMode(true);
    m_bar->setTextInputMode(false);
    // Wave mode takes the field and the button out of the layout instead of just hiding them.
    QCOMPARE(m_bar->layout()->count(), 0);
    m_bar->setTextInputMode(true);
    // Two entries, although text mode has now been set three times since init() began.
    QCOMPARE(m_bar->layout()->count(), 2);
    QCOMPARE(m_bar->layout()->itemAt(0)->widget(), m_bar->textField());

    // The voice button's own icon: drawn from its SVG resource.
    const QIcon icon = m_bar->voiceButton()->icon();
    QVERIFY(!icon.isNull());
    // Starts fully transparent, so every opaque pixel counted below comes from the icon.
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        icon.paint(&painter, image.rect());
    }
    // Counts pixels that are nearly opaque and have a high red value. More than 20 of the 400 must
    // be so, which an icon that fails to render or comes out dark does not reach.
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            white += qAlpha(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) > 200;
    QVERIFY2(white > 20, qPrintable(QString::number(white)));
}

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(TestBottomWidget)
#include "tst_bottomwidget.moc"
