// The application-selection card of the built plugin on a private X server,
// in the light and the dark palette, inside a host as the chat holds it: the
// title, six named rows with their icons, the link, and the even rows' tint.
// Each picture is checked for what it shows and kept in the build tree.
// Without a parent the card fills itself from its own palette.
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QListView>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

#include "oscontrolhost.h"
#include "screenshot.h"
#include "vguiapplicationhelper.h"

using namespace Screenshot;

namespace {
constexpr int kWidth = 420;


// The card's fill where nothing else is drawn: left of the rows, halfway down.
QRgb fillOf(QWidget *card, QRgb below)
{
    QImage image(card->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(below);
    card->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixel(4, card->height() / 2);
}

bool near(QRgb actual, QColor expected)
{
    return qAbs(qRed(actual) - expected.red()) <= 3 && qAbs(qGreen(actual) - expected.green()) <= 3
           && qAbs(qBlue(actual) - expected.blue()) <= 3;
}

// colour at alpha 204 over red
QColor overRed(const QColor &colour)
{
    const auto mix = [](int top, int bottom) { return (top * 204 + bottom * 51 + 127) / 255; };
    return QColor(mix(colour.red(), 255), mix(colour.green(), 0), mix(colour.blue(), 0));
}
} // namespace

class TestAppSelectionScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void card_data();
    void card();
    void fillWithoutParent();

private:
    std::unique_ptr<QWidget> newCard();
    OSControlHost m_host;
};

void TestAppSelectionScreenshots::initTestCase()
{
    QVERIFY2(!QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty(),
             "no CJK font: install the test dependencies (scripts/install-deps --test)");
    QVERIFY(QDir().mkpath(QStringLiteral(TZ_SCREENSHOT_DIR)));
    QVERIFY(m_host.load());
}

std::unique_ptr<QWidget> TestAppSelectionScreenshots::newCard()
{
    Reply reply;
    if (!m_host.ask("EXEC_OPEN", "[]", reply) || reply.type != REPLY_CARD)
        return nullptr;
    return std::unique_ptr<QWidget>(reply.widget);
}

void TestAppSelectionScreenshots::card_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestAppSelectionScreenshots::card()
{
    QFETCH(bool, dark);
    VGuiApplicationHelper::instance()->setPaletteType(dark ? VGuiApplicationHelper::DarkType
                                                           : VGuiApplicationHelper::LightType);
    // The chat's column: a window-coloured host the card is put into.
    QWidget host;
    host.setFixedWidth(kWidth);
    host.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&host);
    column->setContentsMargins(10, 10, 10, 10);
    std::unique_ptr<QWidget> owned = newCard();
    QVERIFY(owned);
    QWidget *card = owned.release();
    column->addWidget(card);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCoreApplication::processEvents();

    const QImage image = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(keep(image, dark ? "appselection-dark" : "appselection-light"));
    const QRgb back = image.pixel(2, 2);
    const int backLuminance = luminance(back);
    QVERIFY2(dark ? backLuminance < 80 : backLuminance > 200, qPrintable(QString::number(backLuminance)));
    const auto rectOf = [&](QWidget *w) { return QRect(w->mapTo(&host, QPoint()), w->size()); };
    // Text drawn, lighter than the window on the dark palette, darker on the light one.
    const auto checkText = [&](const QRect &rect, int minimum, const QString &what) {
        const Ink ink = inkIn(image, rect, back);
        QVERIFY2(ink.count > minimum, qPrintable(what + ": " + QString::number(ink.count)));
        QVERIFY2(dark ? ink.mean() > backLuminance + 60 : ink.mean() < backLuminance - 60, qPrintable(what));
    };

    QLabel *title = labelOf(card, "常用应用");
    QLabel *link = labelOf(card, "在“应用商店”中查看更多...");
    QVERIFY(title && link);
    checkText(rectOf(title), 40, "title");
    checkText(rectOf(link), 100, "link");

    QListView *view = card->findChild<QListView *>();
    const QPoint viewOrigin = view->viewport()->mapTo(&host, QPoint());
    QList<int> rowLuminance;
    for (int row = 0; row < 6; ++row) {
        const QRect rect = view->visualRect(view->model()->index(row, 0)).translated(viewOrigin);
        QVERIFY2(rect.bottom() < image.height() && rect.height() >= 32, qPrintable(QString::number(row)));
        // The icon at the row's start, the name after it.
        const QRect icon(rect.left(), rect.top(), 40, rect.height());
        QVERIFY2(inkIn(image, icon, back).count > 150, qPrintable(QStringLiteral("icon of row %1").arg(row)));
        checkText(QRect(rect.left() + 40, rect.top(), 120, rect.height()), 30, QStringLiteral("name of row %1").arg(row));
        rowLuminance << luminance(image.pixel(rect.right() - 10, rect.center().y()));
    }
    // Even rows tinted: darker on the light palette, lighter on the dark one.
    for (int row = 0; row < 6; row += 2) {
        const int tint = rowLuminance.at(row) - rowLuminance.at(row + 1);
        QVERIFY2(dark ? tint >= 3 : tint <= -3, qPrintable(QStringLiteral("row %1: %2").arg(row).arg(tint)));
    }
}

void TestAppSelectionScreenshots::fillWithoutParent()
{
    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::DarkType);
    std::unique_ptr<QWidget> card = newCard();
    QVERIFY(card);
    card->resize(kWidth, card->height());
    // As the service hands it over: no parent, its own (dark) palette.
    const QColor window = card->palette().color(QPalette::Window);
    QVERIFY2(near(fillOf(card.get(), qRgb(255, 0, 0)), overRed(window)), qPrintable(window.name()));

    // Taken by the chat: the chat's palette, not one of its own.
    QWidget chat;
    QPalette chatPalette = chat.palette();
    chatPalette.setColor(QPalette::Window, QColor(0, 0, 255));
    chat.setPalette(chatPalette);
    card->setParent(&chat);
    QPalette own = card->palette();
    own.setColor(QPalette::Window, QColor(0, 255, 0));
    card->setPalette(own);
    QVERIFY(near(fillOf(card.get(), qRgb(255, 0, 0)), overRed(QColor(0, 0, 255))));
    card->setParent(nullptr);
    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::LightType);
}

QTEST_MAIN(TestAppSelectionScreenshots)
#include "tst_appselectionscreenshots.moc"
