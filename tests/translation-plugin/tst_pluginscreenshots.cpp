// Screenshots of the translation widget in its states and of the weather card,
// on a private X server in the light and the dark palette. Each picture is
// laid on a neutral desktop colour, checked for what it must show (text drawn,
// dark on the light palette and light on the dark one) and kept in the build
// tree.
#include "cloudfixture.h"
#include "iserviceplugin.h"
#include "peerprocess.h"
#include "screenshot.h"
#include "tcppeer.h"
#include "vguiapplicationhelper.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPluginLoader>
#include <QTextBrowser>
#include <QtTest>

namespace {

// A mid-tone with channels 106, 123 and 140, between a light card and a dark one, so the edges of
// either stand out in the saved picture.
const QColor kDesktop(0x6a, 0x7b, 0x8c);

// Pixels of rect far from the most common colour there (the fill): how many,
// and whether they are darker than it.
struct Ink
{
    // When this is 0, darker says nothing: it stays false both for light text and for no text, so
    // callers check count first.
    int count = 0;
    bool darker = false;
};

// Works in two passes: a histogram finds the fill colour, then pixels whose luminance is far from
// the fill's are counted and averaged. No text or font colour has to be known, as long as the
// background covers more pixels than any single text colour.
Ink inkIn(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    // Clips to the picture, since pixel() must not be asked for a point outside it. If nothing
    // overlaps, the loops do not run and the result is a count of 0.
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb fill = 0;
    // Starts below any real count, so the first entry is taken. On a tie the hash's order decides.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            fill = it.key();
        }
    Ink ink;
    long sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int l = Screenshot::luminance(image.pixel(x, y));
            // The margin of 60 leaves out faint antialiasing: on a fill of luminance 250, a pixel
            // of 200 is skipped and one of 40 is counted.
            if (qAbs(l - Screenshot::luminance(fill)) > 60) {
                ++ink.count;
                sum += l;
            }
        }
    // The count is tested first, which keeps the division from running with 0. Three pixels of 20,
    // 30 and 40 average 30, so on a fill of 250 they are darker.
    ink.darker = ink.count && sum / ink.count < Screenshot::luminance(fill);
    return ink;
}

// The arguments are what differs between days; the remaining fields are the same for each one.
QJsonObject day(const QString &week, const QString &weather, const QString &img, const QString &low,
                const QString &high)
{
    return {{"tempReal", "9℃"},  {"tempHigh", high},  {"tempLow", low},     {"weather", weather},
            {"city", "合肥"},    {"wind", "西北风2级"}, {"humidity", "50%"}, {"img", img},
            {"lastUpdateTime", "2020-05-06 08:05:00"}, {"week", week}};
}

} // namespace

