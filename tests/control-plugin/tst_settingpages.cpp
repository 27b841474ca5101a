// The settings module's state access and its dictation, speech-output and
// translation pages against the assistant peer (the application's own
// dictation, speech-output and translation objects and stores) and the
// desktop peer's keybinding daemon.
#include "assistantstateproxy.h"
#include "controlpeers.h"
#include "desktoppeer.h"
#include "messagelog.h"
#include "switchwidget.h"
#include "texttranslatesettingwidget.h"
#include "tipslabel.h"
#include "voiceiatsettingwidget.h"
#include "voicettssettingwidget.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace ControlPeers;

namespace {
const QString kDefault = QStringLiteral(TZ_DEFAULT_SPEAKER);
const QString kMale = QStringLiteral(TZ_MALE_SPEAKER);
const QString kChild = QStringLiteral(TZ_CHILD_SPEAKER);
// Cuts the common prefix off by length alone, so the full names must begin with it. kDefault and
// kMale have to stand above, as these constants are initialised in the order written.
const QString kBareDefault = kDefault.mid(QStringLiteral(TZ_SPEAKER_PREFIX).size());
const QString kBareMale = kMale.mid(QStringLiteral(TZ_SPEAKER_PREFIX).size());

// Builds the keybinding daemon's answer for a list of accelerators: {"<Super>space"} becomes
// {"Accels":["<Super>space"],"Id":"x"}.
QString accels(const QJsonArray &accels)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject {{"Id", "x"}, {"Accels", accels}}).toJson(QJsonDocument::Compact));
}

// Searches the whole widget tree below the page, so value(0) is the first such control found. The
// order matters where a page has two switches.
template <typename T>
QList<T *> childrenOf(QWidget *page)
{
    return page->findChildren<T *>();
}
} // namespace

// The desktop peer runs throughout, while a case may stop the assistant peer; init() then starts
// another. The page cases first put values into the assistant's stores, then build the page and
// compare its controls and the calls it made.
class TestSettingPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void shortcut_data();
    void shortcut();
    void speakerRead_data();
    void speakerRead();
    void writes_data();
    void writes();
    void writesWithoutAssistant();
    void silentAssistant();
    void iatPage_data();
    void iatPage();
    void iatPageSends();
    void ttsPage_data();
    void ttsPage();
    void ttsPageSends();
    void transPage_data();
    void transPage();
    void transPageSends();
    void pagesWithoutAssistant();

private:
    void startAssistant();
    DesktopPeer m_desktop;
    std::unique_ptr<PeerProcess> m_assistant;
};

void TestSettingPages::initTestCase()
{
    QVERIFY(m_desktop.start());
}

void TestSettingPages::init()
{
    // writesWithoutAssistant() and pagesWithoutAssistant() drop the peer, and the next case has to
    // find one again. The log is cleared after the start, so that a case counts its own calls
    // alone.
    if (!m_assistant) {
        startAssistant();
    }
    clearAssistantCalls();
}

void TestSettingPages::startAssistant()
{
    m_assistant.reset(assistant());
    QVERIFY(m_assistant->start("com.sarnova.zirarududoz"));
}

void TestSettingPages::shortcut_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("text");
    // The empty texts differ in cause: an answer without an "Accels" key logs one critical
    // message, while a key whose list is empty or holds a number logs none.
    QTest::addColumn<int>("criticals");
    QTest::newRow("control alt") << accels({"<Control><Alt>T"}) << "Ctrl+Alt+T" << 0;
    // Of several accelerators the first is shown. Modifiers keep their order, as the next row
    // shows, and <Control> becomes Ctrl.
    QTest::newRow("first of two") << accels({"<Super>space", "<Control>F1"}) << "Super+space" << 0;
    QTest::newRow("key name kept") << accels({"<Shift><Control>kp_Enter"}) << "Shift+Ctrl+kp_Enter" << 0;
    QTest::newRow("empty object") << "{}" << "" << 1;
    QTest::newRow("not json") << "Ctrl+T" << "" << 1;
    QTest::newRow("array document") << "[\"<Control>T\"]" << "" << 1;
    QTest::newRow("no accelerator") << accels({}) << "" << 0;
    QTest::newRow("not a string") << accels({42}) << "" << 0;
}

