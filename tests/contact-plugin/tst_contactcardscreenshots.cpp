// Screenshots of the conference cards on a private X server, in the light and
// the dark palette: one conference, a list, the editable card, a selection
// card and the keyboard-focus frame. Each picture is laid on a neutral
// desktop colour, checked for its texts (through the widget tree) and its
// colours (in the picture) and kept in the build tree.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

#include "conferencemsgstaticwidget.h"
#include "screenshot.h"
#include "titleitem.h"
#include "vguiapplicationhelper.h"

namespace {

const QColor kDesktop(0x6a, 0x7b, 0x8c);

ContactDetailMsg conference(int status)
{
    ContactDetailMsg c;
    c.title = QStringLiteral("产品评审会");
    c.participants = {{QStringLiteral("张三"), QString(), "u1", "zhangsan"}, {QStringLiteral("李四"), QString(), "u2", "lisi"}};
    c.duration = 5400000;
    c.startTime = QDateTime(QDate(2020, 6, 7), QTime(14, 30), Qt::LocalTime).toMSecsSinceEpoch();
    c.confId = QStringLiteral("conf-1");
    c.conferenceDialNumber = QStringLiteral("888 1234 5678");
    c.participantLimit = 10;
    c.status = status;
    c.isPayingUser = true;
    return c;
}

// The card's fill as laid on the chat's background.
QRgb fillOn(const QColor &background, bool light)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(background);
    QPainter painter(&pixel);
    QColor fill = light ? QColor(247, 247, 247, 200) : QColor(0x19, 0x19, 0x19, 204);
    painter.fillRect(0, 0, 1, 1, fill);
    painter.end();
    return pixel.pixel(0, 0);
}

QRect geometryIn(const QWidget *widget, const QWidget *card)
{
    return QRect(widget->mapTo(card, QPoint(0, 0)), widget->size());
}

QLabel *label(const QWidget *card, const QString &text)
{
    for (QLabel *l : card->findChildren<QLabel *>())
        if (l->text() == text)
            return l;
    return nullptr;
}

// Pixels of the rect within a few steps of the colour.
int pixelsNear(const QImage &image, const QRect &rect, const QColor &colour, int tolerance = 40)
{
    int count = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) <
                tolerance)
                ++count;
        }
    return count;
}

} // namespace

class TestContactCardScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(QDir().mkpath(TZ_SCREENSHOT_DIR)); }
    void cards_data();
    void cards();

private:
    QImage shoot(ConferenceMsgStaticWidget *card, const QString &name, bool light);
};

void TestContactCardScreenshots::cards_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("light");
    for (const char *mode : {"single", "list", "editable", "selection", "focus"}) {
        QTest::addRow("%s light", mode) << QString(mode) << true;
        QTest::addRow("%s dark", mode) << QString(mode) << false;
    }
}

QImage TestContactCardScreenshots::shoot(ConferenceMsgStaticWidget *card, const QString &name, bool light)
{
    const QImage image = Screenshot::onDesktop(card, kDesktop);
    Screenshot::keep(image, QStringLiteral("contact-card-%1-%2").arg(name, light ? "light" : "dark"));
    return image;
}

void TestContactCardScreenshots::cards()
{
    QFETCH(QString, mode);
    QFETCH(bool, light);
    VGuiApplicationHelper::instance()->setPaletteType(light ? VGuiApplicationHelper::LightType
                                                            : VGuiApplicationHelper::DarkType);
    QCoreApplication::processEvents();

    // In the chat the card sits in a list on the window's background.
    QWidget host;
    host.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&host);
    auto *before = new QPushButton("before", &host);
    layout->addWidget(before);
    auto *card = new ConferenceMsgStaticWidget(&host);
    card->setFixedWidth(380);
    layout->addWidget(card);
    if (mode == "single" || mode == "focus") {
        card->singleInit({conference(0)});
    } else if (mode == "list") {
        card->multipleInit({conference(0), conference(1), conference(2), conference(1)});
    } else if (mode == "editable") {
        QVector<ContactDetailMsg> list{conference(0)};
        card->createInviteConference(list);
    } else {
        ContactInviteMemberDetail detail;
        detail.duplicateUsers = {{{{"张三", "张三", "u1", "zhang3"}, {"张三", "张三", "u2", "zhang3b"}}, "张三"}};
        detail.canInviteNum = 2;
        card->invitePersonLimit(detail);
    }
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // No window manager on the private server hands out the activation.
    QApplication::setActiveWindow(&host);
    QTRY_VERIFY(host.isActiveWindow());
    if (mode == "selection")
        QTest::mouseClick(card->findChildren<CustomizeItem *>().first(), Qt::LeftButton);
    if (mode == "focus") {
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(&host, Qt::Key_Tab);
        QVERIFY(card->hasFocus());
    }
    const QImage image = shoot(card, mode, light);

    // The fill (a spot beside the heading text) and the text ink.
    const QRgb fillRgb = fillOn(host.palette().color(QPalette::Window), light);
    const QColor fill(fillRgb);
    QCOMPARE(pixelsNear(image, QRect(image.width() - 12, 12, 4, 4), fill, 12), 16);
    QLabel *heading = label(card, "联系人");
    QVERIFY(heading);
    const QImage headingImage = image.copy(geometryIn(heading, card));
    const Screenshot::Ink ink = Screenshot::inkIn(headingImage, headingImage.rect(), fillRgb);
    QVERIFY2(ink.count > 10, qPrintable(mode));
    QCOMPARE(ink.mean() < Screenshot::luminance(fillRgb), light);

    if (mode == "single" || mode == "list") {
        QLabel *waiting = label(card, "未开始");
        QVERIFY(waiting);
        QVERIFY(pixelsNear(image, geometryIn(waiting, card), QColor(0, 129, 255), 60) > 5);
        // The waiting icon beside it, drawn in the same blue.
        const QRect text = geometryIn(waiting, card);
        QVERIFY(pixelsNear(image, QRect(text.left() - 19, text.top(), 14, text.height()), QColor(0, 129, 255), 60) > 5);
    }
    if (mode == "single") {
        for (const char *text : {"会议号", "6月7日    14:30:00", "90分钟", "10人", "张三 李四 "})
            QVERIFY2(label(card, text), text);
    }
    if (mode == "list") {
        QCOMPARE(card->findChildren<CustomizeItem *>().size(), 3);
        QLabel *running = label(card, "进行中");
        QVERIFY(running);
        QVERIFY(pixelsNear(image, geometryIn(running, card), QColor(89, 190, 45), 60) > 5);
    }
    if (mode == "editable") {
        auto *modify = card->findChildren<QPushButton *>().last();
        QCOMPARE(modify->text(), QString("修 改"));
        QVERIFY(!modify->isEnabled());
        QVERIFY(label(card, "时间") && label(card, "时长") && label(card, "人数"));
    }
    if (mode == "selection") {
        QCOMPARE(card->findChildren<CustomizeItem *>().size(), 2);
        QVERIFY(dynamic_cast<TiTleItem *>(card->findChildren<CustomizeItem *>().first())->isSelected());
        QVERIFY(label(card, "zhang3b"));
    }
    // The focus frame is there only after Tab.
    const int framePixels = pixelsNear(image, QRect(0, 20, 2, image.height() - 40), QColor(0, 129, 255), 12);
    QCOMPARE(framePixels > 0, mode == "focus");
}

QTEST_MAIN(TestContactCardScreenshots)
#include "tst_contactcardscreenshots.moc"
