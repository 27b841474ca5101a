// The weather plugin loaded as the host loads it: its service, the card it
// builds from the cloud's weather result, the icons it finds compiled in or
// fetches from the loopback icon server, and the theme switch.
#include "iserviceplugin.h"
#include "tcppeer.h"
#include "vguiapplicationhelper.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPluginLoader>
#include <QtTest>

namespace {

// Builds one day of the weather result with fixed values, so a test names only the weekday, the
// weather and, where it matters, the icon. Every value is a string, and the temperatures carry
// their unit, which the card has to strip.
QJsonObject entry(const QString &week, const QString &weather, const QString &img = QStringLiteral("/01.png"))
{
    return {{"tempReal", "23℃"},   {"tempHigh", "12℃"},  {"tempLow", "3℃"},
            {"weather", weather}, {"city", "合肥"},      {"wind", "西北风2级"},
            {"humidity", "50%"},  {"img", img},          {"lastUpdateTime", "2020-05-06 08:05:00"},
            {"date", "2020-05-06"}, {"week", week}};
}

// Wraps the entries as intent.data.result and sets the spoken answer beside data, giving compact
// JSON as the service takes it. Passing QJsonValue::Undefined leaves voice_answer out; a plain
// QJsonValue() is null, not undefined, so the key is then written with a null value.
QString result(const QJsonArray &entries, const QJsonValue &voice = QJsonArray{QJsonObject{
                                               {"type", "TTS"}, {"content", "合肥今天多云"}}})
{
    QJsonObject intent{{"data", QJsonObject{{"result", entries}}}};
    if (!voice.isUndefined())
        intent.insert("voice_answer", voice);
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"intent", intent}}).toJson(QJsonDocument::Compact));
}

QString labelText(QWidget *card, const char *name)
{
    // A missing label gives a marker text instead of a null dereference, so a comparison fails
    // readably and a test can also assert that a label is absent.
    auto *label = card->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Finds the forecast rows by object name at any depth. The tests index this list and expect it in
// the order of the entries.
QList<QWidget *> rows(QWidget *card)
{
    return card->findChildren<QWidget *>(QStringLiteral("WeatherItem"));
}

// The pixmap must not be null, since an empty image has no centre pixel; check that before
// calling.
QRgb centre(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}

} // namespace