void TestSettingPages::shortcut()
{
    QFETCH(QString, answer);
    QFETCH(QString, text);
    QFETCH(int, criticals);
    QVERIFY(m_desktop.setState("shortcut.speech-to-text", answer));
    // Cleared after setState(), so that the comparison at the end sees just the one call made by
    // getShortCut(), with its arguments.
    QVERIFY(m_desktop.clearCalls());
    MessageLog log;
    QCOMPARE(AssistantStateProxy::getShortCut("speech-to-text", 0), text);
    QCOMPARE(log.messages(QtCriticalMsg).size(), criticals);
    if (criticals)
        QVERIFY(log.contains(QtCriticalMsg, "Key Accels not found in JSON."));
    QCOMPARE(m_desktop.calls(), QStringList {"keybinding.GetShortcut [\"speech-to-text\",0]"});
}

void TestSettingPages::speakerRead_data()
{
    QTest::addColumn<QString>("stored");
    // 0 is the default voice, with or without prefix, 1 the male voice with its prefix, and 2 the
    // answer to everything else. Case matters, and the male voice without prefix counts as
    // unknown.
    QTest::addColumn<int>("index");
    QTest::newRow("default") << kDefault << 0;
    QTest::newRow("bare default") << kBareDefault << 0;
    QTest::newRow("male") << kMale << 1;
    QTest::newRow("bare male") << kBareMale << 2;
    QTest::newRow("child") << kChild << 2;
    QTest::newRow("default in upper case") << kDefault.toUpper() << 2;
    QTest::newRow("unknown") << "somebody" << 2;
    QTest::newRow("empty") << "" << 2;
}

void TestSettingPages::speakerRead()
{
    QFETCH(QString, stored);
    QFETCH(int, index);
    storeInAssistant("tts", "setSpeaker", stored);
    MessageLog log;
    QCOMPARE(AssistantStateProxy::getVoiceTTSSpeaker(), index);
    QVERIFY(!log.find(QtDebugMsg, {"getVoiceTTSSpeaker", stored}).isEmpty());
    // Reading must not write a corrected name back. The list is empty despite the store above, so
    // storeInAssistant() does not show up in it.
    QCOMPARE(assistantWrites(), QStringList());
}

void TestSettingPages::writes_data()
{
    // The number is a case label in runWrite(), so the two lists have to be kept in step.
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("sent");
    QTest::newRow("iat on") << 0 << "setIatEnable true";
    QTest::newRow("tts off") << 1 << "setTTSEnable false";
    QTest::newRow("window on") << 2 << "setEnableWindow true";
    // An index outside 0 to 2 is sent as the default voice: both -1 and 7 give kDefault. Reading
    // differs, as it maps an unknown voice to 2.
    QTest::newRow("speaker -1") << 3 << "setSpeaker " + kDefault;
    QTest::newRow("speaker 0") << 4 << "setSpeaker " + kDefault;
    QTest::newRow("speaker 1") << 5 << "setSpeaker " + kMale;
    QTest::newRow("speaker 2") << 6 << "setSpeaker " + kChild;
    QTest::newRow("speaker 7") << 7 << "setSpeaker " + kDefault;
    QTest::newRow("trans on") << 8 << "setTransEnable true";
    QTest::newRow("trans direction") << 9 << "setTransLanguage cn|en";
    QTest::newRow("answer speaker 0") << 10 << "setNAXOSpeaker " + kDefault;
    // This call names the male voice without its prefix, unlike setSpeaker.
    QTest::newRow("answer speaker 1") << 11 << "setNAXOSpeaker " + kBareMale;
    // Modes 1 and 2 send the same call, without an argument, so the assistant cannot tell them
    // apart.
    QTest::newRow("one-shot 2") << 12 << "enableOneshot";
    QTest::newRow("one-shot 1") << 13 << "enableOneshot";
    QTest::newRow("one-shot 0") << 14 << "disableOneshot";
}

