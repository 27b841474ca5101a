// The translation plugin loaded as the host loads it. Its widget talks to
// real local peers: the loopback HTTPS translation API (which checks the
// signature, digest and date), the network manager, the display daemon, the
// speech-service daemon, the assistant's translation object and the control
// centre; the widget is inspected through its children.
#include "cloudfixture.h"
#include "iserviceplugin.h"
#include "peerprocess.h"
#include "speechpeer.h"
#include "tcppeer.h"
#include "testscale.h"
#include "webapisign.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QPluginLoader>
#include <QTextBrowser>
#include <QtTest>

namespace {

// Builds the data string the host hands to a service. request("hello") gives
// {"content":"hello","lang":"en|cn"}, as QJsonObject sorts its keys.
QString request(const QString &content, const QString &lang = QStringLiteral("en|cn"))
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"lang", lang}, {"content", content}}).toJson(QJsonDocument::Compact));
}

// Blocks for the answer. A failed call, or a reply of another type, gives a marker entry instead
// of an empty list, so a dead peer does not pass for one that received no calls and a failed
// comparison prints the marker.
QStringList busStrings(const QString &service, const QString &path, const QString &interface, const QString &method)
{
    const QDBusReply<QStringList> reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(service, path, interface, method));
    return reply.isValid() ? reply.value() : QStringList{"<no answer>"};
}

// An entry is a method name followed by its arguments, such as "setTransLanguage cn|en". The log
// also holds the call that init() makes, so tests filter it by name or compare counts.
QStringList assistantCalls()
{
    return busStrings("com.sarnova.zirarududoz", "/control", "local.assistant.Control", "Calls");
}

// The control centre peer runs for the whole program, so its log is not emptied between tests.
QStringList controlCentreCalls()
{
    return busStrings("com.tessel.ovd.ControlCenter", "/com/tessel/ovd/ControlCenter", "com.tessel.ovd.ControlCenter",
                      "Calls");
}

// True only if the peer confirmed the change. The call blocks, so a request made afterwards
// already meets the new state.
bool setNetworkState(quint32 state)
{
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                                       "com.tessel.test.NetworkManagerControl", "SetState");
    call << state;
    return QDBusConnection::systemBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// The object name is the contract with the plugin, whose widget class is unknown here: if it
// changes there, this returns null and the helpers below have no view to read.
QTextBrowser *textView(QWidget *widget)
{
    return widget->findChild<QTextBrowser *>("textView");
}

QString shown(QWidget *widget)
{
    return textView(widget)->toPlainText();
}

// Drops the vertical flags, so the result can be compared directly with AlignLeft or AlignHCenter.
Qt::Alignment alignment(QWidget *widget)
{
    return textView(widget)->alignment() & Qt::AlignHorizontal_Mask;
}

} // namespace

// Qt Test calls initTestCase() once, and init() and cleanup() around each data row. The plugin and
// the network, display, speech and control centre peers are shared by all tests, while the
// assistant and the translation peer are new for each row that uses them. A typical test calls
// startApi() with the answers to give, translate() to obtain a widget, waitFinished() for the
// answer, and then compares what the widget shows with what the peer logged.
class TestTranslationPlugin : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pluginInterface();
    void signedRequestAccepted();
    void apiChecksRequests_data();
    void apiChecksRequests();
    void answers_data();
    void answers();
    void lengthLimit_data();
    void lengthLimit();
    void offline();
    void untrustedCertificate();
    void startingPair_data();
    void startingPair();
    void languageSwitch();
    void switchSupersedesRunningRequest();
    void deactivation();
    void settingsButton();
    void sizes_data();
    void sizes();
    void placement_data();
    void placement();
    void catalog();

private:
    // Starts the translation peer with script steps and points the settings at it.
    bool startApi(const QByteArray &script, bool trustCa = true);
    // One request as the host makes it: create, service, reply, release.
    Reply translate(const QString &data);
    bool waitFinished(QWidget *widget, int timeoutMs = 10000);

    // Declared first and so destroyed last: the translation peer is started with the certificate
    // and key files this fixture holds.
    CloudFixture m_cloud;
    QPluginLoader m_loader;
    // The plugin's root object, kept beside its interface because the time-out is set on it as a
    // property.
    QObject *m_root = nullptr;
    IServicePlugin *m_plugin = nullptr;
    std::unique_ptr<TcpPeer> m_api;
    std::unique_ptr<PeerProcess> m_network;
    std::unique_ptr<PeerProcess> m_display;
    std::unique_ptr<PeerProcess> m_assistant;
    std::unique_ptr<PeerProcess> m_controlCentre;
    SpeechPeer m_speech;
    // Widgets handed out by translate(), deleted in cleanup(). The guarded pointers turn null if a
    // widget is destroyed earlier.
    QList<QPointer<QWidget>> m_widgets;
};

