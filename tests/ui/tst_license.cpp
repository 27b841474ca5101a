// The first-start consent: the widget's link by locale, its texts and their
// colours, what OK and Cancel answer and write (the autostart entry byte for
// byte), and the runner of the desktop's consent dialog against a stand-in
// program that records its arguments and exits as told.

#include "licensethread.h"
#include "licensewidget.h"
#include "messagelog.h"
#include "threadhandoff.h"
#include "vbuttons.h"
#include "vguiapplicationhelper.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

// Consent and the autostart entry live on disk and outlast a test, so init clears both before each
// test and data row. The dialog is steered through environment variables: PATH decides whether it
// is found, TESSEL_ZIR_ROOT where its documents are, and two more what it records and how it
// exits.
class TestLicense : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void linkText_data();
    void linkText();
    void texts();
    void textColours();
    void okWritesTheAutostartEntry();
    void okWithoutTheAutostartFolder();
    void cancelWritesNothing();
    void oneShotTextComesBack();
    void runner_data();
    void runner();
    void runnerWithConsentRunsNothing();

private:
    // Follows QDir::homePath(), so the tests write to and delete from the home directory the
    // process was started with.
    QString autostartDir() const { return QDir::homePath() + "/.config/autostart"; }
    QString entryPath() const { return autostartDir() + "/desktop-ai-assistant.desktop"; }
    void clearConsent();
    // Runs the runner to its end with the stand-in dialog first on PATH, or
    // with no such program on it.
    bool runToEnd(LicenseThread &runner, bool dialogOnPath);
    // The one answer the widget gives to what act does.
    QVariantList answer(int type, const QString &text, const std::function<void(LicenseWidget &)> &act);

    // The expected bytes of the autostart entry, built once in initTestCase.
    QByteArray m_entry;
    QTemporaryDir m_root;
    QTemporaryDir m_noDialog;
    // PATH as it was at the start, which runToEnd extends and afterwards restores.
    QByteArray m_path;
};

void TestLicense::initTestCase()
{
    const QStringList lines = {
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Categories=Application;System;Qt"),
        QStringLiteral("Comment=Desktop AI Assistant"),
        QStringLiteral("Comment[zh_CN]=桌面智能助手"),
        QStringLiteral("Comment[zh_TW]=桌面智慧助手"),
        QStringLiteral("Comment[zh_HK]=桌面智能助手"),
        QStringLiteral("Comment[ug]=ئەقلىي ئىقتىدارلىق ئۈستەليۈزى ياردەمچىسى"),
        QStringLiteral("Comment[en]=Desktop AI Assistant"),
        QStringLiteral("Comment[bo]=ཅག་ངས་ཀ་རག་ལན་ལག་གཡར།"),
        QStringLiteral("Exec=TesselZIRarududoz"),
        QStringLiteral("GenericName=Desktop AI Assistant"),
        QStringLiteral("GenericName[zh_CN]=桌面智能助手"),
        QStringLiteral("GenericName[zh_TW]=桌面智慧助手"),
        QStringLiteral("GenericName[zh_HK]=桌面智能助手"),
        QStringLiteral("GenericName[ug]=ئەقلىي ئىقتىدارلىق ئۈستەليۈزى ياردەمچىسى"),
        QStringLiteral("GenericName[en]=Desktop AI Assistant"),
        QStringLiteral("GenericName[bo]=ཅག་ངས་ཀ་རག་ལན་ལག་གཡར།"),
        QStringLiteral("Icon=desktop-ai-assistant"),
        QStringLiteral("Name=Desktop AI Assistant"),
        QStringLiteral("Name[zh_CN]=桌面智能助手"),
        QStringLiteral("Name[zh_TW]=桌面智慧助手"),
        QStringLiteral("Name[zh_HK]=桌面智能助手"),
        QStringLiteral("Name[ug]=ئەقلىي ئىقتىدارلىق ئۈستەليۈزى ياردەمچىسى"),
        QStringLiteral("Name[en]=Desktop AI Assistant"),
        QStringLiteral("Name[bo]=ཅག་ངས་ཀ་རག་ལན་ལག་གཡར།"),
        QStringLiteral("Type=Application"),
        QStringLiteral("NoDisplay=true"),
        QStringLiteral("X-Tessel-Vendor=tessel"),
        QStringLiteral("Hidden=false")};
    // Guards the list itself: okWritesTheAutostartEntry expects 28 newlines, one between each two
    // of these 29 lines.
    QCOMPARE(lines.size(), 29);
    // Joining puts no newline after the last line, and the written file must end the same way.
    m_entry = lines.join(QLatin1Char('\n')).toUtf8();
    QVERIFY(m_root.isValid());
    QVERIFY(m_noDialog.isValid());
    m_path = qgetenv("PATH");
    // The dialog's documents are looked for under this root.
    qputenv("TESSEL_ZIR_ROOT", m_root.path().toLocal8Bit());
    // Sets a known palette before any widget is built. textColours changes it and returns to this
    // one.
    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::LightType);
}