// Makes the numbered write. The loops up to 14, the twelve error lines and the fifteen writes
// expected below depend on this list, so a new case changes them as well. A number not listed does
// nothing.
static void runWrite(int operation)
{
    switch (operation) {
    case 0: AssistantStateProxy::setVoiceIatState(true); break;
    case 1: AssistantStateProxy::setVoiceTTSState(false); break;
    case 2: AssistantStateProxy::setVoiceTTSWindowState(true); break;
    case 3: AssistantStateProxy::setVoiceTTSSpeaker(-1); break;
    case 4: AssistantStateProxy::setVoiceTTSSpeaker(0); break;
    case 5: AssistantStateProxy::setVoiceTTSSpeaker(1); break;
    case 6: AssistantStateProxy::setVoiceTTSSpeaker(2); break;
    case 7: AssistantStateProxy::setVoiceTTSSpeaker(7); break;
    case 8: AssistantStateProxy::setAssistantTransState(true); break;
    case 9: AssistantStateProxy::setAssistantTransLang("cn|en"); break;
    case 10: AssistantStateProxy::setAssistantSpeaker(0); break;
    case 11: AssistantStateProxy::setAssistantSpeaker(1); break;
    case 12: AssistantStateProxy::setOneShotMode(2); break;
    case 13: AssistantStateProxy::setOneShotMode(1); break;
    case 14: AssistantStateProxy::setOneShotMode(0); break;
    }
}

void TestSettingPages::writes()
{
    QFETCH(int, operation);
    QFETCH(QString, sent);
    MessageLog log;
    runWrite(operation);
    // The write returns before the assistant has handled it, so its arrival is waited for.
    QTRY_COMPARE(assistantWrites(), QStringList {sent});
    QCOMPARE(log.count(QtCriticalMsg, "Error Message: "), 0);
}

void TestSettingPages::writesWithoutAssistant()
{
    m_assistant.reset();
    // Every write but the one-shot switch reports its lost call once, when
    // the error answer comes.
    MessageLog log;
    for (int operation = 0; operation <= 14; ++operation)
        runWrite(operation);
    // Fifteen writes less the three one-shot ones leave twelve.
    QTRY_COMPARE(log.count(QtCriticalMsg, "Error Message: "), 12);
    // A failed read gives 2, as for an unknown voice, and adds no error line of this kind.
    QCOMPARE(AssistantStateProxy::getVoiceTTSSpeaker(), 2);
    QCOMPARE(log.count(QtCriticalMsg, "Error Message: "), 12);
}

// An assistant that stops answering: writes do not wait at all (no
// introspection first), reads and the network check within their bound.
void TestSettingPages::silentAssistant()
{
    QVERIFY(m_assistant);
    const pid_t pid = pid_t(m_assistant->process().processId());
    // A stopped process keeps its bus name, so calls to it are accepted but stay unanswered.
    // Without the name they would fail at once, and the waiting would not be tested.
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    QElapsedTimer clock;
    clock.start();
    for (int operation = 0; operation <= 14; ++operation)
        runWrite(operation);
    // Taken before the read, so that it covers the fifteen writes alone.
    const qint64 writes = clock.elapsed();
    bool value = false;
    const bool read = AssistantStateProxy::readBool(QLatin1String(AssistantStateProxy::kIatPath),
                                                    QLatin1String(AssistantStateProxy::kIatInterface),
                                                    QStringLiteral("getIatEnable"), &value);
    const qint64 all = clock.elapsed();
    ::kill(pid, SIGCONT);
    // The checks come after SIGCONT, as a failing one returns at once and would leave the peer
    // stopped for the cases that follow.
    QVERIFY2(writes < 300, qPrintable(QString::number(writes)));
    QVERIFY(!read);
    // The bus default would be 25 s.
    QVERIFY2(all < 5000, qPrintable(QString::number(all)));
    // The writes reach it once it answers again.
    QTRY_COMPARE(assistantWrites().size(), 15);
}

void TestSettingPages::iatPage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    // Just the exact text "zh_cn" selects the first entry; an empty or upper-case value shows the
    // second, like "en_us".
    QTest::newRow("zh_cn") << "zh_cn" << 0;
    QTest::newRow("en_us") << "en_us" << 1;
    QTest::newRow("upper case") << "ZH_CN" << 1;
    QTest::newRow("empty") << "" << 1;
}

