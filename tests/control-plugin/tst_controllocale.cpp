// The module's catalog by the locale of the process that hosts it: the
// test control-centre program is run under a table of locales against
// catalogs that name their own code, then under zh_CN against the build's
// staged catalogs, where the list, the display name and the titles
// registered for search read in Chinese.
#include "modulepeers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {
struct HostRun
{
    // Stays -1 when the host doesn't end in time, so the tests' comparison with 0 fails for a hang
    // as well as for an error.
    int exitCode = -1;
    QStringList calls;
    // What each load step answered, as text: "0" for one load that returned 0.
    QStringList loads;
    QJsonObject report;
};

// A separate process is needed because the locale is that of the hosting process and has to be in
// its environment before it starts. The arguments are the steps the host is to take, and root is
// the directory the catalogs are looked up under.
HostRun runHost(const QString &locale, const QString &root, const QStringList &arguments)
{
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables, so the tester's own LC_ settings can't change
    // the outcome.
    env.insert("LC_ALL", locale);
    env.insert("LANG", locale);
    // LANGUAGE can outrank both variables when a message language is picked, so a value from the
    // tester's session must not reach the host.
    env.remove("LANGUAGE");
    env.insert("TESSEL_ZIR_ROOT", root);
    host.setProcessEnvironment(env);
    // Standard error goes straight to the test's own output, which leaves only standard output to
    // be parsed below.
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(PeerProcess::peerPath("controlcenter-host"), arguments);
    HostRun run;
    // Waits up to a minute. On the early return the QProcess destructor kills a host that is still
    // running.
    if (!host.waitForFinished(60000))
        return run;
    run.exitCode = host.exitCode();
    // The prefix sorts each line and is cut off: "call push ThirdListWidget 2" becomes "push
    // ThirdListWidget 2" in calls. Lines with no known prefix are ignored, and a second report
    // would replace the first.
    for (const QByteArray &line : host.readAllStandardOutput().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith("call "))
            run.calls << text.mid(5);
        else if (text.startsWith("load "))
            run.loads << text.mid(5);
        else if (text.startsWith("report "))
            run.report = QJsonDocument::fromJson(line.mid(7)).object();
    }
    return run;
}
} // namespace

class TestControlLocale : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stagedCatalogs();
    void catalogByLocale_data();
    void catalogByLocale();
    void missingCatalog();
    void chineseModule();
    void noFrame();

private:
    // Lives as long as the test object, so every host process finds the same running peers.
    ModulePeers m_peers;
};

void TestControlLocale::initTestCase()
{
    QVERIFY(m_peers.start());
}

void TestControlLocale::stagedCatalogs()
{
    // One compiled catalog per code the module looks for; only zh_CN translates.
    for (const char *code : {"zh_CN", "zh_HK", "zh_TW", "bo", "en", "ug"}) {
        QTranslator catalog;
        QVERIFY2(catalog.load(QStringLiteral(TZ_STAGE_ROOT "/usr/share/TesselZIRarududoz/translations/"
                                             "assistant-control-plugin_%1.qm").arg(code)),
                 code);
        // translate() gives an empty string for a text the catalog doesn't hold. That is what the
        // five other catalogs must do, so that the module keeps its English source text there.
        const QString title = catalog.translate("ThirdListWidget", "Translation");
        QCOMPARE(title, QString::fromUtf8(qstrcmp(code, "zh_CN") == 0 ? "文本翻译" : ""));
    }
}

// The catalogs used here translate the display name to "catalog" plus their own code, so the name
// shown tells which file was loaded.
void TestControlLocale::catalogByLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("shown");
    // The first of zh_CN, zh_HK, zh_TW, bo, en, ug the name contains.
    QTest::newRow("zh_CN") << "zh_CN.UTF-8" << "catalog zh_CN";
    QTest::newRow("zh_HK") << "zh_HK.UTF-8" << "catalog zh_HK";
    QTest::newRow("zh_TW") << "zh_TW.UTF-8" << "catalog zh_TW";
    QTest::newRow("en_GB") << "en_GB.UTF-8" << "catalog en";
    QTest::newRow("en_US") << "en_US.UTF-8" << "catalog en";
    // The order matters only for names that hold several codes. "bo_CN" contains none of the three
    // zh codes, so the search goes on to "bo".
    QTest::newRow("bo_CN") << "bo_CN.UTF-8" << "catalog bo";
    QTest::newRow("ug_CN") << "ug_CN.UTF-8" << "catalog ug";
    // Contains none of the codes, so no catalog is loaded and the source text stays.
    QTest::newRow("de_DE") << "de_DE.UTF-8" << "Assistive Tools";
    QTest::newRow("C") << "C" << "Assistive Tools";
}