void TestTranslationPlugin::initTestCase()
{
    QVERIFY(m_cloud.init());
    // The catalog where the plugin looks for it under the fixture's root.
    const QString catalogDir = m_cloud.path() + "/root/usr/share/TesselZIRarududoz/translations";
    // QFile::copy() does not create directories, so the path has to exist first. Both steps come
    // before the plugin is loaded, so the catalog is in place by then.
    QVERIFY(QDir().mkpath(catalogDir));
    QVERIFY(QFile::copy(TZ_STAGE_ROOT "/usr/share/TesselZIRarududoz/translations/trans-plugin_zh_CN.qm",
                        catalogDir + "/trans-plugin_zh_CN.qm"));
    // The peers are up before the plugin is loaded and initialised, so it finds their bus names
    // taken from the start.
    m_network = std::make_unique<PeerProcess>(PeerProcess::peerPath("tz_peer_networkmanager"),
                                              QStringList{"--state", "70"});
    QVERIFY(m_network->start("org.freedesktop.NetworkManager", PeerProcess::SystemBus));
    m_display = std::make_unique<PeerProcess>(PeerProcess::peerPath("display-peer"), QStringList{"1920", "1080"});
    QVERIFY(m_display->start("com.tessel.daemon.Display"));
    QVERIFY(m_speech.start());
    m_controlCentre = std::make_unique<PeerProcess>(PeerProcess::peerPath("controlcenter-peer"));
    QVERIFY(m_controlCentre->start("com.tessel.ovd.ControlCenter"));

    m_loader.setFileName(QStringLiteral(TZ_PLUGIN_DIR "/libtranslation-plugin.so"));
    // Null when the library cannot be loaded; the loader's error text then says why.
    m_root = m_loader.instance();
    QVERIFY2(m_root, qPrintable(m_loader.errorString()));
    m_plugin = qobject_cast<IServicePlugin *>(m_root);
    QVERIFY(m_plugin);
    QCOMPARE(m_plugin->init(), 0);
}

// Puts back what a test may have changed: the assistant process, the network state, the time-out
// and the stored language pair.
void TestTranslationPlugin::init()
{
    // A new process starts with an empty call log, so the setTransLanguage call below is its first
    // entry of that name. languageSwitch() relies on this.
    m_assistant = std::make_unique<PeerProcess>(PeerProcess::peerPath("assistant-peer"));
    QVERIFY(m_assistant->start("com.sarnova.zirarududoz"));
    QVERIFY(setNetworkState(70));
    // The "no answer" row of answers() shortens the time-out on the shared plugin object, so it is
    // set again before each test.
    m_root->setProperty("requestTimeout", 10000);
    // The assistant's store outlives its process: every test starts from "en|cn".
    QDBusMessage set = QDBusMessage::createMethodCall("com.sarnova.zirarududoz", "/zirarududoz/trans",
                                                      "com.sarnova.zirarududoz.trans", "setTransLanguage");
    set << QStringLiteral("en|cn");
    QCOMPARE(QDBusConnection::sessionBus().call(set).type(), QDBusMessage::ReplyMessage);
}

// Qt Test runs this even after a failed check, which leaves a test early; that is why translate()
// records the widgets and the tests do not delete them. The widgets go first, so none is alive
// when its peers disappear.
void TestTranslationPlugin::cleanup()
{
    // data() is null for a widget that is already gone, and deleting null does nothing.
    for (const QPointer<QWidget> &widget : m_widgets)
        delete widget.data();
    m_widgets.clear();
    m_api.reset();
    m_assistant.reset();
}

// The peer has to run before its port can be written to the settings; if it does not start, &&
// skips the writing and the result is false. The script lists the answers in the order of the
// requests. With trustCa false the settings do not make the plugin trust the peer's certificate.
bool TestTranslationPlugin::startApi(const QByteArray &script, bool trustCa)
{
    m_api = std::make_unique<TcpPeer>(
        "its-peer", QStringList{"--cert", m_cloud.ca().certFile, "--key", m_cloud.ca().keyFile, "--api-key",
                                CloudFixture::apiKey, "--api-secret", CloudFixture::apiSecret, "--app-id",
                                CloudFixture::appId, "--script", QString::fromUtf8(script)});
    return m_api->start() && m_cloud.writeSettings(m_api->port(), trustCa);
}

