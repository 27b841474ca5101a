// The eight desktop-action plugins loaded from their built files by the real
// dispatcher, beside the OS-control plugin, as the program loads them: each
// request against the desktop peer, the session manager's start manager,
// stand-in programs under the test root and a recorder of the URLs the
// desktop is asked to open; what each request made happen and its answer.
#include <QDesktopServices>
#include <QJsonDocument>
#include <QMutex>
#include <QPluginLoader>
#include <QPointer>
#include <QUrl>
#include <QtTest>

#include <memory>

#include "abilitytest.h"
#include "desktoppeer.h"
#include "messagelog.h"
#include "oscontrolhost.h"
#include "peerprocess.h"

namespace {

// Expected with -102, when a required slot is missing or has no values, and with several failures
// of the operation itself.
const QString kGeneric = QStringLiteral("已尝试执行，但操作失败，请稍后重试。");
const QString kUnsupported = QStringLiteral("对不起，暂不支持该功能。");
// The rows append the percent-encoded keywords, so this must end right at the query value.
const QByteArray kSearch = "https://" TZ_WEB_SEARCH_HOST "/s?ie=UTF-8&wd=";
const QByteArray kMap = "https://" TZ_WEB_MAP_HOST "/search?query=";
// Built from kMap, so it must stay below it: constants in one file are initialised in order. A
// route from A&B to C#D is expected as kRoute, A%26B, kTo, C%23D.
const QByteArray kRoute = kMap + "%E4%BB%8E"; // 从 … 到 …
const QByteArray kTo = "%E5%88%B0";
// Relative to the test root, the form in which seen() reports a started file, so one constant
// serves both to create the entry and to expect its launch.
const QString kFileManagerEntry = QStringLiteral("usr/share/applications/ovd-file-manager.desktop");
const QStringList kServices{"appStore", "fileManager", "helpDoc", "browser", "mapU", "capAndRec", "mail", "notebook"};

// Each start writes its arguments beside the program, one a line after the count.
const QByteArray kLogger = "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$0.tmp\"\n"
                           "mv \"$0.tmp\" \"$0.args\"\n";

// The desktop's URL handler: called on the worker thread that opens the URL.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Hands over the URLs and empties the list in one locked step, so a URL is reported once and
    // does not turn up in a later row.
    QStringList take()
    {
        QMutexLocker lock(&m_mutex);
        QStringList urls;
        urls.swap(m_urls);
        return urls;
    }
public slots:
    void open(const QUrl &url)
    {
        QMutexLocker lock(&m_mutex);
        // The encoded form is kept so that %26 and a bare & stay different in the comparison; it
        // is plain ASCII, which makes Latin-1 enough.
        m_urls << QStringLiteral("url ") + QString::fromLatin1(url.toEncoded());
    }

private:
    QMutex m_mutex;
    QStringList m_urls;
};

// Builds one slot as JSON, leaving out a key whose variant is invalid. An empty string is valid:
// slot("content", "") has an empty value, while slot("content") has none, and the plugins answer
// the two differently. Passing {} as the value gives a slot with only normValue.
QString slot(const QString &name, const QVariant &value = QVariant(), const QVariant &normValue = QVariant())
{
    QVariantMap slot{{"name", name}};
    if (value.isValid())
        slot.insert("value", value);
    if (normValue.isValid())
        slot.insert("normValue", normValue);
    return QString::fromUtf8(QJsonDocument::fromVariant(slot).toJson(QJsonDocument::Compact));
}
// Joins slots that are already JSON text; without items it gives "[]", a request with no slots.
QString list(const QStringList &items = {})
{
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}
// One setup entry for request(): script("manual.Search", "error", "no manual") gives the key
// "script manual.Search" with the list ["error", "no manual"].
QVariantMap script(const QString &call, const QString &kind, const QVariant &value)
{
    return {{QStringLiteral("script ") + call, QVariantList{kind, value}}};
}

} // namespace

// Plugins and peers are set up once in initTestCase and shared by all rows; init and cleanup put
// back what a row can change. The plugin tables are filled through columns() and row() and run by
// request(), which prepares the setup, sends the request with ask() and compares the reply and the
// outcome from seen().
class TestDesktopPlugins : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void services_data();
    void services();
    void appStore_data();
    // The body is shared, but a slot per plugin gives each its own data table and its own name in
    // the results.
    void appStore() { request(); }
    void fileManager_data();
    void fileManager() { request(); }
    void folderAsOSControl_data();
    void folderAsOSControl();
    void manual_data();
    void manual() { request(); }
    void browser_data();
    void browser() { request(); }
    void map_data();
    void map() { request(); }
    void capture_data();
    void capture() { request(); }
    void mail_data();
    void mail() { request(); }
    void voiceNote_data();
    void voiceNote() { request(); }