// Removes the autostart folder itself, not just the entry. A test that wants OK to write a file
// must therefore create the folder first.
void TestLicense::init()
{
    QDir(autostartDir()).removeRecursively();
    clearConsent();
}

void TestLicense::clearConsent()
{
    // The temporary QSettings goes out of scope at the end of the statement and writes its change
    // out, so the check below already sees the consent gone.
    QSettings(QStringLiteral("TesselZIRarududoz"), QStringLiteral("license")).clear();
    QVERIFY(!LicenseThread::hasConsent());
}

// Builds a widget, lets act press or call something on it, and returns the arguments of the one
// licenseResult signal: wake-up type, text, and 1 for OK or 0 for Cancel. On no answer, several,
// or a mismatch it returns an empty list, which makes the caller's comparison fail.
QVariantList TestLicense::answer(int type, const QString &text, const std::function<void(LicenseWidget &)> &act)
{
    LicenseWidget widget(type, text);
    widget.initLayout(420, 600);
    // Attached after the layout and before act, so only signals caused by act are counted.
    QSignalSpy results(&widget, &LicenseWidget::licenseResult);
    act(widget);
    const int answers = results.count();
    if (answers != 1) {
        qWarning() << answers << "answers";
        return {};
    }
    // The widget reports its answer twice, in the signal and through isConfirmed, and the two must
    // agree.
    if (widget.isConfirmed() != (results.at(0).at(2).toInt() == 1)) {
        qWarning() << "the widget's answer differs from what it said";
        return {};
    }
    return results.at(0);
}

bool TestLicense::runToEnd(LicenseThread &runner, bool dialogOnPath)
{
    // Only the first folder differs between the two cases. The original PATH stays behind it, so
    // the case without a dialog also needs a machine that has no program of that name installed.
    qputenv("PATH", (dialogOnPath ? QByteArray(TZ_LICENSE_DIALOG_DIR) : m_noDialog.path().toLocal8Bit()) + ":" + m_path);
    runner.start();
    // Blocks this thread for at most 30 seconds and gives false if the runner has not ended by
    // then.
    const bool ended = runner.wait(30000);
    ThreadHandOff::joined();
    // Restored on a timeout too, so the next call does not build on a changed PATH.
    qputenv("PATH", m_path);
    return ended;
}

// Only zh_CN gets the Chinese text and page. The other Chinese locales, zh_TW and zh_HK, get
// English like the rest, so a match on the language alone would fail here.
void TestLicense::linkText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("page");
    QTest::newRow("zh_CN") << "zh_CN" << QStringLiteral("隐私政策") << "/agreement/privacy-cn";
    QTest::newRow("zh_TW") << "zh_TW" << "Privacy Policy" << "/agreement/privacy-en";
    QTest::newRow("zh_HK") << "zh_HK" << "Privacy Policy" << "/agreement/privacy-en";
    QTest::newRow("en_US") << "en_US" << "Privacy Policy" << "/agreement/privacy-en";
    QTest::newRow("bo_CN") << "bo_CN" << "Privacy Policy" << "/agreement/privacy-en";
    QTest::newRow("C") << "C" << "Privacy Policy" << "/agreement/privacy-en";
}

void TestLicense::linkText()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QString, page);
    const QString link = LicenseWidget::privacyLinkText(locale);
    // The three values are filled in by a single arg call, which replaces them in one pass. A
    // percent sign inside one of them could not be taken for a place marker.
    QCOMPARE(link, QStringLiteral("<a href=\"https://%1%2\" style=\"color:blue;text-decoration:none;\">%3")
                       .arg(QStringLiteral(TZ_PRIVACY_POLICY_HOST), page, text));
    QVERIFY(!link.contains(QStringLiteral("</a>")));
}