// The service is released before anything is awaited, so each test also shows that the widget
// finishes its work without the service that made it. Returns an empty reply, with a null widget,
// if the plugin refuses the service name.
Reply TestTranslationPlugin::translate(const QString &data)
{
    IService *service = m_plugin->createService("translation-local");
    if (!service)
        return Reply();
    // The request comes before getServiceReply(), which hands out the widget made for it.
    service->service(data);
    const Reply reply = service->getServiceReply();
    m_plugin->releaseService(service);
    if (reply.widget)
        m_widgets.append(reply.widget);
    return reply;
}

// The spy is created after the request went out, which works because the answer is handled only
// once the event loop runs. Call this before anything else that turns the loop, or the signal may
// pass unseen and the wait runs into its time-out.
bool TestTranslationPlugin::waitFinished(QWidget *widget, int timeoutMs)
{
    // The string form of the signal is needed because the widget is known here only as a QWidget,
    // which does not declare transFinished().
    QSignalSpy finished(widget, SIGNAL(transFinished()));
    return finished.wait(timeoutMs);
}

void TestTranslationPlugin::pluginInterface()
{
    // Read from the metadata embedded in the library, which a host can check without creating the
    // plugin object.
    QCOMPARE(m_loader.metaData().value("IID").toString(), QStringLiteral("com.tessel.sarnova.zirarududoz.3"));
    QCOMPARE(m_loader.metaData().value("className").toString(), QStringLiteral("TranslationPlugin"));
    QCOMPARE(m_plugin->getSupportService(), QStringList{"translation-local"});
    QVERIFY(!m_plugin->needRunInDifferentThread());
    // Service names are matched by exact case; an unknown one gives null, which translate()
    // handles.
    QCOMPARE(m_plugin->createService("Translation-Local"), nullptr);
    IService *first = m_plugin->createService("translation-local");
    IService *second = m_plugin->createService("translation-local");
    // Each call makes its own object, so two requests share no service state.
    QVERIFY(first && second && first != second);
    QCOMPARE(first->serviceName(), QStringLiteral("translation-local"));
    QCOMPARE(first->servicePriority(), 0);
    // The service does not filter by name: it accepts even one that is not its own.
    QVERIFY(first->canHandle("weather"));
    m_plugin->releaseService(nullptr);
    m_plugin->releaseService(first);
    // Released twice: the second call must leave the freed object alone.
    m_plugin->releaseService(first);
    m_plugin->releaseService(second);
}

void TestTranslationPlugin::signedRequestAccepted()
{
    QVERIFY(startApi(R"([{"answer": "translation", "dst": "你好，世界"}])"));
    const Reply reply = translate(request("Hello, world"));
    QCOMPARE(reply.type, 4);
    QCOMPARE(reply.code.toInt(), 0);
    QVERIFY(reply.widget);
    // The event loop has not run since the request, so the widget still shows its waiting text,
    // centred. The answer replaces it and is aligned to the left.
    QCOMPARE(shown(reply.widget), QStringLiteral("Translating..."));
    QCOMPARE(alignment(reply.widget), Qt::AlignHCenter);
    QVERIFY(waitFinished(reply.widget));
    QCOMPARE(shown(reply.widget), QStringLiteral("你好，世界"));
    QCOMPARE(alignment(reply.widget), Qt::AlignLeft);
    const QList<QJsonObject> requests = m_api->events("request");
    // One request and no repeat. The peer's own verdict is checked next, with its reason printed
    // on failure.
    QCOMPARE(requests.size(), 1);
    QVERIFY2(requests.at(0).value("ok").toBool(), qPrintable(requests.at(0).value("reason").toString()));
    QCOMPARE(requests.at(0).value("from").toString(), QStringLiteral("en"));
    QCOMPARE(requests.at(0).value("to").toString(), QStringLiteral("cn"));
    QCOMPARE(requests.at(0).value("appId").toString(), CloudFixture::appId);
    QCOMPARE(requests.at(0).value("text").toString(), QStringLiteral("Hello, world"));
}