private:
    // The columns of every plugin's table; `setup` holds "script CALL"
    // ([kind, value] for the desktop peer), "program" (state of the stand-in
    // program: "missing", "plain" without execute bit, "directory" that
    // cannot start), "refuse" (the URL handler refuses) and "noEntry".
    static void columns();
    // The type comes last here to allow a default; 3 fits rows with an answer text, and rows where
    // no answer is given pass 0.
    static void row(const char *tag, const QString &service, const QString &intent, const QString &slotJson,
                    const QVariantMap &setup, int code, const QString &text, const QStringList &seen,
                    int type = 3);
    void request();
    // False when no reply comes in time or when more than one has arrived; otherwise the reply is
    // filled in.
    bool ask(const QString &service, const QString &intent, const QString &slotJson, Reply &reply);
    // What the request made happen: desktop-peer calls, files given to the
    // start manager, URLs, programs started with their arguments.
    QStringList seen(int launchesBefore, const QString &program);
    QString program(const QString &name) const { return m_host.path("usr/bin/" + name); }
    void placeProgram(const QString &name, const QString &state);

    // Declared first and therefore destroyed last, after the peers and the URL recorder.
    OSControlHost m_host;
    // Borrowed pointers: the plugin objects belong to Qt's plugin loading and are not deleted
    // here.
    QHash<QString, IServicePlugin *> m_plugins; // by service
    std::unique_ptr<PeerProcess> m_sessionManager;
    std::unique_ptr<DesktopPeer> m_desktop;
    UrlRecorder m_urls;
    // Calls the current row has scripted. Kept as a member so that cleanup() can undo them even
    // when the row stopped at a failed check.
    QStringList m_scripted;
};

// The order matters: the links must exist before the host loads, the first init() round must run
// before the configuration is written, and the second one after it.
void TestDesktopPlugins::initTestCase()
{
    // The suffix loses its first character so that it can be joined as a path relative to the test
    // root.
    const QString pluginDir = m_host.path(QString::fromLatin1(HostTest::pluginDirSuffix()).mid(1));
    QVERIFY(QDir().mkpath(pluginDir));
    QStringList links;
    for (const char *file : {DESKTOP_PLUGINS}) {
        const QString link = pluginDir + QLatin1Char('/') + QFileInfo(QString::fromUtf8(file)).fileName();
        // Links keep the built file names, and the same link paths are used again below to reach
        // the loaded plugins.
        QVERIFY(QFile::link(QString::fromUtf8(file), link));
        links << link;
    }
    QVERIFY(m_host.load());
    // The OS-control plugin leaves its card generator to the process's end;
    // a loader held to the end keeps Qt's exit clean-up from deleting the
    // plugin and leaving that generator unreachable.
    static QPluginLoader *const osControl = new QPluginLoader(pluginDir + "/libos-control-plugin.so");
    QVERIFY(osControl->load());
    for (const QString &link : links) {
        // The temporary loader does not unload the library when it goes away, and loaders of the
        // same file share one root object, so the pointer stays valid.
        auto *plugin = qobject_cast<IServicePlugin *>(QPluginLoader(link).instance());
        QVERIFY2(plugin, qPrintable(link));
        // With exactly one service for each plugin, the first name can serve as its key in the
        // map.
        QCOMPARE(plugin->getSupportService().size(), 1);
        m_plugins.insert(plugin->getSupportService().first(), plugin);
    }
    // Hash keys come in no fixed order, so both lists are sorted before they are compared.
    QStringList loaded = m_plugins.keys(), expected = kServices;
    loaded.sort();
    expected.sort();
    QCOMPARE(loaded, expected);

    // Without their files: the manual plugin still says 0, the file manager -3.
    for (const QString &service : kServices)
        QCOMPARE(m_plugins.value(service)->init(), service == "fileManager" ? -3 : 0);

    // Stands in for the session manager on the bus; the file-search rows see their launches
    // through it.
    m_sessionManager = std::make_unique<PeerProcess>(PeerProcess::peerPath("sessionmanager-peer"));
    QVERIFY(m_sessionManager->start("com.tessel.SessionManager"));
    m_desktop = std::make_unique<DesktopPeer>();
    QVERIFY(m_desktop->start());

    // Each file also holds a key only the other plugin would look up: every
    // plugin library keeps its own copy of what it loaded.
    QVERIFY(m_host.writeConfig(R"({"OSControl": {"FILE_MANAGER": {"OpenFileMapping": {"download": "/home/tester/Downloads"}}},
                                   "helpDoc": {"Search": {"Manual": {"打印机": "printer"}}}})"));
    // Here "music" sits under the file manager's key and "文件管理器" under the manual's. Rows below
    // ask for "music" as a folder and for "打印机" as a topic to show that neither plugin finds the
    // other's entries.
    QVERIFY(m_host.writeFile("etc/xdg/tessel-zirarududoz-plugins/manual-plugin.json",
                             R"({"helpDoc": {"Search": {"Manual": {"文件管理器": "file-manager", "浏览器": "browser"}}},
                                 "OSControl": {"FILE_MANAGER": {"OpenFileMapping": {"music": "/home/tester/Music"}}}})"));
    // Initialised again now that the files exist: the file manager's result goes from -3 to 0, and
    // the mapping rows depend on this round.
    QCOMPARE(m_plugins.value("fileManager")->init(), 0);
    QCOMPARE(m_plugins.value("helpDoc")->init(), 0);
    QCOMPARE(m_host.plugin()->init(), 0);
}

void TestDesktopPlugins::init()
{
    QVERIFY(m_desktop->clearCalls());
    QVERIFY(StartManager::setLaunchAnswer("true"));
    // Set again for each row because a "refuse" row swaps in a handler that cannot work.
    QDesktopServices::setUrlHandler("http", &m_urls, "open");
    QDesktopServices::setUrlHandler("https", &m_urls, "open");
    m_urls.take();
    // Written again because the "noEntry" row deletes it.
    QVERIFY(m_host.writeFile(kFileManagerEntry, "[Desktop Entry]\n"));
    // Clearing the whole directory also removes the .args files; one left over would make seen()
    // report a program this row never started.
    QDir(m_host.path("usr/bin")).removeRecursively();
    QVERIFY(QDir().mkpath(m_host.path("usr/bin")));
    for (const char *name : {"tessel-screen-recorder", "xdg-email"})
        placeProgram(name, "present");
}