void TestSettingPages::iatPage()
{
    QFETCH(QString, stored);
    QFETCH(int, index);
    // Shortcut and stores are filled before the page is built, since the page reads them while it
    // is constructed.
    QVERIFY(m_desktop.setState("shortcut.speech-to-text", accels({"<Control><Alt>D"})));
    storeInAssistant("iat", "setIatLanguage", stored);
    storeInAssistant("iat", "setIatEnable", true);
    VoiceIatSettingWidget page;
    QCOMPARE(childrenOf<QComboBox>(&page).value(0)->currentIndex(), index);
    QCOMPARE(childrenOf<QComboBox>(&page).value(0)->count(), 2);
    QVERIFY(childrenOf<vcc::widgets::SwitchWidget>(&page).value(0)->checked());
    QVERIFY(childrenOf<vcc::widgets::TipsLabel>(&page).value(0)->text().contains("(Ctrl+Alt+D)"));
    // The page must read each value once, in this order, and send nothing while it fills its
    // controls.
    QCOMPARE(assistantCalls(), (QStringList {"getIatEnable", "getIatLanguage"}));
}

void TestSettingPages::iatPageSends()
{
    // Starting at index 0 makes the step to 1 a real change; QComboBox gives no change signal for
    // the index it already has.
    storeInAssistant("iat", "setIatLanguage", "zh_cn");
    storeInAssistant("iat", "setIatEnable", false);
    VoiceIatSettingWidget page;
    clearAssistantCalls();
    QComboBox *box = childrenOf<QComboBox>(&page).value(0);
    box->setCurrentIndex(1);
    QTRY_COMPARE(assistantWrites(), QStringList {"setIatLanguage en_us"});
    box->setCurrentIndex(0);
    childrenOf<vcc::widgets::SwitchWidget>(&page).value(0)->switchButton()->click();
    // The log keeps growing, so the first write is still in it. The switch was stored as off, so
    // one click sends true.
    QTRY_COMPARE(assistantWrites(), (QStringList {"setIatLanguage en_us", "setIatLanguage zh_cn", "setIatEnable true"}));
}

void TestSettingPages::ttsPage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    QTest::newRow("default") << kDefault << 0;
    QTest::newRow("bare default") << kBareDefault << 0;
    QTest::newRow("male") << kMale << 1;
    QTest::newRow("child") << kChild << 2;
    QTest::newRow("unknown") << "somebody" << 2;
}

void TestSettingPages::ttsPage()
{
    QFETCH(QString, stored);
    QFETCH(int, index);
    storeInAssistant("tts", "setSpeaker", stored);
    // The two switches get opposite values, so that a page mixing them up fails.
    storeInAssistant("tts", "setTTSEnable", false);
    storeInAssistant("tts", "setEnableWindow", true);
    VoiceTTSSettingWidget page;
    QComboBox *box = childrenOf<QComboBox>(&page).value(0);
    QCOMPARE(box->currentIndex(), index);
    const auto switches = childrenOf<vcc::widgets::SwitchWidget>(&page);
    QCOMPARE(switches.size(), 2);
    QVERIFY(!switches.at(0)->checked());
    QVERIFY(switches.at(1)->checked());
    // Opening sends nothing, even when the voice was read as an unknown one.
    QCOMPARE(assistantCalls(), (QStringList {"getTTSEnable", "getEnableWindow", "getSpeaker"}));
}

void TestSettingPages::ttsPageSends()
{
    // The child voice is index 2, so both steps that follow, to 1 and to 0, are changes.
    storeInAssistant("tts", "setSpeaker", kChild);
    VoiceTTSSettingWidget page;
    clearAssistantCalls();
    QComboBox *box = childrenOf<QComboBox>(&page).value(0);
    box->setCurrentIndex(1);
    box->setCurrentIndex(0);
    const auto switches = childrenOf<vcc::widgets::SwitchWidget>(&page);
    switches.at(0)->switchButton()->click();
    switches.at(1)->switchButton()->click();
    // Turning reading aloud on or off leaves the other controls alone.
    QVERIFY(switches.at(1)->isEnabled() && box->isEnabled());
    // The switches' first values are not set here, so the expected text is taken from what they
    // show after the click. Writes must arrive in the order of the user's actions.
    QTRY_COMPARE(assistantWrites(), (QStringList {"setSpeaker " + kMale, "setSpeaker " + kDefault,
                                                  "setTTSEnable " + QString(switches.at(0)->checked() ? "true" : "false"),
                                                  "setEnableWindow " + QString(switches.at(1)->checked() ? "true" : "false")}));
}

