// Screenshots of the consent widget on a private X server in both palettes,
// for the locale the test runs in (registered for zh_CN and en_US): the two
// texts drawn, the link in its locale's words and colour, the buttons.

#include "imainwidget.h"
#include "licensewidget.h"
#include "screenshot.h"
#include "vbuttons.h"
#include "vguiapplicationhelper.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextBrowser>
#include <QtTest>

using namespace Screenshot;

class TestLicenseScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void consent_data();
    void consent();
};

void TestLicenseScreenshots::initTestCase()
{
    QVERIFY2(!QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty(),
             "no CJK font: install the test dependencies (scripts/install-deps --test)");
    QVERIFY(QDir().mkpath(QStringLiteral(TZ_SCREENSHOT_DIR)));
}

void TestLicenseScreenshots::consent_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestLicenseScreenshots::consent()
{
    QFETCH(bool, dark);
    const QString locale = QLocale::system().name();
    QVERIFY2(locale == QLatin1String("zh_CN") || locale == QLatin1String("en_US"), qPrintable(locale));
    VGuiApplicationHelper::instance()->setPaletteType(dark ? VGuiApplicationHelper::DarkType
                                                           : VGuiApplicationHelper::LightType);
    // The window's body behind the widget.
    QWidget host;
    host.setFixedSize(420, 600);
    host.setAutoFillBackground(true);
    LicenseWidget widget(WAKEUP_VOICE, QString(), &host);
    widget.initLayout(420, 600);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCoreApplication::processEvents();
    const QImage image = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(keep(image, QStringLiteral("license-%1-%2").arg(locale, dark ? "dark" : "light")));

    const QRgb background = image.pixel(2, 2);
    const int back = luminance(background);
    QVERIFY(dark ? back < 80 : back > 200);
    auto rectOf = [&](QWidget *w) { return QRect(w->mapTo(&host, QPoint()), w->size()); };
    for (QWidget *text : widget.texts()) {
        const Ink ink = inkIn(image, rectOf(text), background);
        QVERIFY2(ink.count > 200, qPrintable(QString::number(ink.count)));
        QVERIFY(dark ? ink.mean() > back + 40 : ink.mean() < back - 40);
    }
    // The link in its locale's words, drawn blue.
    QVERIFY(widget.linkLabel()->text().endsWith(locale == QLatin1String("zh_CN") ? QStringLiteral("隐私政策")
                                                                                  : QStringLiteral("Privacy Policy")));
    const QRect link = rectOf(widget.linkLabel());
    int blue = 0;
    for (int y = link.top(); y <= link.bottom(); ++y)
        for (int x = link.left(); x <= link.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            blue += qBlue(c) > 150 && qRed(c) < 100 && qGreen(c) < 100;
        }
    QVERIFY2(blue > 30, qPrintable(QString::number(blue)));
    // OK filled with the highlight colour, its text drawn on it.
    const QRect ok = rectOf(widget.okButton());
    const QRgb fill = image.pixel(ok.left() + 4, ok.center().y());
    QCOMPARE(QColor(fill), host.palette().color(QPalette::Highlight));
    QVERIFY(inkIn(image, ok, fill).count > 30);
    QVERIFY(inkIn(image, rectOf(widget.cancelButton()), background).count > 30);
}

QTEST_MAIN(TestLicenseScreenshots)
#include "tst_licensescreenshots.moc"