void TestDesktopPlugins::cleanup()
{
    // Resets the answers scripted by the row; otherwise the next request to the same call would
    // still get them.
    for (const QString &call : qAsConst(m_scripted))
        QVERIFY(m_desktop->script(call, ""));
    m_scripted.clear();
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
}

// Replaces whatever stands at the program's path. "present" gives a runnable script, "plain" the
// same script without the execute bit, "directory" a directory, and "missing" nothing. A failed
// QVERIFY in here leaves only this helper, not the calling function.
void TestDesktopPlugins::placeProgram(const QString &name, const QString &state)
{
    const QString path = program(name);
    QFile::remove(path);
    // QFile::remove does not delete a directory, so one left by an earlier state needs this second
    // removal.
    QDir(path).removeRecursively();
    if (state == "directory") {
        QVERIFY(QDir().mkpath(path));
    } else if (state != "missing") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kLogger) == kLogger.size());
        // Closing writes out the buffered script before it is made executable and started.
        file.close();
        if (state == "present")
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
}

// Sends one recognised request through the dispatcher and waits for its answer. The plugins ask to
// run in another thread, so the reply comes after dispatchNlpResult returns.
bool TestDesktopPlugins::ask(const QString &service, const QString &intent, const QString &slotJson, Reply &reply)
{
    // The three-argument form of arg() fills the places in one pass, so a "%1" or "%2" inside the
    // slot words stays as it is. Chained arg() calls would replace it and spoil the "words with
    // %2" row.
    const QString result =
        QStringLiteral(R"({"intent":{"service":"%1","semantic":[{"intent":"%2","slots":%3}],"shouldEndSession":true}})")
            .arg(service, intent, slotJson);
    // Replies pile up over the whole run, so the old count is also the index of the next one. It
    // must be read before dispatching.
    const int before = m_host.replyCount();
    m_host.dispatcher().dispatchNlpResult(result);
    // Waits up to 20 seconds while the event loop keeps running, which lets queued replies arrive.
    if (!QTest::qWaitFor([&] { return m_host.replyCount() > before; }, 20000))
        return false;
    reply = m_host.replyAt(before);
    // A second reply already present by now also fails the request.
    return m_host.replyCount() == before + 1;
}

// Collects by source and not by time: desktop calls, launches, URLs, then programs. An expected
// list with several entries must use that order.
QStringList TestDesktopPlugins::seen(int launchesBefore, const QString &started)
{
    QStringList seen = m_desktop->calls();
    // The launch log is not cleared between rows, so entries from before the request are skipped.
    // Paths are made relative to the test root to match the constants.
    for (const QString &file : StartManager::launchCalls().mid(launchesBefore))
        seen << QStringLiteral("Launch ") + QDir(m_host.path(QString())).relativeFilePath(file);
    seen << m_urls.take();
    // Both programs are looked for in each row, so the wrong one shows up too, if it has written
    // its file by then; only the expected one is waited for.
    for (const char *name : {"tessel-screen-recorder", "xdg-email"}) {
        // The script writes to .tmp and then renames, so once the .args file exists it is
        // complete.
        QFile args(program(name) + ".args");
        // Started programs write their arguments after the answer: wait for
        // the one the row expects.
        if (started == QLatin1String(name) && !QTest::qWaitFor([&] { return args.exists(); }, 20000))
            return {QStringLiteral("%1 not started").arg(name)};
        if (args.open(QIODevice::ReadOnly)) {
            // The first line is the argument count and is dropped. "1" and "screenRecord" become
            // "tessel-screen-recorder screenRecord"; a lone "0" leaves just the program name.
            QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            lines.removeFirst();
            seen << (QStringList{name} + lines).join(QLatin1Char(' '));
        }
    }
    return seen;
}

// The order here must match the values streamed in row().
void TestDesktopPlugins::columns()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("intent");
    QTest::addColumn<QString>("slotJson");
    QTest::addColumn<QVariantMap>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text"); // also the spoken text
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("seen");
}

void TestDesktopPlugins::row(const char *tag, const QString &service, const QString &intent, const QString &slotJson,
                             const QVariantMap &setup, int code, const QString &text, const QStringList &seen, int type)
{
    // The type goes in before the seen list, unlike in the parameter list, because the columns are
    // declared that way.
    QTest::newRow(tag) << service << intent << slotJson << setup << code << text << type << seen;
}

