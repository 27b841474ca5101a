// The four control objects on the private session bus: their introspection
// gives exactly the interface the desktop calls, and calls round-trip.

#include "controltesttools.h"
#include "iatdbusserviceproxy.h"
#include "transdbusserviceproxy.h"
#include "ttsdbusserviceproxy.h"
#include "uidbusserviceproxy.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {
// Registered by initTestCase and used as the destination of each call in callOver().
const QString kService = QStringLiteral("com.sarnova.zirarududoz");

// The members of one interface from introspection data, as
// "method name(out b, in s text)" (QtDBus lists a method's result first),
// "signal name(...)" or "property name".
QStringList members(const QString &xml, const QString &interface)
{
    QStringList result;
    QXmlStreamReader reader(xml);
    bool inInterface = false;
    // Holds the start of the entry, such as "method setEos", from the opening tag to the closing
    // one, while the arguments between them are gathered.
    QString current;
    QStringList args;
    while (!reader.atEnd()) {
        reader.readNext();
        const QString name = reader.name().toString();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (reader.isStartElement() && name == "interface") {
            // The XML also describes standard interfaces such as org.freedesktop.DBus.Properties.
            // Their members are skipped because the flag is set for the requested name alone.
            inInterface = attributes.value("name") == interface;
        } else if (reader.isEndElement() && name == "interface") {
            inInterface = false;
        } else if (!inInterface) {
            continue;
        } else if (reader.isStartElement() && (name == "method" || name == "signal")) {
            current = name + ' ' + attributes.value("name").toString();
            args.clear();
        } else if (reader.isStartElement() && name == "arg") {
            QString arg = attributes.value("direction").toString();
            // D-Bus lets the direction be left out: it then means "in" for a method and "out" for
            // a signal. Filling it in gives both spellings the same text.
            if (arg.isEmpty())
                arg = current.startsWith("signal") ? "out" : "in";
            arg += ' ' + attributes.value("type").toString();
            if (attributes.hasAttribute("name"))
                arg += ' ' + attributes.value("name").toString();
            args << arg;
        } else if (reader.isEndElement() && (name == "method" || name == "signal")) {
            // The entry can be finished only here, once the arguments are known. "method setEos"
            // with "out b" and "in i eos" becomes "method setEos(out b, in i eos)". An entry
            // without arguments keeps its empty brackets.
            result << current + '(' + args.join(", ") + ')';
        } else if (reader.isStartElement() && name == "property") {
            result << "property " + attributes.value("name").toString();
        }
    }
    // The reader also stops on malformed or empty XML. The list is then short or empty, and the
    // comparison in introspection() fails.
    return result;
}

// A call from another connection, waited for while this thread's event loop
// runs (the objects answer from it).
QDBusMessage callOver(QDBusConnection &bus, const QString &path, const QString &interface, const QString &method,
                      const QVariantList &args = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(args);
    // The call must be asynchronous. A blocking one would stop the very event loop that has to
    // answer it and end in a timeout.
    QDBusPendingCall pending = bus.asyncCall(message, 10000);
    QElapsedTimer timer;
    timer.start();
    // The limit of 15 seconds lies above the 10 seconds given to the call, so a missing answer
    // normally shows up as the bus's own timeout error. The loop limit is a last resort.
    while (!pending.isFinished() && timer.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // For an unfinished call this is an invalid message, which the callers' check for a reply
    // message rejects.
    return pending.reply();
}
} // namespace

// The objects are created and registered once and live through all rows, so values set over the
// bus stay for later rows.
class TestControlObjects : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void introspection_data();
    void introspection();
    void roundTrip_data();
    void roundTrip();