void TestLicense::texts()
{
    LicenseWidget widget(WAKEUP_VOICE, QString());
    widget.initLayout(420, 600);
    QCOMPARE(widget.size(), QSize(420, 600));
    QCOMPARE(widget.texts().size(), 2);
    // Looks the text up anew at each call, as a second layout pass may replace the browsers. A
    // wrong type would give null.
    auto text = [&](int i) { return qobject_cast<QTextBrowser *>(widget.texts().at(i)); };
    QCOMPARE(text(0)->toPlainText(), QStringLiteral("你好，我需要得到您的允许来提供帮助"));
    QCOMPARE(text(1)->toPlainText(), QStringLiteral("让小岚打开语音识别并向QEM发送您的语音数据以帮助改进语音服务。"));
    // The texts are 40 pixels narrower than the 420 given to initLayout.
    QCOMPARE(text(0)->width(), 380);
    QCOMPARE(text(0)->font().pixelSize(), 17); // T5
    QCOMPARE(text(1)->font().pixelSize(), 14); // T6
    // The widget picks its link by the system's locale, so the expected text is computed the same
    // way and the test passes under any locale.
    QCOMPARE(widget.linkLabel()->text(), LicenseWidget::privacyLinkText(QLocale::system().name()));
    QVERIFY(widget.linkLabel()->openExternalLinks());
    QCOMPARE(widget.linkLabel()->height(), 36);
    QCOMPARE(widget.cancelButton()->text(), QStringLiteral("Cancel"));
    QCOMPARE(widget.okButton()->text(), QStringLiteral("OK"));
    QCOMPARE(widget.okButton()->parentWidget()->height(), 56);

    // A second layout pass leaves one set.
    widget.initLayout(420, 500);
    QCOMPARE(widget.texts().size(), 2);
    QCOMPARE(widget.findChildren<QPushButton *>().size(), 2);
    QCOMPARE(widget.findChildren<QLabel *>().size(), 1);
    // Unlike the buttons and the label, the browsers are counted with retries: those of the first
    // pass may remain children until pending events have run.
    QTRY_COMPARE(widget.findChildren<QTextBrowser *>().size(), 2);
}

// Text is black on the light theme and white on the dark one. The title is opaque, alpha 255, and
// the text below it half transparent, alpha 128.
void TestLicense::textColours()
{
    struct Row
    {
        VGuiApplicationHelper::ColorType type;
        int value;
    };
    for (const Row &row : {Row{VGuiApplicationHelper::LightType, 0}, Row{VGuiApplicationHelper::DarkType, 255}}) {
        VGuiApplicationHelper::instance()->setPaletteType(row.type);
        // Built after the palette is set, and anew for each theme, so the colours are those chosen
        // for this theme during layout.
        LicenseWidget widget(WAKEUP_VOICE, QString());
        widget.initLayout(420, 600);
        QCOMPARE(widget.texts().at(0)->palette().color(QPalette::Text), QColor(row.value, row.value, row.value, 255));
        QCOMPARE(widget.texts().at(1)->palette().color(QPalette::Text), QColor(row.value, row.value, row.value, 128));
    }
    // Any bright-text colour but pure black gives white.
    QPalette palette = VGuiApplicationHelper::standardPalette(VGuiApplicationHelper::LightType);
    // As far from black as one step of red, which is enough to turn the text white. The choice is
    // an exact comparison with black, not a measure of brightness.
    palette.setColor(QPalette::BrightText, QColor(1, 0, 0));
    QApplication::setPalette(palette);
    LicenseWidget widget(WAKEUP_VOICE, QString());
    widget.initLayout(420, 600);
    QCOMPARE(widget.texts().at(0)->palette().color(QPalette::Text), QColor(255, 255, 255, 255));
    // Back to the light theme for the tests that follow.
    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::LightType);
}