// Runs one row: apply the setup, note the launch count, ask, then compare the reply and the
// effects. The setup must come first because the plugin may act as soon as the request is
// dispatched.
void TestDesktopPlugins::request()
{
    QFETCH(QString, service);
    QFETCH(QString, intent);
    QFETCH(QString, slotJson);
    QFETCH(QVariantMap, setup);
    QFETCH(QStringList, seen);

    // The program to wait for is the first word of an expected program line. It stays empty when
    // none is expected, and seen() then does not wait.
    QString started;
    for (const QString &line : seen) {
        if (line.startsWith("tessel-screen-recorder") || line.startsWith("xdg-email"))
            started = line.section(' ', 0, 0);
    }
    for (auto it = setup.cbegin(); it != setup.cend(); ++it) {
        if (it.key().startsWith("script ")) {
            // Drops the seven characters of "script " and leaves the call name, such as
            // "appstore.Install".
            const QString call = it.key().mid(7);
            const QVariantList answer = it.value().toList();
            QVERIFY(m_desktop->script(call, answer.at(0).toString(), answer.at(1)));
            // Noted for cleanup(), which resets it after the row.
            m_scripted << call;
        } else if (it.key() == "program") {
            placeProgram(service == "mail" ? "xdg-email" : "tessel-screen-recorder", it.value().toString());
        } else if (it.key() == "refuse") {
            // A handler naming no slot of its object refuses every URL.
            QDesktopServices::setUrlHandler("http", &m_urls, "missing");
            QDesktopServices::setUrlHandler("https", &m_urls, "missing");
        } else if (it.key() == "noEntry") {
            QVERIFY(QFile::remove(m_host.path(kFileManagerEntry)));
        } else if (it.key() == "launch") {
            // "false" makes the start manager turn the launch down; init() sets it back to "true".
            QVERIFY(StartManager::setLaunchAnswer(it.value().toString()));
        }
    }
    const int launchesBefore = StartManager::launchCalls().size();

    // Created before the request so that warnings logged while it is handled can be found
    // afterwards.
    MessageLog messages;
    Reply reply;
    QVERIFY(ask(service, intent, slotJson, reply));
    QTEST(reply.code.toInt(), "code");
    QTEST(reply.text.toString(), "text");
    // Checked against the same column as the text: what is spoken equals what is shown.
    QTEST(reply.ttsText.toString(), "text");
    QTEST(reply.type, "type");
    QVERIFY(!reply.widget);
    // this-> is needed because the fetched list of the same name hides the method. The call also
    // empties the URL recorder.
    QCOMPARE(this->seen(launchesBefore, started), seen);
    // "warning" changes nothing beforehand; it only names a message that must have been logged.
    if (setup.contains("warning"))
        QVERIFY(messages.contains(QtWarningMsg, setup.value("warning").toString()));
}

void TestDesktopPlugins::services_data()
{
    QTest::addColumn<QString>("service");
    for (const QString &service : kServices)
        QTest::newRow(qPrintable(service)) << service;
}

// Checks what the plugins have in common: their fixed answers, the life of service objects, and
// the reply to intents they do not know.
void TestDesktopPlugins::services()
{
    QFETCH(QString, service);
    IServicePlugin *plugin = m_plugins.value(service);
    QCOMPARE(plugin->getSupportService(), QStringList{service});
    QVERIFY(plugin->needRunInDifferentThread() && plugin->isAutoDetectSession());
    QCOMPARE(plugin->getPluginProtocolVersion(), 1);
    // The name in other letter cases is another name.
    for (const QString &other : {service.toLower(), service.toUpper(), service.left(1).toUpper() + service.mid(1)}) {
        // A variant may equal the real name: "mail" in lower case is still "mail" and is skipped,
        // while "mapU" gives three other names.
        if (other != service)
            QVERIFY2(!plugin->createService(other), qPrintable(other));
    }
    QVERIFY(!plugin->createService("OSControl"));

    IService *first = plugin->createService(service);
    IService *second = plugin->createService(service);
    // Each call makes a new service object, so one can be released without touching the other.
    QVERIFY(first && second && first != second);
    QCOMPARE(first->serviceName(), service);
    QCOMPARE(first->servicePriority(), 10);
    QVERIFY(first->canHandle(service) && !first->canHandle(service.toUpper()));
    // QPointer turns null when its object is destroyed, so the check below shows that
    // releaseService has deleted the objects by the time it returns.
    QPointer<IService> watchFirst(first), watchSecond(second);
    plugin->releaseService(first);
    plugin->releaseService(second);
    QVERIFY(!watchFirst && !watchSecond);
    // The pointer now refers to a deleted object. The plugin may compare it with the services it
    // holds but must not follow it.
    plugin->releaseService(first); // released once, ignored after
    plugin->releaseService(nullptr);

    // Names the factory does not register, letter case included, are the framework's.
    Reply reply;
    // Lower-case and mixed-case forms of real names count as unknown as well; they get -21, and no
    // desktop call is made.
    for (const QString &intent : {QStringLiteral("OPEN_DOOR"), QStringLiteral("create_voice_note"),
                                  QStringLiteral("install"), QStringLiteral("Search")}) {
        QVERIFY(ask(service, intent, "[]", reply));
        QCOMPARE(reply.code.toInt(), -21);
        QCOMPARE(reply.text.toString(), kUnsupported);
        QCOMPARE(reply.type, 3);
    }
    QCOMPARE(m_desktop->calls(), QStringList());
}