// initTestCase() starts the peers and loads both plugins, and the tests then pick a plugin by its
// index in m_plugins. Each test sets a palette, has a service build a fresh widget under it, saves
// the picture and measures the text area, first light and then dark.
class TestPluginScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(TZ_SCREENSHOT_DIR));
        QVERIFY(m_cloud.init());
        // 70 is the state these tests use for online; translation() changes it for each row.
        m_network = std::make_unique<PeerProcess>(PeerProcess::peerPath("tz_peer_networkmanager"),
                                                  QStringList{"--state", "70"});
        QVERIFY(m_network->start("org.freedesktop.NetworkManager", PeerProcess::SystemBus));
        m_display = std::make_unique<PeerProcess>(PeerProcess::peerPath("display-peer"), QStringList{"1920", "1080"});
        QVERIFY(m_display->start("com.tessel.daemon.Display"));
        // The order here fixes the indexes used below: 0 is the translation plugin, 1 the weather
        // plugin.
        for (const char *name : {"libtranslation-plugin.so", "libweather-plugin.so"}) {
            auto *loader = new QPluginLoader(QStringLiteral(TZ_PLUGIN_DIR "/") + name, this);
            // The cast gives null when loading failed, and the entry is appended before the check
            // so that last() tests this very plugin.
            m_plugins << qobject_cast<IServicePlugin *>(loader->instance());
            QVERIFY2(m_plugins.last(), qPrintable(loader->errorString()));
        }
    }

    void translation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("online");
        // The peer leaves this request unanswered, which holds the widget in its waiting state for
        // the picture.
        QTest::newRow("translating") << "translating" << QByteArray(R"({"answer": "hang"})") << "hello" << true;
        QTest::newRow("translated") << "translated"
                                    << QByteArray(R"({"answer": "translation", "dst": "在这里，每一段被选中的文字都会被翻译成另一种语言，并显示在这个浮动的卡片里。"})")
                                    << "Here every selected text is translated into the other language." << true;
        QTest::newRow("failed") << "failed" << QByteArray(R"({"answer": "code", "code": 10105})") << "hello" << true;
        // One character over the limit of 1024. The name column becomes part of a file name, hence
        // no space in it.
        QTest::newRow("too long") << "toolong" << QByteArray("{}") << QString(1025, 'a') << true;
        QTest::newRow("offline") << "offline" << QByteArray("{}") << "hello" << false;
    }
    void translation()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, step);
        QFETCH(QString, content);
        QFETCH(bool, online);
        setNetworkState(online ? 70 : 20);
        // The script is a JSON array of steps, so the single step of the row is put in brackets.
        // One peer serves both palettes.
        TcpPeer api("its-peer", {"--cert", m_cloud.ca().certFile, "--key", m_cloud.ca().keyFile, "--api-key",
                                 CloudFixture::apiKey, "--api-secret", CloudFixture::apiSecret, "--app-id",
                                 CloudFixture::appId, "--script", "[" + QString::fromUtf8(step) + "]"});
        QVERIFY(api.start());
        // Has to follow start(), which gives the peer its port, and precede the service that makes
        // the request.
        QVERIFY(m_cloud.writeSettings(api.port()));
        for (const auto type : {VGuiApplicationHelper::LightType, VGuiApplicationHelper::DarkType}) {
            setPalette(type);
            IService *service = m_plugins.at(0)->createService("translation-local");
            service->service(QString::fromUtf8(QJsonDocument(QJsonObject{{"lang", "en|cn"}, {"content", content}})
                                                   .toJson(QJsonDocument::Compact)));
            // The test owns the widget from here on, and the widget outlives the service released
            // on the next line.
            std::unique_ptr<QWidget> widget(service->getServiceReply().widget);
            m_plugins.at(0)->releaseService(service);
            // Only these rows have an answer to wait for. The spy may be attached this late
            // because the answer is not handled until wait() runs the event loop.
            if (name == QLatin1String("translated") || name == QLatin1String("failed")) {
                QSignalSpy finished(widget.get(), SIGNAL(transFinished()));
                QVERIFY(finished.wait());
            }
            QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
            const QImage image = Screenshot::onDesktop(widget.get(), kDesktop);
            const QString file = QStringLiteral(TZ_SCREENSHOT_DIR "/translation-%1-%2.png")
                                     .arg(name, type == VGuiApplicationHelper::LightType ? "light" : "dark");
            QVERIFY(image.save(file));
            // geometry() is relative to the view's parent, so it fits the picture as long as that
            // parent and the picture share an origin.
            auto *view = widget->findChild<QTextBrowser *>("textView");
            const Ink ink = inkIn(image, view->geometry());
            // Comes before the colour check: without any text darker is false, which the dark
            // palette would accept.
            QVERIFY2(ink.count > 30, qPrintable(file));
            QCOMPARE(ink.darker, type == VGuiApplicationHelper::LightType);
        }
    }

    void weatherCard()
    {
        // The .invalid domain is reserved and never resolves, so no icon can come from the
        // network.
        const QString host = "http://weathericon.invalid/osweathericon/";
        // Five days go in, today first and yesterday second; the last check of the test expects
        // three WeatherItem children, not one per day.
        const QJsonArray days{day("今天", "多云", host + "01.png", "3℃", "12℃"), day("昨天", "晴", host + "00.png", "1℃", "9℃"),
                              day("下周二", "小雨", host + "07.png", "4℃", "11℃"), day("周三", "雷阵雨", host + "04.png", "6℃", "15℃"),
                              day("周四", "晴", host + "00.png", "8℃", "18℃")};
        const QJsonObject intent{{"data", QJsonObject{{"result", days}}},
                                 {"voice_answer", QJsonArray{QJsonObject{{"type", "TTS"}, {"content", "合肥今天多云"}}}}};
        const QString data = QString::fromUtf8(QJsonDocument(QJsonObject{{"intent", intent}}).toJson());
        for (const auto type : {VGuiApplicationHelper::LightType, VGuiApplicationHelper::DarkType}) {
            setPalette(type);
            IService *service = m_plugins.at(1)->createService("weather");
            service->service(data);
            const Reply reply = service->getServiceReply();
            m_plugins.at(1)->releaseService(service);
            // In the chat the card sits on the window's background.
            QWidget host;
            host.setAutoFillBackground(true);
            host.resize(360, 400);
            // The host takes ownership, so the card is deleted with it at the end of each pass.
            // The host is 360 wide, which leaves a margin of 10 on both sides of the 340 wide
            // card.
            reply.widget->setParent(&host);
            reply.widget->setFixedWidth(340);
            reply.widget->move(10, 10);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            const QImage image = Screenshot::onDesktop(reply.widget, kDesktop);
            const QString file = QStringLiteral(TZ_SCREENSHOT_DIR "/weather-card-%1.png")
                                     .arg(type == VGuiApplicationHelper::LightType ? "light" : "dark");
            QVERIFY(image.save(file));
            const QWidget *detail = reply.widget->findChild<QWidget *>("detail");
            const Ink ink = inkIn(image, detail->geometry());
            QVERIFY2(ink.count > 30, qPrintable(file));
            QCOMPARE(ink.darker, type == VGuiApplicationHelper::LightType);
            QCOMPARE(reply.widget->findChildren<QWidget *>("WeatherItem").size(), 3);
        }
    }

private:
    // Called before a service is created, so that the widget is built under the new palette.
    void setPalette(VGuiApplicationHelper::ColorType type)
    {
        VGuiApplicationHelper::instance()->setPaletteType(type);
        // The plugins' copies of the toolkit hear of it on the next turn of the loop.
        QCoreApplication::processEvents();
    }
    // The call blocks until the peer replies, so the new state is in place before a widget is
    // made. The argument must stay unsigned, as D-Bus matches methods by signature.
    static void setNetworkState(quint32 state)
    {
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.NetworkManager",
                                                           "/org/freedesktop/NetworkManager",
                                                           "com.tessel.test.NetworkManagerControl", "SetState");
        call << state;
        QDBusConnection::systemBus().call(call);
    }

    CloudFixture m_cloud;
    std::unique_ptr<PeerProcess> m_network;
    std::unique_ptr<PeerProcess> m_display;
    // The instances belong to their plugin libraries and are not deleted here.
    QList<IServicePlugin *> m_plugins;
};

QTEST_MAIN(TestPluginScreenshots)
#include "tst_pluginscreenshots.moc"