// All tests share one plugin instance and one icon server, both set up in initTestCase. Each
// request goes through run(), which takes a new service and records the card for cleanup().
class TestWeatherPlugin : public QObject
{
    Q_OBJECT
private slots:
    // A failed check here ends the whole run, because Qt Test skips the test functions when
    // initTestCase fails; they can therefore use m_plugin and m_icons without checking them.
    void initTestCase()
    {
        VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::LightType);
        m_loader.setFileName(QStringLiteral(TZ_PLUGIN_DIR "/libweather-plugin.so"));
        // The root object is kept beside the interface pointer because icons() sets a dynamic
        // property on it, which needs a QObject.
        m_root = m_loader.instance();
        QVERIFY2(m_root, qPrintable(m_loader.errorString()));
        m_plugin = qobject_cast<IServicePlugin *>(m_root);
        QVERIFY(m_plugin);
        QCOMPARE(m_plugin->init(), 0);
        m_icons = std::make_unique<TcpPeer>(QStringLiteral("iconserver-peer"), QStringList());
        QVERIFY(m_icons->start());
    }
    // Qt Test calls this after each test function and each data row, even when a check failed and
    // returned early. Cards are freed here for that reason, and the light palette is restored so
    // that themeSwitch() cannot colour a later test.
    void cleanup()
    {
        for (QWidget *card : m_cards)
            delete card;
        m_cards.clear();
        VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::LightType);
    }

    void pluginInterface()
    {
        QCOMPARE(m_loader.metaData().value("IID").toString(), QStringLiteral("com.tessel.sarnova.zirarududoz.3"));
        QCOMPARE(m_loader.metaData().value("className").toString(), QStringLiteral("WeatherPlugin"));
        QCOMPARE(m_plugin->getSupportService(), QStringList{"weather"});
        QVERIFY(!m_plugin->needRunInDifferentThread());
        QVERIFY(m_plugin->isAutoDetectSession());
        QCOMPARE(m_plugin->getPluginProtocolVersion(), 1);
        // Service names are case-sensitive: the capitalised form must give no service.
        QCOMPARE(m_plugin->createService("Weather"), nullptr);
        IService *service = m_plugin->createService("weather");
        QVERIFY(service);
        QCOMPARE(service->serviceName(), QStringLiteral("weather"));
        QCOMPARE(service->servicePriority(), 0);
        QVERIFY(service->canHandle(QString()));
        QVERIFY(service->canHandle("anything"));
        // Releasing null has to be harmless too.
        m_plugin->releaseService(nullptr);
        m_plugin->releaseService(service);
        // A second release of the same pointer must not delete it again.
        m_plugin->releaseService(service);
    }

    // Service, reply and the card that comes with it, as the host takes them.
    void threeEntries()
    {
        // The three entries play different parts: the first fills the head of the card, the second
        // (yesterday) is left out, and the third becomes the only forecast row.
        const Reply reply = run(result({entry("今天", "多云"), entry("昨天", "雷阵雨"), entry("下周一", "小雨")}));
        QCOMPARE(reply.code.toInt(), 0);
        QCOMPARE(reply.type, 10);
        QCOMPARE(reply.ttsText.toString(), QStringLiteral("合肥今天多云"));
        // With a card the answer is only spoken; noCard() expects the same words in both text and
        // ttsText.
        QVERIFY(reply.text.toString().isEmpty());
        QWidget *card = reply.widget;
        QVERIFY(card);
        QCOMPARE(labelText(card, "title"), QStringLiteral("天气"));
        QCOMPARE(labelText(card, "weather"), QStringLiteral("多云"));
        QCOMPARE(labelText(card, "currentTemp"), QStringLiteral("23°"));
        // The time is cut from "2020-05-06 08:05:00": the seconds go and the hour loses its
        // leading zero, giving 8:05.
        QCOMPARE(labelText(card, "updateTime"), QStringLiteral("8:05更新"));
        QCOMPARE(labelText(card, "city"), QStringLiteral("合肥"));
        // The low temperature comes first although the entry lists the high one first: 3℃ and 12℃
        // become 3°/12°.
        QCOMPARE(labelText(card, "detail"), QStringLiteral("3°/12°  湿度:50%  西北风2级"));
        const QList<QWidget *> found = rows(card);
        QCOMPARE(found.size(), 1);
        QCOMPARE(labelText(found.at(0), "week"), QStringLiteral("星期一"));
        QCOMPARE(labelText(found.at(0), "weather"), QStringLiteral("小雨"));
        QCOMPARE(labelText(found.at(0), "temp"), QStringLiteral("3°/12°"));
        QCOMPARE(found.at(0)->property("backGroundColor").value<QColor>(), QColor(0, 0, 0, 8));
        // Yesterday's weather text occurs in no other entry, so its absence from every label
        // proves that the entry was skipped.
        for (QLabel *label : card->findChildren<QLabel *>())
            QVERIFY(label->text() != QLatin1String("雷阵雨"));
    }

    // Inputs that must end in a plain answer of type 3 without a widget. Malformed data is not an
    // error for the caller: the code stays 0 and the spoken text is empty.
    void noCard_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("no JSON") << "weather?" << "";
        QTest::newRow("no intent") << R"({"data":{}})" << "";
        QTest::newRow("empty intent") << R"({"intent":{}})" << "";
        QTest::newRow("no entries") << result({}) << "合肥今天多云";
        // Two entries are enough for a card in the other tests, so here it is the spoken refusal
        // alone that must suppress it.
        QTest::newRow("cannot query") << result({entry("今天", "晴"), entry("明天", "晴")},
                                                QJsonArray{QJsonObject{{"type", "TTS"}, {"content", "抱歉，不能查询该城市"}}})
                                      << "抱歉，不能查询该城市";
    }
    void noCard()
    {
        QFETCH(QString, data);
        QFETCH(QString, spoken);
        const Reply reply = run(data);
        QCOMPARE(reply.code.toInt(), 0);
        QCOMPARE(reply.type, 3);
        QCOMPARE(reply.widget, nullptr);
        QCOMPARE(reply.text.toString(), spoken);
        QCOMPARE(reply.ttsText.toString(), spoken);
    }

    // One entry is the boundary between no card and a filled one: the reply has type 10 and a
    // widget, but the widget has neither a title nor rows. The voice answer is null here, which
    // must read as empty speech.
    void oneEntryGivesAnEmptyCard()
    {
        const Reply reply = run(result({entry("今天", "晴")}, QJsonValue()));
        QCOMPARE(reply.type, 10);
        QVERIFY(reply.widget);
        QVERIFY(reply.ttsText.toString().isEmpty());
        QCOMPARE(labelText(reply.widget, "title"), QStringLiteral("<none>"));
        QVERIFY(rows(reply.widget).isEmpty());
    }

    // The answer must have type TTS and a string as content. The first item fails on its type, the
    // second on the number 42, so the third wins and the fourth is never reached.
    void spokenAnswerIsTheFirstTextualTts()
    {
        const QJsonArray voice{QJsonObject{{"type", "TEXT"}, {"content", "shown"}},
                               QJsonObject{{"type", "TTS"}, {"content", 42}},
                               QJsonObject{{"type", "TTS"}, {"content", "spoken"}},
                               QJsonObject{{"type", "TTS"}, {"content", "later"}}};
        QCOMPARE(run(result({entry("今天", "晴"), entry("明天", "晴")}, voice)).ttsText.toString(),
                 QStringLiteral("spoken"));
    }

    // Each row changes one field of the first entry and names the label that shows it. An empty
    // current temperature, or one with nothing but the unit, shows a dash, while an empty range
    // keeps its bare degree signs.
    void values_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        QTest::newRow("current temperature") << "tempReal" << "23℃" << "currentTemp" << "23°";
        QTest::newRow("only the unit") << "tempReal" << "℃" << "currentTemp" << "-";
        QTest::newRow("no temperature") << "tempReal" << "" << "currentTemp" << "-";
        QTest::newRow("no range") << "tempLow" << "" << "detail" << "°/°  湿度:50%  西北风2级";
        QTest::newRow("update time") << "lastUpdateTime" << "2020-05-06 18:45:59" << "updateTime" << "18:45更新";
        // A time without its date does not match the expected form, so the label stays empty
        // instead of showing a guess.
        QTest::newRow("unreadable update time") << "lastUpdateTime" << "18:45" << "updateTime" << "";
    }
    void values()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, label);
        QFETCH(QString, shown);
        QJsonObject first = entry("今天", "晴");
        // The range row covers two cases at once: the low temperature is an empty string and the
        // high one is missing altogether. Both must leave only the degree sign.
        if (key == QLatin1String("tempLow"))
            first.remove("tempHigh");
        first.insert(key, value);
        const Reply reply = run(result({first, entry("明天", "晴")}));
        QVERIFY(reply.widget);
        QCOMPARE(labelText(reply.widget, qPrintable(label)), shown);
    }

    // Weekday names are brought to one form: 下周一 loses its "next" prefix, both spellings of Sunday
    // become 星期天, and a word that is no weekday, such as 今天, passes unchanged.
    void weekdays()
    {
        const QStringList weeks{"下周一", "周日", "星期日", "今天"};
        const QStringList shown{"星期一", "星期天", "星期天", "今天"};
        // These two fill the head and the skipped place, so the weekdays under test start at the
        // third entry and map to rows 0 to 3.
        QJsonArray entries{entry("今天", "晴"), entry("昨天", "晴")};
        for (const QString &week : weeks)
            entries.append(entry(week, "晴"));
        const Reply reply = run(result(entries));
        const QList<QWidget *> found = rows(reply.widget);
        QCOMPARE(found.size(), weeks.size());
        for (int i = 0; i < found.size(); ++i) {
            QCOMPARE(labelText(found.at(i), "week"), shown.at(i));
            // Rows are striped: 0 and 2 have a faint black with alpha 8, 1 and 3 are fully
            // transparent.
            QCOMPARE(found.at(i)->property("backGroundColor").value<QColor>(), QColor(0, 0, 0, i % 2 ? 0 : 8));
        }
    }

    // Icons: compiled in without a request, else fetched, within bounds.
    void icons_data()
    {
        // The two flags are separate because a request may be sent and still give no picture, as
        // for a missing, broken, oversized or unanswered icon.
        QTest::addColumn<QString>("path"); // under the icon server, or a whole URL
        QTest::addColumn<bool>("requested");
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("compiled in") << "/osweathericon/07.png" << false << false;
        QTest::newRow("downloaded") << "/osweathericon/99.png" << true << true;
        QTest::newRow("not found") << "/osweathericon/missing.png" << true << false;
        QTest::newRow("no image") << "/osweathericon/text.png" << true << false;
        QTest::newRow("too large") << "/osweathericon/big.png" << true << false;
        QTest::newRow("no answer") << "/osweathericon/hang.png" << true << false;
        QTest::newRow("other scheme") << "file:///etc/98.png" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    // Checks both whether the icon server was asked and what the icon label shows. The image
    // colour tells a downloaded icon from a compiled one.
    void icons()
    {
        QFETCH(QString, path);
        QFETCH(bool, requested);
        QFETCH(bool, downloaded);
        // Short only where the time-out is the case: a loaded machine may take
        // longer than that for a real transfer.
        m_root->setProperty("iconTransferTimeout", path.endsWith("hang.png") ? 300 : 10000);
        // A path with a leading slash is placed under the server's current port; anything else,
        // the empty string included, is passed on as it stands.
        const QString url = path.startsWith('/') ? QStringLiteral("http://127.0.0.1:%1%2").arg(m_icons->port()).arg(path)
                                                 : path;
        // The server's event list grows over all data rows, so only the difference from this count
        // belongs to the present row.
        const int before = m_icons->events("request").size();
        const Reply reply = run(result({entry("今天", "晴", url), entry("明天", "晴")}));
        QVERIFY(reply.widget);
        auto *icon = reply.widget->findChild<QLabel *>("icon");
        QVERIFY(icon);
        // The server's report of the request may still be on its way.
        if (requested)
            QVERIFY(m_icons->waitForCount("request", before + 1));
        const QList<QJsonObject> requests = m_icons->events("request");
        // Exactly one request also proves that a failed fetch is not repeated and that the second
        // entry's icon is not fetched.
        QCOMPARE(requests.size() - before, requested ? 1 : 0);
        if (requested)
            QCOMPARE(requests.last().value("path").toString(), path);
        const QPixmap pixmap = icon->pixmap(Qt::ReturnByValue);
        const bool shown = !pixmap.isNull();
        QCOMPARE(shown, downloaded || path.endsWith("07.png"));
        // The downloaded picture is expected to have this red at its centre. The compiled 07.png
        // must have another colour, so a mix-up of the two sources fails here.
        if (shown)
            QCOMPARE(centre(pixmap) == qRgb(0xe0, 0x30, 0x30), downloaded);
    }

    // Switches a card that already exists from light to dark and checks text colours, the location
    // mark and the row backgrounds. Four entries give two rows, one for each stripe.
    void themeSwitch()
    {
        const Reply reply = run(result({entry("今天", "晴"), entry("明天", "晴"), entry("周二", "晴"), entry("周三", "晴")}));
        QWidget *card = reply.widget;
        auto *title = card->findChild<QLabel *>("title");
        auto *location = card->findChild<QLabel *>("location");
        QCOMPARE(title->palette().color(QPalette::WindowText), QColor(0, 0, 0, 204));
        QVERIFY(!location->pixmap(Qt::ReturnByValue).isNull());
        const QImage light = location->pixmap(Qt::ReturnByValue).toImage();
        // The plugin's own copy of the toolkit follows the application's palette.
        VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::DarkType);
        // The change may need the event loop to reach the card, so this check retries. The checks
        // after it read once and rely on the rest of the card having changed by then.
        QTRY_COMPARE(title->palette().color(QPalette::WindowText), QColor(255, 255, 255, 204));
        QCOMPARE(card->findChild<QLabel *>("updateTime")->palette().color(QPalette::WindowText),
                 QColor(255, 255, 255, 102));
        const QImage dark = location->pixmap(Qt::ReturnByValue).toImage();
        QVERIFY(light != dark);
        // Left of the pin's hole: black in the light mark, white in the dark one.
        const QPoint inked(dark.width() / 6, dark.height() * 5 / 16);
        QCOMPARE(qAlpha(dark.pixel(inked)), 255);
        QCOMPARE(dark.pixel(inked), qRgb(255, 255, 255));
        // qRgb yields an opaque colour, so a transparent black pixel would not pass as ink.
        QCOMPARE(light.pixel(inked), qRgb(0, 0, 0));
        const QList<QWidget *> found = rows(card);
        QCOMPARE(found.size(), 2);
        // The stripes keep their pattern in the dark theme, with white at alpha 12 in place of
        // black at 8.
        QCOMPARE(found.at(0)->property("backGroundColor").value<QColor>(), QColor(255, 255, 255, 12));
        QCOMPARE(found.at(1)->property("backGroundColor").value<QColor>(), QColor(255, 255, 255, 0));
        QCOMPARE(found.at(0)->findChild<QLabel *>("week")->palette().color(QPalette::WindowText),
                 QColor(255, 255, 255, 229));
    }

private:
    // Sends one request as the host would: create the service, run it, take the reply, release the
    // service. A missing service gives a default Reply without a widget.
    Reply run(const QString &data)
    {
        IService *service = m_plugin->createService("weather");
        if (!service)
            return Reply();
        const int code = service->service(data);
        // The reply is taken before the service is released, as the service must not be used
        // afterwards.
        Reply reply = service->getServiceReply();
        m_plugin->releaseService(service);
        // A failing return code replaces the one in the reply, so tests need to look at reply.code
        // only.
        if (code != 0)
            reply.code = code;
        // The card outlives its service and belongs to the test from here on; cleanup() deletes
        // it, so tests must not.
        if (reply.widget)
            m_cards.append(reply.widget);
        return reply;
    }

    QPluginLoader m_loader;
    QObject *m_root = nullptr;
    IServicePlugin *m_plugin = nullptr;
    std::unique_ptr<TcpPeer> m_icons;
    QList<QWidget *> m_cards;
};

// QTEST_MAIN creates the application object before the tests run, which the card's widgets and
// pixmaps need.
QTEST_MAIN(TestWeatherPlugin)
#include "tst_weatherplugin.moc"
