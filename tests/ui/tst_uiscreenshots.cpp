// Screenshots of the chat view and the input bar on a private X server, in
// the light and the dark palette: the welcome page, the guide page of the
// installed guide texts, a chat with a growing question, an answer and a
// card, the spinner, a chat long enough to scroll at several widths, and the
// bar in text and in wave mode. Every timer is
// stopped before the grab; each picture is checked for what it must show
// (text drawn, its colour against the background, the waves, the spinner)
// and kept in the build tree.

#include "bottomwidget.h"
#include "screenshot.h"
#include "chatdisplaywidget.h"
#include "vblureffectwidget.h"
#include "vguiapplicationhelper.h"
#include "vlineedit.h"
#include "vspinner.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace Screenshot;

namespace {

constexpr int kWidth = 420;
constexpr int kChatHeight = 500;
constexpr int kBarHeight = 56;

// The assistant window's body as the main window lays it out: its frosted
// background, the chat view above and the input bar along the bottom.
class Host : public QWidget
{
public:
    Host()
    {
        setFixedSize(kWidth, kChatHeight + kBarHeight);
        setAutoFillBackground(true);
        background = new VBlurEffectWidget(this);
        background->setGeometry(rect());
        background->setMaskAlpha(255);
        chat = new ChatDisplayWidget(this);
        chat->resizeView(kWidth, kChatHeight);
        bar = new BottomWidget(this);
        bar->initLayout(kWidth, kBarHeight);
        bar->move(0, kChatHeight);
        bar->setTextInputMode(true);
    }
    // The window and its chat view at another width.
    void setViewWidth(int width)
    {
        setFixedWidth(width);
        background->setGeometry(rect());
        chat->resizeView(width, kChatHeight);
        bar->initLayout(width, kBarHeight);
    }
    QRect rectOf(QWidget *w) const { return QRect(w->mapTo(this, QPoint()), w->size()); }
    QTimer *barTimer() const { return bar->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly); }

    VBlurEffectWidget *background;
    ChatDisplayWidget *chat;
    BottomWidget *bar;
};

} // namespace

class TestUiScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pages_data();
    void pages();
    void chatWithCardAndSpinner_data();
    void chatWithCardAndSpinner();
    void scrollingChatKeepsClearOfTheBar_data();
    void scrollingChatKeepsClearOfTheBar();
    void barInWaveMode_data();
    void barInWaveMode();

private:
    void addThemes();
    void applyTheme();
    // Grabs the window once every timer is stopped and keeps the picture.
    QImage shot(const QString &name);
    // The background the palette gives the window.
    QRgb background(const QImage &image) const { return image.pixel(2, kChatHeight / 2); }
    // Text of the bubble drawn, lighter than the background on the dark
    // palette and darker on the light one.
    void checkBubble(const QImage &image, QWidget *bubble);

    Host *m_host = nullptr;
    bool m_dark = false;
};

void TestUiScreenshots::initTestCase()
{
    QVERIFY2(!QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty(),
             "no CJK font: install the test dependencies (scripts/install-deps --test)");
    QVERIFY(QDir().mkpath(QStringLiteral(TZ_SCREENSHOT_DIR)));
    // The guide texts as the build installs them.
    qputenv("TESSEL_ZIR_ROOT", TZ_STAGE_ROOT);
    QDir::setCurrent(QDir::tempPath());
    // A caret that does not blink looks the same in every grab.
    QApplication::setCursorFlashTime(0);
}

void TestUiScreenshots::addThemes()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestUiScreenshots::init()
{
    m_host = new Host;
}

void TestUiScreenshots::cleanup()
{
    delete m_host;
    m_host = nullptr;
}

void TestUiScreenshots::applyTheme()
{
    QFETCH(bool, dark);
    m_dark = dark;
    VGuiApplicationHelper::instance()->setPaletteType(dark ? VGuiApplicationHelper::DarkType
                                                           : VGuiApplicationHelper::LightType);
    QCOMPARE(VGuiApplicationHelper::instance()->themeType(),
             dark ? VGuiApplicationHelper::DarkType : VGuiApplicationHelper::LightType);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host));
}