void TestLicense::okWritesTheAutostartEntry()
{
    QVERIFY(QDir().mkpath(autostartDir()));
    {
        QFile old(entryPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file is longer than the new entry. If it were overwritten without being emptied
        // first, the tail of it would remain and the byte comparison below would fail.
        old.write(QByteArray(8000, 'x') + "\n[Desktop Entry]\nHidden=true\n");
    }
    // Clicks the real button, so the connection from the button to the answer is tested as well.
    // The other tests of OK call confirmed directly.
    QCOMPARE(answer(WAKEUP_DOCK, QString(), [](LicenseWidget &w) { QTest::mouseClick(w.okButton(), Qt::LeftButton); }),
             (QVariantList{int(WAKEUP_DOCK), QString(), 1}));
    QFile entry(entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray written = entry.readAll();
    QCOMPARE(written, m_entry);
    QVERIFY(!written.endsWith('\n'));
    QCOMPARE(written.count('\n'), 28);
    // The widget leaves the consent flag to the window.
    QVERIFY(!LicenseThread::hasConsent());
}

void TestLicense::okWithoutTheAutostartFolder()
{
    // init has removed the folder, and OK must neither create it nor fail for want of it.
    QVERIFY(!QFileInfo::exists(autostartDir()));
    // The consent still counts.
    QCOMPARE(answer(WAKEUP_VOICE, QString(), [](LicenseWidget &w) { w.confirmed(); }),
             (QVariantList{int(WAKEUP_VOICE), QString(), 1}));
    QVERIFY(!QFileInfo::exists(autostartDir()));
}

void TestLicense::cancelWritesNothing()
{
    // With the folder present, a missing entry afterwards is due to Cancel and not to having
    // nowhere to write.
    QVERIFY(QDir().mkpath(autostartDir()));
    QCOMPARE(answer(WAKEUP_VOICE, QString(),
                    [](LicenseWidget &w) { QTest::mouseClick(w.cancelButton(), Qt::LeftButton); }),
             (QVariantList{int(WAKEUP_VOICE), QString(), 0}));
    QVERIFY(!QFileInfo::exists(entryPath()));
    // Each click answers, with the same wake-up.
    LicenseWidget widget(WAKEUP_ONESHOT, QStringLiteral("x"));
    widget.initLayout(420, 600);
    // The helper answer accepts exactly one signal, so this part, which expects two, uses a spy of
    // its own.
    QSignalSpy results(&widget, &LicenseWidget::licenseResult);
    // This OK comes after the check that Cancel wrote no entry, because it may write one itself.
    // init removes it before the next test.
    widget.confirmed();
    widget.canceled();
    QCOMPARE(results.count(), 2);
    QCOMPARE(results.at(1), (QVariantList{int(WAKEUP_ONESHOT), QStringLiteral("x"), 0}));
    // The last answer counts: Cancel after OK takes the confirmation back.
    QVERIFY(!widget.isConfirmed());
}

void TestLicense::oneShotTextComesBack()
{
    // Markup, quotes and spaces are there to show that the command is handed through as it is,
    // neither escaped nor stripped.
    const QString command = QStringLiteral("打开浏览器 <b>搜索</b> \"天气\"");
    QCOMPARE(answer(WAKEUP_ONESHOT, command, [](LicenseWidget &w) { w.confirmed(true); }),
             (QVariantList{int(WAKEUP_ONESHOT), command, 1}));
}

// Consent needs the dialog to exit normally with code 96. The neighbouring code 97, the usual 0
// and 1, a crash and a dialog that cannot be started all count as refusal. Which documents were
// found makes no difference to the answer.
void TestLicense::runner_data()
{
    QTest::addColumn<QString>("exit");
    QTest::addColumn<bool>("onPath");
    QTest::addColumn<bool>("newerDocuments");
    QTest::addColumn<bool>("consents");

    QTest::newRow("exit code 96: consent") << "96" << true << true << true;
    QTest::newRow("exit code 96, older documents only") << "96" << true << false << true;
    QTest::newRow("exit code 0") << "0" << true << true << false;
    QTest::newRow("exit code 1") << "1" << true << false << false;
    QTest::newRow("exit code 97") << "97" << true << true << false;
    QTest::newRow("a crash") << "crash" << true << true << false;
    QTest::newRow("no such program") << "96" << false << true << false;
}

void TestLicense::runner()
{
    QFETCH(QString, exit);
    QFETCH(bool, onPath);
    QFETCH(bool, newerDocuments);
    QFETCH(bool, consents);

    const QString privacy = m_root.path() + "/usr/share/tessel-tesselid-client/privacy";
    // Clears what the previous row left, since these rows decide between newer and older documents
    // by which files exist.
    QDir(privacy).removeRecursively();
    QVERIFY(QDir().mkpath(privacy + "/Privacy-Policy"));
    if (newerDocuments) {
        for (const char *name : {"Privacy-Policy-CN-en_US.md", "Privacy-Policy-CN-zh_CN.md"}) {
            QFile file(privacy + "/Privacy-Policy/" + name);
            // Opening for writing creates an empty file, and that is enough: the documents are
            // looked for, not read.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    } else {
        // A folder of the newer name is no document.
        QVERIFY(QDir().mkpath(privacy + "/Privacy-Policy/Privacy-Policy-CN-zh_CN.md"));
    }
    // The older files are not created by the test. Their paths are expected all the same, so they
    // serve as the fallback without a check that they exist.
    const QString english = newerDocuments ? privacy + "/Privacy-Policy/Privacy-Policy-CN-en_US.md"
                                           : privacy + "/tesselid-CN-en_US.md";
    const QString chinese = newerDocuments ? privacy + "/Privacy-Policy/Privacy-Policy-CN-zh_CN.md"
                                           : privacy + "/tesselid-CN-zh_CN.md";
    const QStringList expected = {"-u", "Privacy Policy", "-t", QStringLiteral("隐私政策"), "-e", english, "-c", chinese,
                                  "-b", "Agree and Turn On Desktop AI Assistant", "-a",
                                  QStringLiteral("同意并开启桌面智能助手")};
    QCOMPARE(LicenseThread::dialogArguments(), expected);

    const QString record = m_root.filePath("arguments.json");
    // A record left by the row before would otherwise pass for this one's.
    QFile::remove(record);
    qputenv("TZ_LICENSE_DIALOG_RECORD", record.toLocal8Bit());
    qputenv("TZ_LICENSE_DIALOG_EXIT", exit.toLatin1());
    if (exit == QLatin1String("crash")) { // the stand-in does die of a signal
        QProcess dialog;
        dialog.start(QStringLiteral(TZ_LICENSE_DIALOG_DIR "/ovd-license-dialog"), QStringList());
        QVERIFY(dialog.waitForFinished(30000));
        QCOMPARE(dialog.exitStatus(), QProcess::CrashExit);
    }
    LicenseThread runner;
    // Stored before the run and expected back unchanged in signalWakeup once consent is given.
    runner.setWakeupInfo(WAKEUP_ONESHOT, QStringLiteral("打开终端"));
    // The spy is connected directly, so it also counts a signal sent from the runner's thread
    // while this one is blocked in wait.
    QSignalSpy wakeups(&runner, &LicenseThread::signalWakeup);
    MessageLog log;
    QVERIFY(runToEnd(runner, onPath));

    QVERIFY(!runner.isWorking());
    // The logged value is false when no consent is stored and true when it is, as the test after
    // this one shows.
    QVERIFY(log.contains(QtDebugMsg, QStringLiteral("globalFirstLoading: false")));
    // The log quotes only arguments that contain spaces, so the Chinese ones stand bare.
    const QString commandLine = QStringLiteral(
        "--------- ovd-license-dialog -u \"Privacy Policy\" -t 隐私政策 -e %1 -c %2 "
        "-b \"Agree and Turn On Desktop AI Assistant\" -a 同意并开启桌面智能助手").arg(english, chinese);
    // On failure the whole log is printed, as a single changed character in this long line is hard
    // to find otherwise.
    QVERIFY2(log.contains(QtDebugMsg, commandLine), qPrintable(log.all().join('\n')));
    // Without the program on PATH nothing writes a record, so there is nothing to compare.
    if (onPath) {
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList received;
        for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).array())
            received << value.toString();
        QCOMPARE(received, expected);
    }
    QCOMPARE(LicenseThread::hasConsent(), consents);
    // The wake-up is sent on once after consent and dropped after any refusal.
    QCOMPARE(wakeups.count(), consents ? 1 : 0);
    if (consents) {
        QCOMPARE(wakeups.at(0).at(0).value<WakeupType>(), WAKEUP_ONESHOT);
        QCOMPARE(wakeups.at(0).at(1).toString(), QStringLiteral("打开终端"));
    }
}

void TestLicense::runnerWithConsentRunsNothing()
{
    // init has just cleared the consent, so it is stored here before the runner starts.
    LicenseThread::storeConsent();
    const QString record = m_root.filePath("arguments.json");
    QFile::remove(record);
    qputenv("TZ_LICENSE_DIALOG_RECORD", record.toLocal8Bit());
    // Were the dialog run by mistake, 96 would count as a new consent and send a wake-up, so the
    // mistake would show in the count as well as in the record.
    qputenv("TZ_LICENSE_DIALOG_EXIT", "96");
    LicenseThread runner;
    QSignalSpy wakeups(&runner, &LicenseThread::signalWakeup);
    MessageLog log;
    QVERIFY(runToEnd(runner, true));
    QVERIFY(log.contains(QtDebugMsg, QStringLiteral("globalFirstLoading: true")));
    QVERIFY(!QFileInfo::exists(record));
    // Consent given earlier sends no wake-up from the runner; only consent given in the dialog
    // does.
    QCOMPARE(wakeups.count(), 0);
    QVERIFY(LicenseThread::hasConsent());
}

// Provides main with a QApplication, which the widgets under test need.
QTEST_MAIN(TestLicense)
#include "tst_license.moc"