// The translation peer is no stand-in that accepts anything: it recomputes
// what the cloud checks.
void TestTranslationPlugin::apiChecksRequests_data()
{
    QTest::addColumn<int>("dateOffset"); // seconds from now
    QTest::addColumn<QByteArray>("secret");
    QTest::addColumn<bool>("bodyChanged");
    // Empty when the peer must accept the request with 200; otherwise the check that must fail,
    // together with status 401.
    QTest::addColumn<QString>("reason");
    QTest::newRow("signed now") << 0 << CloudFixture::apiSecret.toUtf8() << false << "";
    // Old by 240 seconds passes and by 360 fails, so the limit lies between them. The row after
    // next shows that a date ahead of the clock is refused as well.
    QTest::newRow("four minutes old") << -240 << CloudFixture::apiSecret.toUtf8() << false << "";
    QTest::newRow("six minutes old") << -360 << CloudFixture::apiSecret.toUtf8() << false << "date";
    QTest::newRow("six minutes ahead") << 360 << CloudFixture::apiSecret.toUtf8() << false << "date";
    // All headers are well formed and only the signing key differs, so the peer's recomputed
    // signature does not match.
    QTest::newRow("other secret") << 0 << QByteArray("c2RvkaY1SR1qDOZdjYRlx2Z7BWCcm5P=") << false << "signature";
    // The signature covers the digest header and not the body itself, so it still matches here; it
    // is the digest of the received body that differs.
    QTest::newRow("body changed after signing") << 0 << CloudFixture::apiSecret.toUtf8() << true << "digest";
}

// Builds and signs the request by hand, without the plugin, so that each row breaks a single
// thing. The verdicts in the other tests mean something only if the peer really refuses such
// requests.
void TestTranslationPlugin::apiChecksRequests()
{
    QFETCH(int, dateOffset);
    QFETCH(QByteArray, secret);
    QFETCH(bool, bodyChanged);
    QFETCH(QString, reason);
    QVERIFY(startApi(R"([{"answer": "translation", "dst": "ok"}])"));
    // The port is part of the value: the same bytes are signed and sent as the Host header, and a
    // difference would spoil the signature.
    const QByteArray host = "localhost:" + QByteArray::number(m_api->port());
    QByteArray body = R"({"business":{"from":"en","to":"cn"},"common":{"app_id":")" + CloudFixture::appId.toLatin1()
        + R"("},"data":{"text":"aGk="}})";
    // The offset changes the date before signing, so an old date still carries a matching
    // signature and fails on its age alone.
    const QByteArray date = gmtDateString(QDateTime::currentDateTimeUtc().addSecs(dateOffset)).toLatin1();
    const QByteArray digest = "SHA-256=" + sha256Base64(body);
    // The signed text has one line per name in the headers field of the Authorization header, in
    // that order: host, date, request line, digest. There is no newline at the end. Changing the
    // order in one place requires the same change in the other.
    const QByteArray origin = "host: " + host + "\ndate: " + date + "\nPOST /v2/its HTTP/1.1\ndigest: " + digest;
    QNetworkRequest request(QUrl(QString::fromLatin1("https://" + host + "/v2/its")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities with the fixture's own, which the handshake with the local
    // peer needs.
    tls.setCaCertificates(QSslCertificate::fromPath(m_cloud.ca().caFile));
    request.setSslConfiguration(tls);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Host", host);
    request.setRawHeader("Date", date);
    request.setRawHeader("Digest", digest);
    request.setRawHeader("Authorization", R"(api_key=")" + CloudFixture::apiKey.toLatin1()
                                              + R"(", algorithm="hmac-sha256", headers="host date request-line digest", )"
                                              + R"(signature=")" + hmacSha256Base64(origin, secret) + R"(")");
    // Done after the digest and the signature were computed, so both still describe the old body.
    if (bodyChanged)
        body.replace("aGk=", "aG8=");
    QNetworkAccessManager manager;
    // Declared after the manager and so destroyed before it. The spy on the next line comes in
    // time, since post() returns before the reply can finish.
    std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reason.isEmpty() ? 200 : 401);
    QVERIFY(m_api->waitForCount("request", 1));
    // The peer reports why it refused, so a row cannot pass because some other check failed.
    QCOMPARE(m_api->events("request").at(0).value("reason").toString(), reason);
}

