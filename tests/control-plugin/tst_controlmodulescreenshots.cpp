// Screenshots of the module in the test control centre on a private X
// server, light and dark, with the build's zh_CN catalog: the list beside
// the assistant page as active() leaves them, and a key-cap row at rest and
// in edit mode. Each picture is checked for what it must show and kept in
// the build tree.
#include "controlcenterhost.h"
#include "keylabel.h"
#include "modulepeers.h"
#include "moduleinterface.h"
#include "screenshot.h"
#include "shortcutitem.h"
#include "shortcutkey.h"
#include "vbuttons.h"
#include "vguiapplicationhelper.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>
#include <QtTest>

using namespace Screenshot;

namespace {
// Maps w's corner into top's coordinates, so the rectangle can index pixels in a picture grabbed
// from top. w must be a descendant of top, as mapTo() requires.
QRect rectIn(QWidget *top, QWidget *w)
{
    return QRect(w->mapTo(top, QPoint()), w->size());
}
} // namespace

// One host with one loaded module serves all rows, so a row has to set its own palette and bring
// the host to a known state before it takes a picture. The key-cap rows leave the host alone and
// build a small frame instead.
class TestControlModuleScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void host_data();
    void host();
    void keyCaps_data();
    void keyCaps();

private:
    // Rows for tests whose only parameter is the palette; keyCaps_data() writes out its own
    // because it has a second column.
    void themes();
    // Reads the "dark" column of the current row, so it can only be called from a test whose data
    // function declares that column.
    bool applyTheme();
    QImage shot(QWidget *widget, const QString &name);

    ModulePeers m_peers;
    // Created late in initTestCase() and deleted in cleanupTestCase(). It stays null when the
    // setup stops earlier, and deleting null does nothing.
    ControlCenterHost *m_host = nullptr;
};

void TestControlModuleScreenshots::initTestCase()
{
    // The texts checked below are Chinese. Without a font for them the ink counts could be met by
    // placeholder boxes instead of real characters.
    QVERIFY2(!QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty(),
             "no CJK font: install the test dependencies (scripts/install-deps --test)");
    // mkpath() also succeeds when the directory is already there, so a second run in the same
    // build tree works.
    QVERIFY(QDir().mkpath(QStringLiteral(TZ_SCREENSHOT_DIR)));
    // The order matters: the peers run before the module is loaded, and the host has its frame
    // before the module is initialized. QVERIFY leaves the function on failure, so module() is not
    // used after a failed load.
    QVERIFY(m_peers.start());
    m_host = new ControlCenterHost;
    QVERIFY2(m_host->loadModule(QStringLiteral(TZ_CONTROL_MODULE_DIR)), qPrintable(m_host->error()));
    m_host->attachFrame();
    m_host->module()->preInitialize(false, vccV20::FrameProxyInterface::Normal);
    m_host->module()->initialize();
}

void TestControlModuleScreenshots::cleanupTestCase()
{
    // Done here rather than in a destructor of the test, so the widgets go while the QApplication
    // in main() still exists.
    delete m_host;
}

void TestControlModuleScreenshots::themes()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

bool TestControlModuleScreenshots::applyTheme()
{
    QFETCH(bool, dark);
    // The palette belongs to the whole application and stays set after the row ends, which is why
    // the rows set it themselves before they show a widget.
    VGuiApplicationHelper::instance()->setPaletteType(dark ? VGuiApplicationHelper::DarkType
                                                           : VGuiApplicationHelper::LightType);
    return dark;
}

// Shows the widget, waits until it is on screen, grabs it and stores the picture under name. The
// returned image is the one the callers measure, so their checks do not depend on the stored file.
QImage TestControlModuleScreenshots::shot(QWidget *widget, const QString &name)
{
    widget->show();
    // QVERIFY expands to a plain return, which a function returning QImage cannot contain; the
    // void lambda takes it. A failure is recorded, but shot() goes on and still returns a picture.
    [&] { QVERIFY(QTest::qWaitForWindowExposed(widget)); }();
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A picture that cannot be stored gives a warning and does not fail the test.
    if (!keep(image, name))
        qWarning() << "could not keep" << name;
    return image;
}

void TestControlModuleScreenshots::host_data()
{
    themes();
}