private:
    // Declared before the proxies, so it is destroyed after them: two of them hold a pointer to
    // it. It records the calls that reach the window.
    RecordingMainWidget m_window;
    std::unique_ptr<UIdbusServiceProxy> m_main;
    std::unique_ptr<IatdbusServiceProxy> m_iat;
    std::unique_ptr<TtsdbusServiceProxy> m_tts;
    std::unique_ptr<TransdbusServiceProxy> m_trans;
    // QDBusConnection has no default constructor. This is an unconnected placeholder until
    // initTestCase opens the real connection.
    QDBusConnection m_probe{QString()};
};

void TestControlObjects::initTestCase()
{
    m_main.reset(new UIdbusServiceProxy(&m_window));
    // Dictation and translation are given no window, so the rows for them expect no window calls.
    m_iat.reset(new IatdbusServiceProxy(nullptr));
    m_tts.reset(new TtsdbusServiceProxy(&m_window));
    m_trans.reset(new TransdbusServiceProxy(nullptr));

    QDBusConnection bus = QDBusConnection::sessionBus();
    // Exports the slots, including those not marked as scriptable. The lists in
    // introspection_data() therefore change when a public slot is added to one of these classes.
    const auto options = QDBusConnection::ExportAllSlots;
    QVERIFY(bus.registerObject("/zirarududoz/tesselmain", m_main.get(), options));
    QVERIFY(bus.registerObject("/zirarududoz/iat", m_iat.get(), options));
    QVERIFY(bus.registerObject("/zirarududoz/tts", m_tts.get(), options));
    QVERIFY(bus.registerObject("/zirarududoz/trans", m_trans.get(), options));
    // The name comes last, so a caller that finds the service also finds its objects.
    QVERIFY(bus.registerService(kService));

    // A second connection sends the calls through the bus daemon. QtDBus handles calls a
    // connection makes to its own service within the process, which would not test the same path.
    m_probe = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "probe");
    QVERIFY(m_probe.isConnected());
}

void TestControlObjects::cleanupTestCase()
{
    // The name must match the one given to connectToBus(), as Qt keeps the connection open under
    // it.
    QDBusConnection::disconnectFromBus("probe");
}

// The lists are compared with their order and parameter names, so renaming a parameter or moving a
// slot fails a row just as a changed type does.
void TestControlObjects::introspection_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QStringList>("expected");

    // The last part of the path and of the interface differ for this object, tesselmain against
    // mainWindow; the other three use the same word in both.
    QTest::newRow("main window") << "/zirarududoz/tesselmain" << "com.sarnova.zirarududoz.mainWindow"
                                 << QStringList{"method changeui(out i)",
                                                "method dockWakeup()",
                                                "method voiceWakeup()",
                                                "method voiceWakeupOneshot(in s text)",
                                                "method setBootUp(in b enable)",
                                                "method getBootUp(out b)",
                                                "method setNAXOLanguage(in s language)",
                                                "method getNAXOLanguage(out s)",
                                                "method setNAXOSpeaker(in s speaker)",
                                                "method getNAXOSpeaker(out s)",
                                                "method SpeechToText()",
                                                "method TextToSpeech()",
                                                "method TextToTranslate()",
                                                "method LockedChanged(in b state)",
                                                "method stopAllInteractions()"};
    // The setters for times answer with a bool saying whether the value was accepted, while the
    // enable and language setters return nothing.
    QTest::newRow("dictation") << "/zirarududoz/iat" << "com.sarnova.zirarududoz.iat"
                               << QStringList{"method setIatEnable(in b on)",
                                              "method getIatEnable(out b)",
                                              "method setIatLanguage(in s language)",
                                              "method getIatLanguage(out s)",
                                              "method setEos(out b, in i eos)",
                                              "method getEos(out i)",
                                              "method setBos(out b, in i bos)",
                                              "method getBos(out i)",
                                              "method setBosWarning(out b, in i warningTime)",
                                              "method getBosWarning(out i)"};
    QTest::newRow("read-aloud") << "/zirarududoz/tts" << "com.sarnova.zirarududoz.tts"
                                << QStringList{"method setTTSEnable(in b enable)",
                                               "method getTTSEnable(out b)",
                                               "method setEnableWindow(in b enable)",
                                               "method getEnableWindow(out b)",
                                               "method setSpeaker(in s speaker)",
                                               "method getSpeaker(out s)",
                                               "method isTTSInWorking(out b)",
                                               "method stopTTSDirectly()"};
    QTest::newRow("translation") << "/zirarududoz/trans" << "com.sarnova.zirarududoz.trans"
                                 << QStringList{"method setTransEnable(in b on)",
                                                "method getTransEnable(out b)",
                                                "method setTransStatus(in b on)",
                                                "method getTransStatus(out b)",
                                                "method setTransLanguage(in s language)",
                                                "method getTransLanguage(out s)"};
}