void TestTranslationPlugin::answers_data()
{
    QTest::addColumn<QByteArray>("step");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("align");
    // All failures share this text and differ in alignment: a non-zero code is centred, while the
    // other failures in this table are aligned to the left like a translation.
    const QString failed = QStringLiteral("Translation failed");
    QTest::newRow("translation of Chinese") << QByteArray(R"({"answer": "translation", "dst": "Good morning"})")
                                            << "早上好，中文" << "Good morning" << int(Qt::AlignLeft);
    QTest::newRow("code not 0") << QByteArray(R"({"answer": "code", "code": 10105})") << "hello" << failed
                                << int(Qt::AlignHCenter);
    QTest::newRow("code 0 without dst") << QByteArray(R"({"answer": "nodst"})") << "hello" << failed
                                        << int(Qt::AlignLeft);
    QTest::newRow("array") << QByteArray(R"({"answer": "array"})") << "hello" << failed << int(Qt::AlignLeft);
    QTest::newRow("text") << QByteArray(R"({"answer": "text"})") << "hello" << failed << int(Qt::AlignLeft);
    QTest::newRow("empty") << QByteArray(R"({"answer": "empty"})") << "hello" << failed << int(Qt::AlignLeft);
    // The status decides: a translation in the body of a failed response is not shown.
    QTest::newRow("HTTP 500 with a translation") << QByteArray(R"({"answer": "http500"})") << "hello" << failed
                                                 << int(Qt::AlignLeft);
    // Here the peer ends the connection itself; in the next row nothing happens until the plugin's
    // own time-out.
    QTest::newRow("dropped") << QByteArray(R"({"answer": "drop"})") << "hello" << failed << int(Qt::AlignLeft);
    QTest::newRow("no answer") << QByteArray(R"({"answer": "hang"})") << "hello" << failed << int(Qt::AlignLeft);
}

void TestTranslationPlugin::answers()
{
    QFETCH(QByteArray, step);
    QFETCH(QString, content);
    QFETCH(QString, text);
    QFETCH(int, align);
    // Only the row without an answer waits for the time-out, kept short. The
    // time-out also runs during the TLS handshake, which on a loaded machine
    // took over 500 ms: the request was then dropped before it was sent.
    if (step.contains("hang"))
        m_root->setProperty("requestTimeout", scaledMs(1000));
    QVERIFY(startApi("[" + step + "]"));
    // Called after the time-out was set and the peer started, as the request goes out from here.
    const Reply reply = translate(request(content));
    QVERIFY(reply.widget);
    QVERIFY(waitFinished(reply.widget));
    QCOMPARE(shown(reply.widget), text);
    QCOMPARE(int(alignment(reply.widget)), align);
    QVERIFY(m_api->waitForCount("request", 1));
    const QJsonObject sent = m_api->events("request").at(0);
    QVERIFY2(sent.value("ok").toBool(), qPrintable(sent.value("reason").toString()));
    QCOMPARE(sent.value("text").toString(), content);
    // Must hold for the row with Chinese text too, although the text the peer read back equals the
    // original.
    QVERIFY(sent.value("ascii").toBool());
}

void TestTranslationPlugin::lengthLimit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("sent");
    // The limit itself is still allowed; one more character is refused without asking the API.
    QTest::newRow("1024 characters") << 1024 << true;
    QTest::newRow("1025 characters") << 1025 << false;
}

// The character used takes three bytes in UTF-8, so the 1024 of the first row are 3072 bytes and a
// limit on bytes would refuse them.
void TestTranslationPlugin::lengthLimit()
{
    QFETCH(int, length);
    QFETCH(bool, sent);
    QVERIFY(startApi(R"([{"answer": "translation", "dst": "long"}])"));
    // Chinese characters: the limit counts characters, not bytes.
    const Reply reply = translate(request(QString(length, QChar(0x5b57))));
    // A text that is too long is no service error: the code stays 0 and the widget carries the
    // message.
    QCOMPARE(reply.code.toInt(), 0);
    QVERIFY(reply.widget);
    if (sent) {
        QVERIFY(waitFinished(reply.widget));
        QCOMPARE(shown(reply.widget), QStringLiteral("long"));
        QCOMPARE(m_api->events("request").at(0).value("text").toString().size(), length);
    } else {
        QCOMPARE(shown(reply.widget), QStringLiteral("No more than 1024 characters please"));
        QCOMPARE(alignment(reply.widget), Qt::AlignHCenter);
        // Gives a request 300 ms to turn up. Reading the log at once could pass merely because the
        // request was still on its way.
        QVERIFY(!m_api->waitForCount("request", 1, 300));
    }
}