void TestSettingPages::transPage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    // As on the dictation page, one exact text selects the first entry, and a value that does not
    // match it shows the second.
    QTest::newRow("cn|en") << "cn|en" << 0;
    QTest::newRow("en|cn") << "en|cn" << 1;
    QTest::newRow("upper case") << "CN|EN" << 1;
    QTest::newRow("empty") << "" << 1;
}

void TestSettingPages::transPage()
{
    QFETCH(QString, stored);
    QFETCH(int, index);
    storeInAssistant("trans", "setTransLanguage", stored);
    TextTranslateSettingWidget page;
    QCOMPARE(childrenOf<QComboBox>(&page).value(0)->currentIndex(), index);
    QCOMPARE(assistantCalls(), (QStringList {"getTransEnable", "getTransLanguage"}));
}

void TestSettingPages::transPageSends()
{
    // Index 1 at the start, so that 0 and then 1 are both changes and each sends its direction.
    storeInAssistant("trans", "setTransLanguage", "en|cn");
    TextTranslateSettingWidget page;
    clearAssistantCalls();
    QComboBox *box = childrenOf<QComboBox>(&page).value(0);
    box->setCurrentIndex(0);
    box->setCurrentIndex(1);
    QTRY_COMPARE(assistantWrites(), (QStringList {"setTransLanguage cn|en", "setTransLanguage en|cn"}));
}

void TestSettingPages::pagesWithoutAssistant()
{
    m_assistant.reset();
    // An answer without "Accels" gives an empty shortcut, so the tip of the translation page shows
    // empty brackets.
    QVERIFY(m_desktop.setState("shortcut.translation", "{}"));
    VoiceIatSettingWidget iat;
    // An unreadable language leaves the first entry selected here, whereas an empty stored one
    // selects the second. The voice and direction boxes below show 2 and 1, as they do for an
    // unknown value.
    QCOMPARE(childrenOf<QComboBox>(&iat).value(0)->currentIndex(), 0);
    QVERIFY(!childrenOf<vcc::widgets::SwitchWidget>(&iat).value(0)->checked());
    VoiceTTSSettingWidget tts;
    QCOMPARE(childrenOf<QComboBox>(&tts).value(0)->currentIndex(), 2);
    for (auto *row : childrenOf<vcc::widgets::SwitchWidget>(&tts))
        QVERIFY(!row->checked());
    TextTranslateSettingWidget trans;
    QCOMPARE(childrenOf<QComboBox>(&trans).value(0)->currentIndex(), 1);
    QVERIFY(childrenOf<vcc::widgets::TipsLabel>(&trans).value(0)->text().contains("()"));

    // The switch write reports the lost call, the language write of the
    // dictation page does not; the controls keep what the user chose.
    MessageLog log;
    // The box stood at 0, so this is a change and the page does try to write.
    childrenOf<QComboBox>(&iat).value(0)->setCurrentIndex(1);
    QCOMPARE(log.count(QtCriticalMsg, "Error Message: "), 0);
    childrenOf<vcc::widgets::SwitchWidget>(&iat).value(0)->switchButton()->click();
    // Answers come in order: one line, the switch's.
    QTRY_COMPARE(log.count(QtCriticalMsg, "Error Message: "), 1);
    QVERIFY(!log.find(QtDebugMsg, {"setVoiceIatState", "s"}).isEmpty());
    QVERIFY(childrenOf<vcc::widgets::SwitchWidget>(&iat).value(0)->checked());
    QCOMPARE(childrenOf<QComboBox>(&iat).value(0)->currentIndex(), 1);
}

QTEST_MAIN(TestSettingPages)
#include "tst_settingpages.moc"