QImage TestUiScreenshots::shot(const QString &name)
{
    m_host->chat->scroller()->widget()->adjustSize();
    QCoreApplication::processEvents(); // layouts and scroll positions settle
    if (VSpinner *spinner = m_host->chat->currentSpinner())
        spinner->stop();
    m_host->barTimer()->stop();
    const QImage image = m_host->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (!keep(image, name + (m_dark ? "-dark" : "-light")))
        qWarning() << "could not keep" << name;
    // The palette shows: a dark window on the dark palette, a light one else.
    const int back = luminance(background(image));
    if (m_dark)
        [&] { QVERIFY2(back < 80, qPrintable(QString::number(back))); }();
    else
        [&] { QVERIFY2(back > 200, qPrintable(QString::number(back))); }();
    return image;
}

void TestUiScreenshots::checkBubble(const QImage &image, QWidget *bubble)
{
    const QString text = qobject_cast<QTextBrowser *>(bubble)->toPlainText();
    const Ink ink = inkIn(image, m_host->rectOf(bubble), background(image));
    QVERIFY2(ink.count > 10 * text.size(), qPrintable(text + ": " + QString::number(ink.count)));
    const int back = luminance(background(image));
    if (m_dark)
        QVERIFY2(ink.mean() > back + 60, qPrintable(text));
    else
        QVERIFY2(ink.mean() < back - 60, qPrintable(text));
}

void TestUiScreenshots::pages_data()
{
    addThemes();
}

void TestUiScreenshots::pages()
{
    applyTheme();
    m_host->chat->showPage(ChatDisplayWidget::PAGE_WELCOME);
    QImage image = shot(QStringLiteral("welcome"));
    QCOMPARE(m_host->chat->bubbleWidgets().size(), 2);
    for (QWidget *bubble : m_host->chat->bubbleWidgets())
        checkBubble(image, bubble);
    // The bar's placeholder is drawn in its field.
    QVERIFY(inkIn(image, m_host->rectOf(m_host->bar), background(image)).count > 200);

    m_host->chat->showPage(ChatDisplayWidget::PAGE_GUIDE);
    image = shot(QStringLiteral("guide"));
    // The heading and the installed groups, each a title and its examples.
    const QVector<QWidget *> &bubbles = m_host->chat->bubbleWidgets();
    QVERIFY2(bubbles.size() > 4, qPrintable(QString::number(bubbles.size())));
    for (QWidget *bubble : bubbles) {
        if (m_host->rectOf(bubble).bottom() < kChatHeight)
            checkBubble(image, bubble);
    }
}

void TestUiScreenshots::chatWithCardAndSpinner_data()
{
    addThemes();
}

void TestUiScreenshots::chatWithCardAndSpinner()
{
    applyTheme();
    ChatDisplayWidget *chat = m_host->chat;
    chat->showPage(ChatDisplayWidget::PAGE_WELCOME);
    chat->slotReceiveText(0, QStringLiteral("北京"));
    chat->slotReceiveText(0, QStringLiteral("北京今天"));
    chat->slotReceiveText(0, QStringLiteral("北京今天天气怎么样"));
    chat->slotReceiveText(1, QStringLiteral("北京今天晴，气温18到25度，东南风二级，适合外出。"));
    auto *card = new QLabel(QStringLiteral("北京  晴  25°C"));
    card->setAlignment(Qt::AlignCenter);
    card->setFixedHeight(80);
    card->setStyleSheet(QStringLiteral("background: #3f8ee8; color: white; border-radius: 8px; font-size: 20px;"));
    chat->insertWidget(card);
    QImage image = shot(QStringLiteral("chat"));
    QCOMPARE(chat->bubbleWidgets().size(), 2);
    for (QWidget *bubble : chat->bubbleWidgets())
        checkBubble(image, bubble);
    QVERIFY(inkIn(image, m_host->rectOf(card), background(image)).count > card->width() * card->height() / 2);

    chat->slotReceiveText(0, QStringLiteral("明天呢"));
    chat->startSpinner();
    image = shot(QStringLiteral("spinner"));
    VSpinner *spinner = chat->currentSpinner();
    QVERIFY(spinner && spinner->isVisible());
    // The spinner's dots in the highlight colour, in the middle of the view.
    const QRect dots = m_host->rectOf(spinner);
    QCOMPARE(dots.center(), QPoint(kWidth / 2 - 1, kChatHeight / 2 - 1));
    const Ink ink = inkIn(image, dots, background(image));
    QVERIFY2(ink.count > 40, qPrintable(QString::number(ink.count)));
    int blue = 0;
    for (int y = dots.top(); y <= dots.bottom(); ++y)
        for (int x = dots.left(); x <= dots.right(); ++x)
            blue += qBlue(image.pixel(x, y)) > qRed(image.pixel(x, y)) + 80;
    QVERIFY2(blue > 20, qPrintable(QString::number(blue)));
}