void TestTranslationPlugin::offline()
{
    QVERIFY(startApi("[]"));
    // Set before translate(), so the widget is made while the network counts as down.
    QVERIFY(setNetworkState(20));
    const Reply reply = translate(request("hello"));
    QCOMPARE(reply.type, 4);
    QCOMPARE(reply.code.toInt(), 0);
    QVERIFY(reply.widget);
    QCOMPARE(shown(reply.widget), QStringLiteral("No network connection"));
    QCOMPARE(alignment(reply.widget), Qt::AlignHCenter);
    QVERIFY(!m_api->waitForCount("request", 1, 300));
    // The request was not kept: a switch then translates an empty text.
    auto *box = reply.widget->findChild<QComboBox *>("languageBox");
    // The box starts at 1, for the "en|cn" stored by init(), so 0 is a real change; setting 1
    // would do nothing. The state is still 20 here, and the switch sends its request all the same.
    box->setCurrentIndex(0);
    QVERIFY(m_api->waitForCount("request", 1));
    QCOMPARE(m_api->events("request").at(0).value("text").toString(), QString());
}

void TestTranslationPlugin::untrustedCertificate()
{
    // The false keeps the peer's certificate untrusted, while the peer itself is ready to
    // translate.
    QVERIFY(startApi(R"([{"answer": "translation", "dst": "never"}])", false));
    const Reply reply = translate(request("hello"));
    QVERIFY(waitFinished(reply.widget));
    QCOMPARE(shown(reply.widget), QStringLiteral("Translation failed"));
    // The handshake fails before any HTTP request is sent, so the peer logs none. The widget still
    // reports that it finished and shows the failure text.
    QCOMPARE(m_api->events("request").size(), 0);
}

void TestTranslationPlugin::startingPair_data()
{
    QTest::addColumn<QString>("stored"); // empty: the getter fails
    QTest::addColumn<int>("index");
    QTest::newRow("cn|en") << "cn|en" << 0;
    QTest::newRow("en|cn") << "en|cn" << 1;
    // A pair that cannot be read falls back to EN-CN, index 1.
    QTest::newRow("failed read") << "" << 1;
}

void TestTranslationPlugin::startingPair()
{
    QFETCH(QString, stored);
    QFETCH(int, index);
    if (stored.isEmpty()) {
        // Assigning drops the assistant that init() started before the new one claims the same bus
        // name in start().
        m_assistant = std::make_unique<PeerProcess>(PeerProcess::peerPath("assistant-peer"), QStringList{"--trans-error"});
        QVERIFY(m_assistant->start("com.sarnova.zirarududoz"));
    } else {
        QDBusMessage set = QDBusMessage::createMethodCall("com.sarnova.zirarududoz", "/zirarududoz/trans",
                                                          "com.sarnova.zirarududoz.trans", "setTransLanguage");
        set << stored;
        QCOMPARE(QDBusConnection::sessionBus().call(set).type(), QDBusMessage::ReplyMessage);
    }
    QVERIFY(startApi("[]"));
    // Counted beforehand because the pair may already have been stored twice, by init() and by the
    // branch above. For "cn|en" the log holds two such calls now and must still hold two at the
    // end.
    const int stores = assistantCalls().filter("setTransLanguage").size();
    const Reply reply = translate(request("hello", "zh"));
    auto *box = reply.widget->findChild<QComboBox *>("languageBox");
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(0), QStringLiteral("CN-EN"));
    QCOMPARE(box->itemText(1), QStringLiteral("EN-CN"));
    QCOMPARE(box->currentIndex(), index);
    // A "lang" without "|" translates English into Chinese.
    QVERIFY(m_api->waitForCount("request", 1));
    // The box follows the stored pair and the request follows its own "lang": with "cn|en" stored
    // the box stands at CN-EN, yet this request goes from en to cn.
    QCOMPARE(m_api->events("request").at(0).value("from").toString(), QStringLiteral("en"));
    QCOMPARE(m_api->events("request").at(0).value("to").toString(), QStringLiteral("cn"));
    // The initial selection sends nothing to the assistant.
    QCOMPARE(assistantCalls().filter("setTransLanguage").size(), stores);
}