// The normalised value goes into the store call and the spoken value into the answer: "calculator"
// is installed while the text says 计算器.
void TestDesktopPlugins::appStore_data()
{
    columns();
    const QVariantMap none;
    const QString app = slot("appName", "计算器", "calculator");
    const QString category = slot("category", "游戏", "games");
    // The store call itself succeeds but returns a map with an error_type, unlike the "store
    // refuses" row, where the call fails.
    const auto error = [](const char *call, const char *type) {
        return script(QStringLiteral("appstore.") + call, "value", QVariantMap{{"error_type", type}});
    };
    // A desktop call is expected as its name, a space and its arguments as a JSON array.
    const QStringList install{R"(appstore.Install ["calculator"])"};
    const QStringList uninstall{R"(appstore.Uninstall ["calculator"])"};
    const QStringList update{R"(appstore.Update ["calculator"])"};
    const QStringList games{R"(appstore.OpenCategory ["games"])"};
    const QString s = "appStore";

    row("install", s, "INSTALL", list({app}), none, 0, "好的，已为您转到计算器安装页面。", install);
    row("uninstall", s, "UNINSTALL", list({app}), none, 0, "好的，已为您转到计算器卸载页面。", uninstall);
    row("update", s, "UPDATE", list({app}), none, 0, "好的，已为您转到计算器更新页面。", update);
    // The error type picks the code and the text; the store call is still made and must be seen.
    row("install: several", s, "INSTALL", list({app}), error("Install", "app_multiple"), -15002,
        "好的，找到多个计算器应用，请选择安装。", install);
    row("uninstall: not found", s, "UNINSTALL", list({app}), error("Uninstall", "not_found"), -15003,
        "抱歉，应用商店中没有找到计算器。", uninstall);
    row("install: installed", s, "INSTALL", list({app}), error("Install", "app_installed"), -15005,
        "计算器应用已安装。", install);
    // An error type that does not fit the operation gives no answer: the reply keeps code -1,
    // empty text and type 0. "app_installed" is answered for INSTALL but not for UNINSTALL or
    // UPDATE.
    row("uninstall: installed, no answer", s, "UNINSTALL", list({app}), error("Uninstall", "app_installed"), -1, "",
        uninstall, 0);
    row("update: installed, no answer", s, "UPDATE", list({app}), error("Update", "app_installed"), -1, "", update, 0);
    row("install: not installed, no answer", s, "INSTALL", list({app}), error("Install", "app_not_installed"), -1,
        "", install, 0);
    row("uninstall: not installed", s, "UNINSTALL", list({app}), error("Uninstall", "app_not_installed"), -15004,
        "计算器应用未安装。", uninstall);
    row("update: not installed", s, "UPDATE", list({app}), error("Update", "app_not_installed"), -15004,
        "计算器应用未安装。", update);
    row("update: latest", s, "UPDATE", list({app}), error("Update", "app_is_latest"), -15006,
        "计算器应用已是最新的了。", update);
    row("install: latest, no answer", s, "INSTALL", list({app}), error("Install", "app_is_latest"), -1, "", install, 0);
    row("uninstall: latest, no answer", s, "UNINSTALL", list({app}), error("Uninstall", "app_is_latest"), -1, "",
        uninstall, 0);
    row("update: network", s, "UPDATE", list({app}), error("Update", "network_error"), -15007,
        "抱歉，连接应用商店服务器失败，请检查网络及服务器配置。", update);
    // An error type the plugin does not know ends like a failed call: -15001 with the generic
    // text.
    row("install: unknown error type", s, "INSTALL", list({app}), error("Install", "disk_full"), -15001, kGeneric,
        install);
    row("uninstall: store refuses", s, "UNINSTALL", list({app}),
        script("appstore.Uninstall", "error", "store refused"), -15001, kGeneric, uninstall);
    row("update: store fails", s, "UPDATE", list({app}), error("Update", "disk_full"), -15001, kGeneric, update);
    // With both slots the category decides the call, OpenCategory with "games", but the text still
    // names the app. With the category alone, the next row names the category.
    row("install: category page, the app quoted", s, "INSTALL", list({app, category}), none, 0,
        "好的，已为您转到计算器安装页面。", games);
    row("update: category only", s, "UPDATE", list({category}), none, 0, "好的，已为您转到游戏更新页面。", games);
    row("uninstall: category page's error", s, "UNINSTALL", list({category}), error("OpenCategory", "not_found"),
        -15003, "抱歉，应用商店中没有找到游戏。", games);
    // A category slot without values is not passed over in favour of the valid app: the request
    // fails with -102 and nothing is called.
    row("install: category without values", s, "INSTALL", list({slot("category"), app}), none, -102, kGeneric, {});
    row("install: no slots", s, "INSTALL", list(), none, -102, kGeneric, {});
    row("install: appName without values", s, "INSTALL", list({slot("appName")}), none, -102, kGeneric, {});
    // Without a spoken value the install still runs on the normalised one; only the name is left
    // out of the text.
    row("install: appName normalised only", s, "INSTALL", list({slot("appName", {}, "calculator")}), none, 0,
        "好的，已为您转到安装页面。", install);
    row("update all: not served", s, "UPDATE_ALL", list(), none, -21, kUnsupported, {});
}