void TestControlLocale::catalogByLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, shown);
    // The host is asked for nothing but a report, so the catalog must already be in effect before
    // preInitialize().
    const HostRun run = runHost(locale, QStringLiteral(TZ_LOCALE_ROOT), {"report"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.report.value("displayName").toString(), shown);
    // Only a found catalog is installed (and announced as a language change).
    QCOMPARE(run.report.value("languageChanges").toInt(), shown.startsWith("catalog") ? 1 : 0);
}

void TestControlLocale::missingCatalog()
{
    QTemporaryDir root;
    // The locale selects zh_CN, but the empty directory has no such file. The module must go on in
    // English and install nothing.
    const HostRun run = runHost("zh_CN.UTF-8", root.path(), {"preInitialize", "report"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.report.value("displayName").toString(), QStringLiteral("Assistive Tools"));
    QCOMPARE(run.report.value("languageChanges").toInt(), 0);
    // Source and translation are the same on both sides of the bar, as no catalog was there to
    // change the second.
    QVERIFY(run.calls.contains("trans Translation|Translation"));
}

void TestControlLocale::chineseModule()
{
    // The page is still asked for by its English title, although the list shows Chinese ones.
    const HostRun run = runHost("zh_CN.UTF-8", QStringLiteral(TZ_STAGE_ROOT),
                                {"preInitialize", "initialize", "active", "load=Translation", "report"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.report.value("name").toString(), QStringLiteral("voice"));
    QCOMPARE(run.report.value("displayName").toString(), QString::fromUtf8("辅助功能"));
    QCOMPARE(run.report.value("rows").toArray(),
             QJsonArray({QString::fromUtf8("桌面智能助手"), QString::fromUtf8("语音听写"), QString::fromUtf8("语音朗读"),
                         QString::fromUtf8("文本翻译")}));
    // Rows count from 0, so 3 is the fourth row, the translation page.
    QCOMPARE(run.report.value("currentRow").toInt(), 3);
    QCOMPARE(run.loads, QStringList {"0"});
    const QString m = QString::fromUtf8("辅助功能");
    // The first ten registrations in exact order. A "trans" line pairs the English key with the
    // text shown; "page" and "item" lines carry only translated titles.
    const QStringList expectedStart {
        QString::fromUtf8("trans Desktop AI Assistant|桌面智能助手"),
        QString::fromUtf8("trans Text to Speech|语音朗读"),
        QString::fromUtf8("trans Speech to Text|语音听写"),
        QString::fromUtf8("trans Translation|文本翻译"),
        "page " + m + QString::fromUtf8("|桌面智能助手|1"),
        "item " + m + QString::fromUtf8("|桌面智能助手|语音唤醒|1"),
        "item " + m + QString::fromUtf8("|桌面智能助手|语言|1"),
        "item " + m + QString::fromUtf8("|桌面智能助手|在任务栏中显示|1"),
        "item " + m + QString::fromUtf8("|桌面智能助手|语音检测|1"),
        "page " + m + QString::fromUtf8("|语音听写|1"),
    };
    QCOMPARE(run.calls.mid(0, expectedStart.size()), expectedStart);
    QVERIFY(run.calls.contains("item " + m + QString::fromUtf8("|语音朗读|音源|1")));
    // preInitialize() makes 19 registrations: 4 "trans", 4 "page" and 11 "item" lines. Index 19 is
    // therefore the first push, and the three entries are the list and the assistant page from
    // active(), then the page from load().
    QCOMPARE(run.calls.mid(19), QStringList({"push ThirdListWidget 2", "push AssistantSettingWidget 2",
                                             "push TextTranslateSettingWidget 2"}));
}

void TestControlLocale::noFrame()
{
    // The same steps as in chineseModule, but with no frame to push to. Every step must still be
    // accepted, and load() still answers 0.
    const HostRun run = runHost("C", QStringLiteral(TZ_LOCALE_ROOT),
                                {"--no-frame", "preInitialize", "initialize", "active", "load=Translation", "report"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.calls, QStringList());
    QCOMPARE(run.loads, QStringList {"0"});
    // No list was built, so the report has no rows entry at all, not an empty one.
    QVERIFY(!run.report.contains("rows"));
}

QTEST_MAIN(TestControlLocale)
#include "tst_controllocale.moc"