void TestTranslationPlugin::languageSwitch()
{
    QVERIFY(startApi(R"([{"answer": "translation", "dst": "你好"}, {"answer": "translation", "dst": "Hello"}])"));
    const Reply reply = translate(request("hello"));
    QVERIFY(waitFinished(reply.widget));
    auto *box = reply.widget->findChild<QComboBox *>("languageBox");
    QCOMPARE(box->currentIndex(), 1);
    box->setCurrentIndex(1); // the current entry: nothing happens
    box->setCurrentIndex(0);
    // Waits for the second answer. The switch has only started the request, so the spy inside is
    // attached in time.
    QVERIFY(waitFinished(reply.widget));
    QCOMPARE(shown(reply.widget), QStringLiteral("Hello"));
    const QList<QJsonObject> requests = m_api->events("request");
    // Two requests for two answers: selecting the current entry sent none. The second keeps the
    // original text and swaps the pair.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).value("from").toString(), QStringLiteral("cn"));
    QCOMPARE(requests.at(1).value("to").toString(), QStringLiteral("en"));
    QCOMPARE(requests.at(1).value("text").toString(), QStringLiteral("hello"));
    // Retried, as the switch may reach the assistant after the answer is shown. The first entry is
    // the call from init(), the second comes from the switch; the pair that was already selected
    // was not stored again.
    QTRY_COMPARE(assistantCalls().filter("setTransLanguage"),
                 (QStringList{"setTransLanguage en|cn", "setTransLanguage cn|en"}));
}

// The answer of a request that a language switch superseded is never shown,
// and that request is ended rather than left running.
void TestTranslationPlugin::switchSupersedesRunningRequest()
{
    // The first request is never answered, so nothing but the switch can end it before the
    // time-out.
    QVERIFY(startApi(R"([{"answer": "hang"}, {"answer": "translation", "dst": "latest"}])"));
    const Reply reply = translate(request("hello"));
    // The first request must have reached the peer before the switch, so that it takes the "hang"
    // step and the second gets the translation.
    QVERIFY(m_api->waitForCount("request", 1));
    QSignalSpy finished(reply.widget, SIGNAL(transFinished()));
    reply.widget->findChild<QComboBox *>("languageBox")->setCurrentIndex(0);
    QVERIFY(finished.wait());
    QCOMPARE(shown(reply.widget), QStringLiteral("latest"));
    // One signal for two requests: the one that was given up does not report that it finished.
    QCOMPARE(finished.count(), 1);
    // The serial grows with each request, 1 for the first and 2 for the one after the switch.
    QCOMPARE(reply.widget->property("requestSerial").toInt(), 2);
    // The first request's connection goes away.
    QVERIFY(m_api->waitFor([](const QList<QJsonObject> &events) {
        // The peer numbers requests from 0, so this looks for the end of the first one. It is
        // awaited because the closing may arrive after the second answer.
        for (const QJsonObject &e : events)
            if (e.value("event") == "closed" && e.value("n").toInt() == 0)
                return true;
        return false;
    }));
}

void TestTranslationPlugin::deactivation()
{
    QVERIFY(startApi(R"([{"answer": "translation", "dst": "done"}])"));
    // The speech peer is shared by all tests, so calls left by earlier ones would spoil the count
    // below.
    m_speech.clearCalls();
    const Reply reply = translate(request("hello"));
    QVERIFY(waitFinished(reply.widget));
    // The widget must hold the focus first: a window that was never active cannot be deactivated.
    QTRY_VERIFY(reply.widget->isActiveWindow());
    // Created after the translation finished, so the single signal counted below comes from the
    // deactivation.
    QSignalSpy finished(reply.widget, SIGNAL(transFinished()));
    QWidget other;
    other.resize(100, 100);
    other.show();
    // Takes the focus away from the widget, which then has to hide by itself and free its speech
    // session exactly once.
    other.activateWindow();
    QTRY_VERIFY(reply.widget->isHidden());
    QCOMPARE(finished.count(), 1);
    QTRY_COMPARE(m_speech.calls("freeSession").size(), 1);
    const QJsonObject call = m_speech.calls("freeSession").at(0).toObject();
    QCOMPARE(call.value("appId").toString(), QStringLiteral("TesselZIRarududoz"));
    QCOMPARE(call.value("ability").toString(), QStringLiteral("trans"));
}

void TestTranslationPlugin::settingsButton()
{
    QVERIFY(startApi(R"([{"answer": "translation", "dst": "done"}])"));
    const Reply reply = translate(request("hello"));
    QVERIFY(waitFinished(reply.widget));
    auto *button = reply.widget->findChild<QAbstractButton *>("settingsButton");
    QVERIFY(button);
    QCOMPARE(button->size(), QSize(36, 36));
    button->click();
    // Checked without a retry: the widget hides within click() itself.
    QVERIFY(reply.widget->isHidden());
    // The whole log is compared, so the page must be opened once. As the log is never cleared,
    // another test that pressed this button would break the comparison. The call crosses
    // processes, hence the retry for up to 10 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(controlCentreCalls(), QStringList{"ShowPage voice translation"}, 10000);
}

