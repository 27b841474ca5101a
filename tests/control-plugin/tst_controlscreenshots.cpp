// Screenshots of the settings module's pages on a private X server, in the
// light and the dark palette and with the zh_CN catalog: the assistant page
// with its microphone test at rest, testing, ended and offline, and the dictation,
// speech-output and translation pages. Each picture is checked for what it
// must show (its texts drawn, the description in its colour, the level
// wave) and kept in the build tree.
#include "aqcwrapper.h"
#include "assistantsettingwidget.h"
#include "controlpeers.h"
#include "desktoppeer.h"
#include "screenshot.h"
#include "soundserver.h"
#include "speechpeer.h"
#include "texttranslatesettingwidget.h"
#include "tipslabel.h"
#include "vbuttons.h"
#include "vguiapplicationhelper.h"
#include "voiceanimationwidget.h"
#include "voiceiatsettingwidget.h"
#include "voicettssettingwidget.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QJsonArray>
#include <QLabel>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace ControlPeers;
using namespace Screenshot;

namespace {
// One fixed size for all pages, so the sampled points and ink limits mean the same in every
// picture.
constexpr QSize kPage(560, 640);

QRect rectIn(QWidget *top, QWidget *w)
{
    return QRect(w->mapTo(top, QPoint()), w->size());
}
} // namespace

// The peers started in initTestCase() stay up for the whole run, while the page is built anew for
// each row and dropped in cleanup(). A row therefore has to set whatever peer state it depends on.
class TestControlScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void pages_data();
    void pages();
    void assistantPage_data();
    void assistantPage();

private:
    void applyTheme();
    QImage shot(QWidget *page, const QString &name);
    // A label's text is drawn: ink within it, darker than the window on the
    // light palette and lighter on the dark one.
    void checkText(const QImage &image, QWidget *page, QLabel *label);

    DesktopPeer m_desktop;
    SpeechPeer m_speech;
    std::unique_ptr<PeerProcess> m_assistant;
    std::unique_ptr<PeerProcess> m_dock;
    std::unique_ptr<PeerProcess> m_network;
    QTranslator m_catalog;
    // Set by applyTheme(). shot() uses it for the file name and the background check, checkText()
    // for the direction of the contrast, and pages() for the expected description colour.
    bool m_dark = false;
    // The page of the current row. As the last member it would also be destroyed before the peers
    // and the catalog if it were still set at the end.
    std::unique_ptr<QWidget> m_page;
};

void TestControlScreenshots::initTestCase()
{
    QVERIFY2(!QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty(),
             "no CJK font: install the test dependencies (scripts/install-deps --test)");
    QVERIFY(QDir().mkpath(QStringLiteral(TZ_SCREENSHOT_DIR)));
    // The catalog is a member, so it outlives the pages that show its texts.
    QVERIFY(loadChineseCatalog(&m_catalog));
    QVERIFY(m_desktop.start());
    // The three shortcuts differ only in their last key, D, R and F. Their common Ctrl+Alt is what
    // pages() looks for in the descriptions.
    QVERIFY(m_desktop.setState("shortcut.speech-to-text", "{\"Accels\":[\"<Control><Alt>D\"]}"));
    QVERIFY(m_desktop.setState("shortcut.text-to-speech", "{\"Accels\":[\"<Control><Alt>R\"]}"));
    QVERIFY(m_desktop.setState("shortcut.translation", "{\"Accels\":[\"<Control><Alt>F\"]}"));
    // assistant() returns a plain pointer, and the unique_ptr takes ownership of it.
    m_assistant.reset(assistant());
    QVERIFY(m_assistant->start("com.sarnova.zirarududoz"));
    m_dock.reset(new PeerProcess(PeerProcess::peerPath("dockicon-peer")));
    QVERIFY(m_dock->start("com.sarnova.zirarududoz.dock"));
    // This peer goes on the system bus, unlike the two before it. It starts in state 70, which
    // assistantPage() also sets for its rows that are not offline.
    m_network.reset(new PeerProcess(PeerProcess::peerPath("tz_peer_networkmanager"), {"--state", "70"}));
    QVERIFY(m_network->start("org.freedesktop.NetworkManager", PeerProcess::SystemBus));
    QVERIFY(m_speech.start());
    // The store is local, so its values are written out at the latest when this function returns,
    // before the first page is built.
    QSettings store(QStringLiteral("sarnova"), QStringLiteral("TesselVoiceWakeuper"));
    store.setValue("base/enable", true);
    store.setValue("base/enableOneshot", true);
}

// Runs after each row, failed ones included, so a page left behind by a failed check does not live
// on into the next row.
void TestControlScreenshots::cleanup()
{
    m_page.reset();
}

void TestControlScreenshots::applyTheme()
{
    QFETCH(bool, dark);
    m_dark = dark;
    VGuiApplicationHelper::instance()->setPaletteType(dark ? VGuiApplicationHelper::DarkType
                                                           : VGuiApplicationHelper::LightType);
}