void TestUiScreenshots::scrollingChatKeepsClearOfTheBar_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    for (int width : {300, kWidth, 560}) {
        QTest::addRow("light-%d", width) << false << width;
        QTest::addRow("dark-%d", width) << true << width;
    }
}

void TestUiScreenshots::scrollingChatKeepsClearOfTheBar()
{
    QFETCH(int, width);
    m_host->setViewWidth(width);
    applyTheme();
    ChatDisplayWidget *chat = m_host->chat;
    chat->showPage(ChatDisplayWidget::PAGE_WELCOME);
    // Lines that fill the whole bubble width, Chinese and English, until it scrolls.
    for (int turn = 0; turn < 4; ++turn) {
        chat->slotReceiveText(0, QStringLiteral("今天北京天气怎么样，明天呢，后天会下雨吗"));
        chat->slotReceiveText(1, QStringLiteral("本地测试服务：北京今天晴，气温十八到二十五度，东南风二级，适合外出，"
                                                "明天多云，后天有小雨。"));
        chat->slotReceiveText(0, QStringLiteral("hello, open the browser and open the file manager please"));
        chat->slotReceiveText(1, QStringLiteral("Hello! Opening the browser and the file manager for you now, "
                                                "hello hello open open open."));
    }
    // The scroll area shows its bar in an event of its own.
    const QScrollBar *bar = chat->scroller()->verticalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    const QImage image = shot(QStringLiteral("scrolling-chat-%1").arg(width));
    const QRect barRect = m_host->rectOf(const_cast<QScrollBar *>(bar));
    QVERIFY2(barRect.width() > 0 && barRect.right() < width, qPrintable(QString::number(barRect.right())));
    // The content drawn whole, the part the view clips included: nothing in
    // the bar's columns.
    QWidget *content = chat->scroller()->widget();
    const QImage whole = onDesktop(content, QColor(background(image)));
    const int barLeft = content->mapFromGlobal(bar->mapToGlobal(QPoint())).x();
    const Ink under = inkIn(whole, QRect(barLeft, 0, barRect.width(), whole.height()), background(image));
    QVERIFY2(under.count == 0, qPrintable(QStringLiteral("%1 pixels of text under the bar at x %2")
                                              .arg(under.count).arg(barLeft)));
    // Every bubble ends left of the bar; the visible ones are drawn.
    for (QWidget *bubble : chat->bubbleWidgets()) {
        const QRect r = m_host->rectOf(bubble);
        QVERIFY2(r.right() < barRect.left(), qPrintable(QStringLiteral("%1 >= %2").arg(r.right()).arg(barRect.left())));
        if (r.top() >= 0 && r.bottom() < kChatHeight)
            checkBubble(image, bubble);
    }
}

void TestUiScreenshots::barInWaveMode_data()
{
    addThemes();
}

void TestUiScreenshots::barInWaveMode()
{
    applyTheme();
    m_host->chat->showPage(ChatDisplayWidget::PAGE_WELCOME);
    m_host->chat->slotReceiveText(0, QStringLiteral("打开浏览器"));
    BottomWidget *bar = m_host->bar;
    bar->setTextInputMode(false);
    m_host->barTimer()->stop();
    bar->slotUpdateCurrentAudioVolume(0.9);
    for (int i = 0; i < 80; ++i)
        bar->tick();
    const QImage image = shot(QStringLiteral("wave"));
    QVERIFY(!bar->textField()->isVisible());
    // The waves: blue towards the left end, green towards the right.
    const QRect area = m_host->rectOf(bar);
    int blue = 0, green = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (x < area.center().x() - 60)
                blue += qBlue(c) > qRed(c) + 40 && qBlue(c) > qGreen(c);
            else if (x > area.center().x() + 60)
                green += qGreen(c) > qRed(c) + 30 && qGreen(c) > qBlue(c);
        }
    QVERIFY2(blue > 200, qPrintable(QString::number(blue)));
    QVERIFY2(green > 200, qPrintable(QString::number(green)));
    checkBubble(image, m_host->chat->bubbleWidgets().first());
}

QTEST_MAIN(TestUiScreenshots)
#include "tst_uiscreenshots.moc"