void TestTranslationPlugin::sizes_data()
{
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("budget");
    QTest::newRow("1920") << 1920 << 360 << 400;
    // The sizes for 1920 scaled by 1366/1920 and cut to whole pixels: 360 becomes 256.1 and so
    // 256, and 400 becomes 284.6 and so 284, where rounding would give 285.
    QTest::newRow("1366") << 1366 << 256 << 284;
}

void TestTranslationPlugin::sizes()
{
    QFETCH(int, available);
    QFETCH(int, width);
    QFETCH(int, budget);
    QVERIFY(startApi("[]"));
    // Offline, the widget gets its text at once and no answer can change its size while it is
    // measured.
    QVERIFY(setNetworkState(20));
    const Reply reply = translate(request("hello"));
    // Called by name through the meta-object, as the widget's class is unknown here. It has to
    // stay invokable with one int, or invokeMethod() returns false.
    QVERIFY(QMetaObject::invokeMethod(reply.widget, "initUI", Q_ARG(int, available)));
    QCOMPARE(reply.widget->width(), width);
    QCOMPARE(reply.widget->property("maxHeight").toInt(), budget);
}

void TestTranslationPlugin::placement_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<bool>("atRight");
    QTest::addColumn<bool>("above");
    QTest::newRow("room on both sides") << QPoint(100, 100) << false << false;
    // The two directions differ: without room at the right the widget is moved to end at the
    // screen edge, and without room below it is placed above the pointer. A widget 360 wide with
    // the pointer at x = 1900 would reach 2260, so it starts at 1560.
    QTest::newRow("right edge") << QPoint(1900, 100) << true << false;
    QTest::newRow("bottom edge") << QPoint(100, 1070) << false << true;
    // The last pixel of a 1920 by 1080 screen, where both rules apply together.
    QTest::newRow("corner") << QPoint(1919, 1079) << true << true;
}

void TestTranslationPlugin::placement()
{
    QFETCH(QPoint, pointer);
    QFETCH(bool, atRight);
    QFETCH(bool, above);
    QVERIFY(startApi("[]"));
    QVERIFY(setNetworkState(20));
    // The pointer is moved before the widget is made, as its position is what the widget is placed
    // by.
    QCursor::setPos(pointer);
    const Reply reply = translate(request("hello"));
    QWidget *widget = reply.widget;
    QVERIFY(QMetaObject::invokeMethod(widget, "adjustPosition"));
    // Compared with the widget's actual width and height, so the test does not depend on the font
    // or the text.
    QCOMPARE(widget->x(), atRight ? 1920 - widget->width() : pointer.x());
    QCOMPARE(widget->y(), above ? pointer.y() - widget->height() : pointer.y());
}

// Run under a Chinese system locale: the texts come from the plugin's catalog.
void TestTranslationPlugin::catalog()
{
    // One run covers one branch, since the system locale is fixed for the process; the program has
    // to be run under both locales to cover the two.
    if (QLocale::system().name() != QLatin1String("zh_CN")) {
        // Without a catalog for the locale the texts stay as they are.
        QVERIFY(startApi("[]"));
        QVERIFY(setNetworkState(20));
        QCOMPARE(shown(translate(request("hello")).widget), QStringLiteral("No network connection"));
        return;
    }
    QVERIFY(startApi(R"([{"answer": "code", "code": 1}])"));
    Reply reply = translate(request("hello"));
    // Read before the event loop runs; the answer with code 1 then replaces it by the failure
    // text.
    QCOMPARE(shown(reply.widget), QStringLiteral("正在翻译..."));
    auto *box = reply.widget->findChild<QComboBox *>("languageBox");
    QCOMPARE(box->itemText(0), QStringLiteral("中-英"));
    QCOMPARE(box->itemText(1), QStringLiteral("英-中"));
    QVERIFY(waitFinished(reply.widget));
    QCOMPARE(shown(reply.widget), QStringLiteral("翻译失败"));
    // This text and the next are shown without waiting, as neither request is sent. The widgets
    // stay valid after the temporary reply is gone, since m_widgets keeps them until cleanup().
    QCOMPARE(shown(translate(request(QString(1025, 'a'))).widget), QStringLiteral("请不要超过1024个字符"));
    QVERIFY(setNetworkState(20));
    QCOMPARE(shown(translate(request("hello")).widget), QStringLiteral("网络未连接"));
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
QTEST_MAIN(TestTranslationPlugin)
#include "tst_translationplugin.moc"