// Brings the page to the fixed size, lets the waves settle, grabs and stores the picture, and
// checks that the background fits the palette. Changes to the page's state have to be finished
// before the call.
QImage TestControlScreenshots::shot(QWidget *page, const QString &name)
{
    page->setFixedSize(kPage);
    page->setAutoFillBackground(true);
    page->show();
    // The void lambdas here and below take the plain return in QVERIFY. A failure is recorded, yet
    // the image is still returned and the caller goes on.
    [&] { QVERIFY(QTest::qWaitForWindowExposed(page)); }();
    QCoreApplication::processEvents();
    // The ticks are called directly instead of waiting for the timers, so the wave gets the same
    // number of extra steps on a slow machine. Pages without a wave skip the loop.
    for (auto *animation : page->findChildren<VoiceAnimationWidget *>()) {
        // A few ticks give the wave its height; then it holds still.
        for (int i = 0; i < 40; ++i)
            animation->tick();
        for (auto *timer : animation->findChildren<QTimer *>())
            timer->stop();
    }
    const QImage image = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The name is put together from the page and the palette: "assistant-rest" in the dark row
    // becomes "control-assistant-rest-dark".
    if (!keep(image, "control-" + name + (m_dark ? "-dark" : "-light")))
        qWarning() << "could not keep" << name;
    const int back = luminance(image.pixel(2, image.height() - 3));
    if (m_dark)
        [&] { QVERIFY2(back < 80, qPrintable(QString::number(back))); }();
    else
        [&] { QVERIFY2(back > 200, qPrintable(QString::number(back))); }();
    return image;
}

// A failed check returns from this helper only; the calling loop goes on to the next label, so one
// run can report several bad labels.
void TestControlScreenshots::checkText(const QImage &image, QWidget *page, QLabel *label)
{
    QVERIFY2(label && label->isVisible(), label ? qPrintable(label->text()) : "no label");
    const QRgb back = image.pixel(2, image.height() - 3);
    // The rectangle may reach outside the picture, while pixel() needs a point inside it. The
    // corner is therefore clamped: in a picture 560 pixels wide, a left edge of -3 reads column 0
    // and one of 600 reads column 559.
    const QRect rect = rectIn(page, label);
    // Labels in rows sit on the row's panel: compare with the colour there.
    const QRgb around = image.pixel(qBound(0, rect.left(), image.width() - 1), qBound(0, rect.top(), image.height() - 1));
    // The count comes first, as a mean over hardly any ink would say nothing about the text's
    // colour.
    const Ink ink = inkIn(image, rect, around);
    QVERIFY2(ink.count > 20, qPrintable(label->text() + ": " + QString::number(ink.count)));
    // The contrast is taken against the window background, not the panel. A dark background of 40
    // needs a mean above 100, and a light one of 248 needs a mean below 208.
    if (m_dark)
        QVERIFY2(ink.mean() > luminance(back) + 60, qPrintable(label->text()));
    else
        QVERIFY2(ink.mean() < luminance(back) - 40, qPrintable(label->text()));
}

// The number in the "page" column selects both the name and, in pages(), the widget class, so the
// order of the names must match the branches there.
void TestControlScreenshots::pages_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("page");
    for (int page = 0; page < 3; ++page) {
        const char *names[] = {"dictation", "speech-output", "translation"};
        QTest::addRow("%s light", names[page]) << false << page;
        QTest::addRow("%s dark", names[page]) << true << page;
    }
}

void TestControlScreenshots::pages()
{
    applyTheme();
    QFETCH(int, page);
    const char *names[] = {"dictation", "speech-output", "translation"};
    // The page is built after applyTheme(), so it starts out in the row's palette.
    if (page == 0)
        m_page.reset(new VoiceIatSettingWidget);
    else if (page == 1)
        m_page.reset(new VoiceTTSSettingWidget);
    else
        m_page.reset(new TextTranslateSettingWidget);
    const QImage image = shot(m_page.get(), names[page]);
    auto *description = m_page->findChild<vcc::widgets::TipsLabel *>();
    // Shows that the accelerator from the desktop peer reached the text. Leaving out the last key
    // lets one check serve all three pages.
    QVERIFY(description->text().contains("(Ctrl+Alt+"));
    // The description in its own colour.
    const Ink ink = inkIn(image, rectIn(m_page.get(), description), image.pixel(2, image.height() - 3));
    QVERIFY(ink.count > 50);
    const QColor expected(m_dark ? "#C0C6D4" : "#8AA1B4");
    // Smoothed glyph edges mix the text colour with the background and pull the mean towards it,
    // hence the wide tolerance of 60.
    QVERIFY2(qAbs(ink.mean() - luminance(expected.rgb())) < 60, qPrintable(QString::number(ink.mean())));
    // The description has had its own colour check above and is left out here.
    for (auto *label : m_page->findChildren<QLabel *>())
        if (label != description && label->isVisible())
            checkText(image, m_page.get(), label);
}