void TestControlObjects::introspection()
{
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QStringList, expected);

    const QDBusMessage reply = callOver(m_probe, path, "org.freedesktop.DBus.Introspectable", "Introspect");
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // value(0) gives an empty string for a reply without arguments, where at(0) would abort. The
    // list comparison then reports the failure.
    const QString xml = reply.arguments().value(0).toString();
    QCOMPARE(members(xml, interface), expected);
}

// reply holds the expected return values and is empty for a method that returns nothing.
// windowCalls is the exact list of calls the main window must see.
void TestControlObjects::roundTrip_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QVariantList>("reply");
    QTest::addColumn<QStringList>("windowCalls");

    const QString main = "/zirarududoz/tesselmain", iat = "/zirarududoz/iat", tts = "/zirarududoz/tts",
                  trans = "/zirarududoz/trans";
    const QVariantList none;
    const QStringList nothing;
    // Rows run in order and share the stores.
    QTest::newRow("changeui") << main << "changeui" << none << QVariantList{0} << QStringList{"onWakeup(1,)"};
    QTest::newRow("dockWakeup") << main << "dockWakeup" << none << none << QStringList{"onWakeup(0,)"};
    // Must stay ahead of the setBootUp row, which replaces the default of true with false.
    QTest::newRow("getBootUp default") << main << "getBootUp" << none << QVariantList{true} << nothing;
    QTest::newRow("setBootUp") << main << "setBootUp" << QVariantList{false} << none << nothing;
    QTest::newRow("getBootUp") << main << "getBootUp" << none << QVariantList{false} << nothing;
    QTest::newRow("setNAXOLanguage") << main << "setNAXOLanguage" << QVariantList{"en_us"} << none << nothing;
    QTest::newRow("getNAXOLanguage") << main << "getNAXOLanguage" << none << QVariantList{"en_us"} << nothing;
    QTest::newRow("setNAXOSpeaker") << main << "setNAXOSpeaker" << QVariantList{"zirmei"} << none << nothing;
    // The refusal is silent, because the method has no result to report it with. It shows in the
    // next read, which still gives "zirmei".
    QTest::newRow("setNAXOSpeaker refused") << main << "setNAXOSpeaker" << QVariantList{"a,b"} << none << nothing;
    QTest::newRow("getNAXOSpeaker") << main << "getNAXOSpeaker" << none << QVariantList{"zirmei"} << nothing;
    QTest::newRow("stopAllInteractions") << main << "stopAllInteractions" << none << none
                                         << QStringList{"stopAllInteractions()"};
    // The upper limit belongs to the range: 10000 is accepted and 10001 refused. The getEos row
    // after these still reads 10000, so refused values, the negative one included, leave the
    // setting alone.
    QTest::newRow("setEos 10000") << iat << "setEos" << QVariantList{10000} << QVariantList{true} << nothing;
    QTest::newRow("setEos 10001") << iat << "setEos" << QVariantList{10001} << QVariantList{false} << nothing;
    QTest::newRow("setEos -5") << iat << "setEos" << QVariantList{-5} << QVariantList{false} << nothing;
    QTest::newRow("getEos") << iat << "getEos" << none << QVariantList{10000} << nothing;
    // No row sets this value, so it reads the default of 5000.
    QTest::newRow("getBosWarning default") << iat << "getBosWarning" << none << QVariantList{5000} << nothing;
    QTest::newRow("setIatLanguage") << iat << "setIatLanguage" << QVariantList{"en_us"} << none << nothing;
    QTest::newRow("getIatLanguage") << iat << "getIatLanguage" << none << QVariantList{"en_us"} << nothing;
    QTest::newRow("setIatEnable") << iat << "setIatEnable" << QVariantList{false} << none << nothing;
    QTest::newRow("getIatEnable") << iat << "getIatEnable" << none << QVariantList{false} << nothing;
    QTest::newRow("setSpeaker") << tts << "setSpeaker" << QVariantList{"zirkai"} << none << nothing;
    QTest::newRow("getSpeaker") << tts << "getSpeaker" << none << QVariantList{"zirkai"} << nothing;
    QTest::newRow("getEnableWindow default") << tts << "getEnableWindow" << none << QVariantList{true} << nothing;
    QTest::newRow("isTTSInWorking idle") << tts << "isTTSInWorking" << none << QVariantList{false} << nothing;
    // The ending "busy" of this row name is what makes roundTrip() set the window to working;
    // renaming the row would break it.
    QTest::newRow("isTTSInWorking busy") << tts << "isTTSInWorking" << none << QVariantList{true} << nothing;
    QTest::newRow("stopTTSDirectly") << tts << "stopTTSDirectly" << none << none
                                     << QStringList{"stopTTSDirectly()"};
    QTest::newRow("setTransLanguage pair") << trans << "setTransLanguage" << QVariantList{"cn|en"} << none << nothing;
    QTest::newRow("getTransLanguage pair") << trans << "getTransLanguage" << none << QVariantList{"cn|en"} << nothing;
    // Unlike the speaker name with a comma, an unknown language is stored as it is, and the next
    // row reads it back.
    QTest::newRow("setTransLanguage other") << trans << "setTransLanguage" << QVariantList{"klingon"} << none
                                            << nothing;
    QTest::newRow("getTransLanguage other") << trans << "getTransLanguage" << none << QVariantList{"klingon"}
                                            << nothing;
    QTest::newRow("setTransStatus") << trans << "setTransStatus" << QVariantList{false} << none << nothing;
    QTest::newRow("getTransStatus") << trans << "getTransStatus" << none << QVariantList{false} << nothing;
    // Still true after setTransStatus(false) above, so the status and the enable setting are
    // stored separately.
    QTest::newRow("getTransEnable default") << trans << "getTransEnable" << none << QVariantList{true} << nothing;
}