void TestDesktopPlugins::fileManager_data()
{
    columns();
    const QVariantMap none;
    const QString open = slot("operation", "打开", "open");
    const QString s = "fileManager";
    // The argument is a list of folder paths followed by an empty string; the path comes from the
    // "download" mapping written in initTestCase.
    const QStringList downloads{R"(filemanager.ShowFolders [["/home/tester/Downloads"],""])"};
    const QStringList launched{"Launch " + kFileManagerEntry};

    row("folder", s, "DIR_OPEN", list({open, slot("object", "下载", "download")}), none, 0, "好的，已为您打开下载。",
        downloads);
    // "music" is mapped in the manual plugin's file only.
    row("folder not mapped", s, "DIR_OPEN", list({open, slot("object", "音乐", "music")}), none, -13002,
        "抱歉，不支持打开音乐操作。", {});
    // A known folder with another operation gives -13003 and no call; the text names both the
    // spoken operation and the folder.
    row("folder: close", s, "DIR_OPEN", list({slot("operation", "关闭", "close"), slot("object", "下载", "download")}),
        none, -13003, "抱歉，不支持关闭下载操作。", {});
    row("folder: no operation", s, "DIR_OPEN", list({slot("object", "下载", "download")}), none, -102, kGeneric, {});
    row("folder: no object", s, "DIR_OPEN", list({open}), none, -102, kGeneric, {});
    // The content is not handed on: with or without slots the file manager's desktop entry is
    // started and the answer is the same.
    row("search: starts the file manager", s, "FILE_SEARCH", list({slot("content", "报告", "report")}), none, 0,
        "好的，已为您打开文件管理器。", launched);
    row("search without slots", s, "FILE_SEARCH", list(), none, 0, "好的，已为您打开文件管理器。", launched);
    // Without the desktop entry the start manager is not asked at all, so no launch is seen.
    row("search: no desktop entry", s, "FILE_SEARCH", list(), {{"noEntry", true}}, -10002,
        "应用不存在，请先安装文件管理器。", {});
    // Here the start manager was asked and said no, so the launch is still seen, but the reply is
    // left without an answer.
    row("search: start refused, no answer", s, "FILE_SEARCH", list(), {{"launch", "false"}}, -1, "", launched, 0);
}

// No expected answers stand here: the two plugins are compared with each other, and the
// fileManager table holds the exact texts.
void TestDesktopPlugins::folderAsOSControl_data()
{
    QTest::addColumn<QString>("slotJson");
    const QString open = slot("operation", "打开", "open");
    QTest::newRow("mapped") << list({open, slot("object", "下载", "download")});
    QTest::newRow("not mapped") << list({open, slot("object", "音乐", "music")});
    QTest::newRow("other operation") << list({slot("operation", "删除", "delete"), slot("object", "下载", "download")});
    QTest::newRow("no operation") << list({slot("object", "下载", "download")});
    // The spoken words go into the answer, so percent placeholders in them must come out alike
    // from both plugins.
    QTest::newRow("words with %2") << list({slot("operation", "打开%2", "open"), slot("object", "下载%1", "download")});
}

// Sends the same slots as DIR_OPEN to the file manager and as FILE_MANAGER to the OS-control
// plugin; desktop calls and replies must be equal.
void TestDesktopPlugins::folderAsOSControl()
{
    QFETCH(QString, slotJson);
    Reply folder, osControl;
    QVERIFY(ask("fileManager", "DIR_OPEN", slotJson, folder));
    const QStringList folderCalls = m_desktop->calls();
    // Cleared in between, so the second list holds only the OS-control plugin's calls.
    QVERIFY(m_desktop->clearCalls());
    QVERIFY(ask("OSControl", "FILE_MANAGER", slotJson, osControl));
    QCOMPARE(m_desktop->calls(), folderCalls);
    QCOMPARE(folder.code, osControl.code);
    QCOMPARE(folder.text, osControl.text);
    QCOMPARE(folder.ttsText, osControl.ttsText);
    QCOMPARE(folder.type, osControl.type);
    // Equality alone would also hold for two replies nobody filled in; type 3 shows that an answer
    // was given.
    QCOMPARE(folder.type, 3);
}

// The topic is looked up by its normalised value, or by the spoken one if there is no other. A
// mapped topic opens its manual with code 0; an unmapped one is searched for and answered with
// -11002.
void TestDesktopPlugins::manual_data()
{
    columns();
    const QVariantMap none;
    const QString s = "helpDoc";
    row("mapped topic", s, "SEARCH", list({slot("content", "文件管理器", "文件管理器")}), none, 0,
        "已为您打开文件管理器的帮助页面，供您参考。", {R"(manual.ShowManual ["file-manager"])"});
    // The lookup uses 文件管理器, which is mapped, while the text repeats the spoken 文件管理的用法.
    row("mapped by its normalised value", s, "SEARCH", list({slot("content", "文件管理的用法", "文件管理器")}), none,
        0, "已为您打开文件管理的用法的帮助页面，供您参考。", {R"(manual.ShowManual ["file-manager"])"});
    row("unmapped: the spoken words searched", s, "SEARCH", list({slot("content", "蓝牙耳机", "蓝牙")}), none, -11002,
        "已为您搜索蓝牙耳机的帮助页面，供您参考。", {R"(manual.Search ["蓝牙耳机"])"});
    // "打印机" is mapped in the OS-control file only.
    row("mapped elsewhere only", s, "SEARCH", list({slot("content", "打印机", "打印机")}), none, -11002,
        "已为您搜索打印机的帮助页面，供您参考。", {R"(manual.Search ["打印机"])"});
    // With no spoken words the normalised value is searched instead, and the text has a gap where
    // the topic would stand.
    row("normalised only, unmapped", s, "SEARCH", list({slot("content", {}, "蓝牙")}), none, -11002,
        "已为您搜索的帮助页面，供您参考。", {R"(manual.Search ["蓝牙"])"});
    row("normalised only, mapped", s, "SEARCH", list({slot("content", {}, "浏览器")}), none, 0,
        "已为您打开的帮助页面，供您参考。", {R"(manual.ShowManual ["browser"])"});
    // An empty string still counts as a value and is searched for; only a slot without values, or
    // no content slot, gives -102.
    row("empty topic", s, "SEARCH", list({slot("content", "", "")}), none, -11002, "已为您搜索的帮助页面，供您参考。",
        {R"(manual.Search [""])"});
    row("no content", s, "SEARCH", list({slot("topic", "蓝牙")}), none, -102, kGeneric, {});
    row("content without values", s, "SEARCH", list({slot("content")}), none, -102, kGeneric, {});
    row("manual fails to search", s, "SEARCH", list({slot("content", "蓝牙")}),
        script("manual.Search", "error", "no manual"), -11001, kGeneric, {R"(manual.Search ["蓝牙"])"});
    // Only the spoken value is given here, and it still finds the mapped "browser" page.
    row("manual fails to show", s, "SEARCH", list({slot("content", "浏览器")}),
        script("manual.ShowManual", "error", "no manual"), -11001, kGeneric, {R"(manual.ShowManual ["browser"])"});
}