void TestControlScreenshots::assistantPage_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("state");
    // assistantPage() branches on these numbers: 0 rest, 1 testing, 2 ended, 3 offline. A new
    // state needs its name added in both functions.
    for (int state = 0; state < 4; ++state) {
        const char *names[] = {"rest", "testing", "ended", "offline"};
        QTest::addRow("%s light", names[state]) << false << state;
        QTest::addRow("%s dark", names[state]) << true << state;
    }
}

// Drives a real page into the wanted state through its buttons, the sound source and the peers,
// and only then takes the picture. The ended rows take the same way as the testing rows and go one
// step further.
void TestControlScreenshots::assistantPage()
{
    applyTheme();
    QFETCH(int, state);
    // Configured before the button is clicked, so the verdict and the recognized words are in
    // place when a test starts.
    QVERIFY(m_speech.configure({{"aqcVerdict", "1000"},
                                {"events", QJsonArray {SpeechPeer::result({{QString::fromUtf8("小岚")}, {QString::fromUtf8("帮我预约")}}, false)}}}));
    auto *page = new AssistantSettingWidget;
    // m_page takes ownership at once, so a failed check further down does not leak the page; the
    // plain pointer keeps the concrete type for the calls below.
    m_page.reset(page);
    page->setFixedSize(kPage);
    page->show();
    // The network peer keeps its state between rows, so each row sets its own and does not depend
    // on which row ran before.
    QVERIFY(setNetworkState(state == 3 ? 20 : 70));
    if (state == 3) {
        // isVisibleTo(page) leaves out buttons that are hidden on the page. Offline, the click
        // must end in the network message instead of a running test.
        for (auto *button : page->findChildren<VCommandLinkButton *>())
            if (button->isVisibleTo(page))
                button->click();
        QCOMPARE(page->resultText(), QString::fromUtf8("网络不可用"));
    }
    if (state == 1 || state == 2) {
        for (auto *button : page->findChildren<VCommandLinkButton *>())
            if (button->isVisibleTo(page))
                button->click();
        QCOMPARE(page->voiceTestState(), AssistantSettingWidget::VoiceTesting);
        // QVector takes the count first: 8000 samples, each with the value 9000. They are written
        // after the page has reported that it is testing.
        QVERIFY(writeToSource(pcm16(QVector<qint16>(8000, 9000))));
        // The transcript arrives through the event loop, so the check is repeated until there is
        // text or the time runs out.
        QTRY_VERIFY(!page->transcriptText().isEmpty());
    }
    if (state == 2) {
        // The end state is also reached later. Its message is compared only after the state has
        // changed, since it may not be there before.
        page->aqcWrapper()->stop();
        QTRY_COMPARE(page->voiceTestState(), AssistantSettingWidget::VoiceTestEnd);
        QCOMPARE(page->resultText(), QString::fromUtf8("当前收音正常"));
    }
    const char *names[] = {"rest", "testing", "ended", "offline"};
    const QImage image = shot(page, QString("assistant-") + names[state]);
    QStringList texts;
    for (auto *label : page->findChildren<QLabel *>()) {
        // An empty label has no ink and would fail checkText(), so it is skipped along with the
        // hidden ones.
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        texts << label->text();
        checkText(image, page, label);
    }
    QVERIFY2(texts.contains(QString::fromUtf8("语音检测")), qPrintable(texts.join('|')));
    QVERIFY(texts.contains(QString::fromUtf8("你好，小岚！北京天气怎样？")));
    if (state == 1) {
        QVERIFY(texts.contains(QString::fromUtf8("现在请说\"小岚，帮我预约明天早上10点的视频会议\"")));
        // The wave is drawn under the texts.
        auto *animation = page->findChild<VoiceAnimationWidget *>();
        QVERIFY(animation && animation->isVisible());
        // The top left pixel of the wave's area serves as its background, so the wave must not
        // reach into that corner.
        const Ink wave = inkIn(image, rectIn(page, animation), image.pixel(rectIn(page, animation).topLeft()));
        QVERIFY2(wave.count > 100, qPrintable(QString::number(wave.count)));
    }
    if (state == 2)
        QVERIFY(texts.contains(QString::fromUtf8("当前收音正常")));
    if (state == 3)
        QVERIFY(texts.contains(QString::fromUtf8("网络不可用")));
    // In the testing rows the microphone test is still running, so it is stopped before cleanup()
    // deletes the page. The ended rows have stopped it already, and the other two states never
    // started one.
    if (state == 1)
        page->aqcWrapper()->stop();
}

// The ready-made main() is enough here, because initTestCase() loads the catalog itself and
// nothing has to be set before the application exists.
QTEST_MAIN(TestControlScreenshots)
#include "tst_controlscreenshots.moc"