void TestControlObjects::roundTrip()
{
    QFETCH(QString, path);
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    QFETCH(QVariantList, reply);
    QFETCH(QStringList, windowCalls);

    // The interface follows from the last part of the path: "/zirarududoz/iat" gives
    // "com.sarnova.zirarududoz.iat". The main window is the exception and is named in full.
    const QString interface = path == "/zirarududoz/tesselmain"
                                  ? QStringLiteral("com.sarnova.zirarududoz.mainWindow")
                                  : "com.sarnova.zirarududoz." + path.section('/', -1);
    // One window object serves all rows, so calls from the row before must go first.
    m_window.calls.clear();
    // Set anew for each row, so the busy state does not carry over into the next one.
    m_window.ttsWorking = QByteArray(QTest::currentDataTag()).endsWith("busy");
    const QDBusMessage answer = callOver(m_probe, path, interface, method, args);
    // An error also carries arguments, its message text, so the type is checked before the values.
    QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(answer.arguments(), reply);
    // Compared even when the list is empty, which checks that a plain setter or getter does not
    // disturb the window.
    QCOMPARE(m_window.calls, windowCalls);
}

// Creates just a QCoreApplication, which is enough for the event loop in callOver() and needs no
// display.
QTEST_GUILESS_MAIN(TestControlObjects)
#include "tst_controlobjects.moc"