void TestDesktopPlugins::browser_data()
{
    columns();
    const QVariantMap none;
    const QVariantMap refuse{{"refuse", true}};
    const QString s = "browser";
    const QString site = slot("website", "示例网", "www.example.org");
    row("open", s, "OPEN_WEB", list({site}), none, 0, "好的，正在为您打开示例网。", {"url http://www.example.org"});
    row("open: refused", s, "OPEN_WEB", list({site}), refuse, -10202, "对不起，打开示例网失败，请检查浏览器默认配置。",
        {});
    // An empty address gives -10201 and a question back to the user; a slot without values, two
    // rows on, gives -102.
    row("open: empty address", s, "OPEN_WEB", list({slot("website", "")}), none, -10201,
        "我的小脑瓜不够用，您要告诉我您想要打开那个网站。", {});
    row("open: website without values", s, "OPEN_WEB", list({slot("website")}), none, -102, kGeneric, {});
    row("open: no slots", s, "OPEN_WEB", list(), none, -102, kGeneric, {});
    row("open: normalised only", s, "OPEN_WEB", list({slot("website", {}, "example.com/x")}), none, 0,
        "好的，正在为您打开。", {"url http://example.com/x"});
    // The expected tail is the UTF-8 of 天气, percent-encoded.
    row("search", s, "SEARCH", list({slot("content", "天气")}), none, 0, "好的，正在为您搜索天气。",
        {"url " + kSearch + "%E5%A4%A9%E6%B0%94"});
    // Spoken words reach the handler encoded: they add no query key and cut nothing.
    row("search: & and #", s, "SEARCH", list({slot("content", "a&b=c#d")}), none, 0, "好的，正在为您搜索a&b=c#d。",
        {"url " + kSearch + "a%26b%3Dc%23d"});
    row("search: normalised only", s, "SEARCH", list({slot("content", {}, "天气")}), none, 0, "好的，正在为您搜索。",
        {"url " + kSearch + "%E5%A4%A9%E6%B0%94"});
    row("search: refused", s, "SEARCH", list({slot("content", "天气")}), refuse, -10202,
        "对不起，搜索天气失败，请检查浏览器默认配置。", {});
    row("search: empty keywords", s, "SEARCH", list({slot("content", "")}), none, -10201,
        "我的小脑瓜不够用，您要告诉我您想要搜索什么。", {});
    // Unlike OPEN_WEB without slots, which gives -102, a search without slots is answered like
    // empty keywords and also logs a warning.
    row("search without slots", s, "SEARCH", list(), {{"warning", "Cannot find browser search required slot: content"}},
        -10201, "我的小脑瓜不够用，您要告诉我您想要搜索什么。", {});
}