void TestControlModuleScreenshots::host()
{
    const bool dark = applyTheme();
    // The host is shared, so what the light row pushed is popped before the dark row calls
    // active(). The check for exactly two pushed widgets relies on this.
    m_host->popAll();
    m_host->module()->active();
    m_host->resize(900, 640);
    const QImage image = shot(m_host, QStringLiteral("control-module-") + (dark ? "dark" : "light"));
    const QList<QWidget *> pushed = m_host->pushedWidgets();
    QCOMPARE(pushed.size(), 2);
    QWidget *list = pushed[0];
    QWidget *page = pushed[1];
    // Side by side: the list on the left, the page to its right.
    QVERIFY(rectIn(m_host, list).right() < rectIn(m_host, page).left());
    // A point near the bottom left corner stands for the window background: in a picture 640
    // pixels high it is (2, 637). The gap between the limits 80 and 200 makes a half-applied
    // palette fail in both rows.
    const QRgb back = image.pixel(2, image.height() - 3);
    QVERIFY2(dark ? luminance(back) < 80 : luminance(back) > 200, qPrintable(QString::number(luminance(back))));

    auto *view = list->findChild<QListView *>();
    const QStringList titles {QString::fromUtf8("桌面智能助手"), QString::fromUtf8("语音听写"),
                              QString::fromUtf8("语音朗读"), QString::fromUtf8("文本翻译")};
    for (int row = 0; row < 4; ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        QCOMPARE(index.data().toString(), titles[row]);
        // visualRect() is in viewport coordinates, so the corner is mapped from the viewport and
        // not from the view, whose frame could shift it.
        const QRect rowRect(view->viewport()->mapTo(m_host, view->visualRect(index).topLeft()),
                            view->visualRect(index).size());
        // The row's own colour (its background, selected or not), then its
        // icon on the left and its title after it.
        const QRgb rowBack = image.pixel(rowRect.right() - 2, rowRect.top() + 2);
        // The icon strip takes columns left to left + 47 and the text rectangle below starts at
        // left + 48, so no pixel counts for both.
        const QRect icon(rowRect.left(), rowRect.top(), 48, rowRect.height());
        // Ink is measured against the row's own colour, so the highlight of a selected row does
        // not count as drawing.
        const Ink iconInk = inkIn(image, icon, rowBack);
        QVERIFY2(iconInk.count > 200, qPrintable(titles[row] + ": icon " + QString::number(iconInk.count)));
        const Ink text = inkIn(image, rowRect.adjusted(48, 0, 0, 0), rowBack);
        QVERIFY2(text.count > 30, qPrintable(titles[row] + ": text " + QString::number(text.count)));
    }
    // The page is drawn: its labels (such as the microphone test's title).
    QStringList texts;
    // Hidden labels are skipped: a title that exists but is not shown must not satisfy the check.
    for (auto *label : page->findChildren<QLabel *>())
        if (label->isVisible())
            texts << label->text();
    QVERIFY2(texts.contains(QString::fromUtf8("语音检测")), qPrintable(texts.join('|')));
    const Ink pageInk = inkIn(image, rectIn(m_host, page), back);
    QVERIFY2(pageInk.count > 2000, qPrintable(QString::number(pageInk.count)));
}

// All four pairs of palette and mode, since the two modes show different parts of the row.
void TestControlModuleScreenshots::keyCaps_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("edit");
    QTest::newRow("light") << false << false;
    QTest::newRow("dark") << true << false;
    QTest::newRow("edit light") << false << true;
    QTest::newRow("edit dark") << true << true;
}

void TestControlModuleScreenshots::keyCaps()
{
    const bool dark = applyTheme();
    QFETCH(bool, edit);
    // The frame is on the stack and owns the layout and the item, so each row starts with a fresh
    // item and frees it on every way out.
    QFrame frame;
    frame.setAutoFillBackground(true);
    frame.resize(420, 56);
    auto *layout = new QVBoxLayout(&frame);
    auto *item = new ShortcutItem(&frame);
    item->addBackground();
    layout->addWidget(item);
    item->setShortcutInfo({QString::fromUtf8("语音听写"), "<Control><Alt>D"});
    item->onEditMode(edit);
    const QImage image = shot(&frame, QStringLiteral("control-keycaps-%1%2").arg(edit ? "edit-" : "", dark ? "dark" : "light"));
    // Four pixels in from the left edge, at mid-height, lies on the row's panel; the title's ink
    // is counted against this colour, not the frame's.
    const QRgb panel = image.pixel(rectIn(&frame, item).left() + 4, rectIn(&frame, item).center().y());
    const Ink title = inkIn(image, rectIn(&frame, item->titleLabel()), panel);
    QVERIFY2(title.count > 30, qPrintable(QString::number(title.count)));
    if (!edit) {
        QCOMPARE(item->keyRow()->keyLabels().size(), 3);
        // Read after applyTheme(), so the expected colour follows the current palette.
        const QColor highlight = frame.palette().color(QPalette::Highlight);
        for (KeyLabel *cap : item->keyRow()->keyLabels()) {
            const QRect rect = rectIn(&frame, cap);
            // Each cap's text in the highlight colour.
            int highlighted = 0;
            // QRect's right() and bottom() name the last pixel inside the rectangle, hence the <=
            // in both loops.
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    const QColor c(image.pixel(x, y));
                    // Each channel may be off by up to 39, which lets in smoothed glyph edges: a
                    // highlight green of 120 accepts 81 to 159.
                    if (qAbs(c.red() - highlight.red()) < 40 && qAbs(c.green() - highlight.green()) < 40
                        && qAbs(c.blue() - highlight.blue()) < 40)
                        ++highlighted;
                }
            QVERIFY2(highlighted > 8, qPrintable(cap->text() + ": " + QString::number(highlighted)));
        }
    } else {
        // Edit mode swaps the caps for the buttons, so the caps must be gone and the delete button
        // must show enough clearly red pixels.
        QVERIFY(!item->keyRow()->isVisible());
        const QRect button = rectIn(&frame, item->deleteButton());
        int red = 0;
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int x = button.left(); x <= button.right(); ++x) {
                const QRgb c = image.pixel(x, y);
                if (qRed(c) > 200 && qGreen(c) < 120 && qBlue(c) < 120)
                    ++red;
            }
        QVERIFY2(red > 60, qPrintable(QString::number(red)));
    }
}

int main(int argc, char **argv)
{
    // The module picks its catalog by the locale; the build stages them.
    qputenv("LC_ALL", "zh_CN.UTF-8");
    // Set before the QApplication is built, because its constructor already takes up the locale.
    // QTEST_MAIN would build the application first, hence the handwritten main().
    qputenv("TESSEL_ZIR_ROOT", TZ_STAGE_ROOT);
    QApplication app(argc, argv);
    TestControlModuleScreenshots test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_controlmodulescreenshots.moc"