void TestDesktopPlugins::map_data()
{
    columns();
    const QVariantMap none;
    const QString s = "mapU";
    // The normalised value that stands for the user's own position. It is compared exactly, so
    // "current_ori_loc" is just a place name.
    const QString current = QStringLiteral("CURRENT_ORI_LOC");
    const QString here = slot("startLoc.ori_loc", "这里", current);
    const QString beijing = slot("endLoc.ori_loc", "北京", "北京");
    const QString locate = QStringLiteral("已在浏览器地图上标记查询的位置。");
    const QString route = QStringLiteral("已在浏览器地图上为您规划导航路线。");
    const QString noLocate = QStringLiteral("抱歉，无法获取当前位置，暂不支持包含当前位置的定位。");
    const QString noRoute = QStringLiteral("抱歉，无法获取当前位置，暂不支持包含当前位置的导航。");
    // A located place is the encoded normalised value followed by "&city=0".
    const QString beijingUrl = "url " + kMap + "%E5%8C%97%E4%BA%AC&city=0";

    // LOCATE needs the start slot, as the "no start" row shows, yet a start at the current
    // position does not stop it.
    row("locate: the start is not compared", s, "LOCATE", list({here, beijing}), none, 0, locate, {beijingUrl});
    // The landmark is checked too: here the place is a real one, but the landmark is the current
    // position, so -11402 results and no URL is opened.
    row("locate: landmark is here", s, "LOCATE", list({here, beijing, slot("landmark.ori_loc", "我这", current)}),
        none, -11402, noLocate, {});
    row("locate: place is here", s, "LOCATE", list({here, slot("endLoc.ori_loc", "这里", current)}), none, -11402,
        noLocate, {});
    row("locate: lower case is a place", s, "LOCATE", list({here, slot("endLoc.ori_loc", "x", "current_ori_loc")}),
        none, 0, locate, {"url " + kMap + "current_ori_loc&city=0"});
    // Encoding keeps the place one query value: its own &city=1 becomes %26city%3D1, and only the
    // appended city=0 is a parameter.
    row("locate: & and #", s, "LOCATE", list({here, slot("endLoc.ori_loc", "x", "a&city=1#b")}), none, 0, locate,
        {"url " + kMap + "a%26city%3D1%23b&city=0"});
    row("locate: no start", s, "LOCATE", list({beijing}), none, -102, kGeneric, {});
    row("locate: no place", s, "LOCATE", list({here}), none, -102, kGeneric, {});
    row("locate: refused", s, "LOCATE", list({here, beijing}), {{"refuse", true}}, -11401, kGeneric, {});
    // Spoken and normalised values differ on purpose, so the URL shows that the normalised ones
    // are used.
    const QString a = slot("startLoc.ori_loc", "甲", "A&B");
    const QString b = slot("endLoc.ori_loc", "乙", "C#D");
    row("route", s, "QUERY", list({a, b}), none, 0, route, {"url " + kRoute + "A%26B" + kTo + "C%23D"});
    // For a route, either end at the current position gives -11402.
    row("route from here", s, "QUERY", list({here, b}), none, -11402, noRoute, {});
    row("route to here", s, "QUERY", list({a, slot("endLoc.ori_loc", "这里", current)}), none, -11402, noRoute, {});
    row("route: lower case", s, "QUERY", list({slot("startLoc.ori_loc", {}, "current_ori_loc"), b}), none, 0, route,
        {"url " + kRoute + "current_ori_loc" + kTo + "C%23D"});
    row("route: no end", s, "QUERY", list({a}), none, -102, kGeneric, {});
    row("route: refused", s, "QUERY", list({a, b}), {{"refuse", true}}, -11401, kGeneric, {});
}

void TestDesktopPlugins::capture_data()
{
    columns();
    const QVariantMap none;
    const QString s = "capAndRec";
    row("screenshot", s, "SCREENSHOT", list(), none, 0, "好的，已为您开启截图。", {"tessel-screen-recorder"});
    // The spoken duration is not passed to the recorder, which gets only "screenRecord".
    row("record", s, "RECORD", list({slot("time", "十分钟")}), none, 0, "好的，已为您开启录屏。",
        {"tessel-screen-recorder screenRecord"});
    row("screenshot: recorder missing", s, "SCREENSHOT", list(), {{"program", "missing"}}, -12102,
        "抱歉，截图程序不存在或没有执行权限。", {});
    row("record: not executable", s, "RECORD", list(), {{"program", "plain"}}, -12103,
        "抱歉，录屏程序不存在或没有执行权限。", {});
    // A directory exists and carries execute permission, so it gets past the check behind the
    // "missing" and "not executable" answers and fails only at the start, with its own code.
    row("screenshot: cannot start", s, "SCREENSHOT", list(), {{"program", "directory"}}, -12101, kGeneric, {});
}

void TestDesktopPlugins::mail_data()
{
    columns();
    const QVariantMap none;
    const QString s = "mail";
    const QString composer = QStringLiteral("好的，已为您打开邮件撰写页面。");
    const QString unusable = QStringLiteral("抱歉，邮件程序不存在或没有执行权限。");
    // WRITE and SEND must behave alike, so both go through the same four rows.
    for (const char *intent : {"WRITE", "SEND"}) {
        const QByteArray tag(intent);
        // The receiver is not handed over: the launcher is expected without arguments.
        row(tag, s, intent, list({slot("receiver", "张三")}), none, 0, composer, {"xdg-email"});
        // A missing launcher and one without execute permission share a text and differ only in
        // the code, -11201 against -11202.
        row(tag + ": launcher missing", s, intent, list(), {{"program", "missing"}}, -11201, unusable, {});
        row(tag + ": not executable", s, intent, list(), {{"program", "plain"}}, -11202, unusable, {});
        row(tag + ": cannot start", s, intent, list(), {{"program", "directory"}}, -11001, kGeneric, {});
    }
}

void TestDesktopPlugins::voiceNote_data()
{
    columns();
    const QString s = "notebook";
    // The title slot is not part of the call; the second argument stays empty.
    const QStringList invoked{R"(voicenote.invoke ["CREATEVOICEMEMO",""])"};
    row("new memo", s, "CREATE_VOICE_NOTE", list({slot("title", "会议")}), {}, 0, "好的，已为您新建语音备忘录。",
        invoked);
    // The call succeeds here but returns false, which counts as a failure just like the call error
    // in the next row.
    row("not confirmed", s, "CREATE_VOICE_NOTE", list(), script("voicenote.invoke", "variant", false), -17001, kGeneric,
        invoked);
    row("refused", s, "CREATE_VOICE_NOTE", list(), script("voicenote.invoke", "error", "busy"), -17001, kGeneric,
        invoked);
}

// QDesktopServices belongs to Qt Gui, so this test runs with a GUI application object.
QTEST_MAIN(TestDesktopPlugins)
#include "tst_desktopplugins.moc"
