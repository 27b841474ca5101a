// The assistant page against the assistant peer (wake-up and main-window
// objects), the dock-icon peer and a wake-up store written into HOME; its
// Chinese texts from the module's catalog.
#include "assistantsettingwidget.h"
#include "controlpeers.h"
#include "settingsgroup.h"
#include "switchwidget.h"
#include "tipslabel.h"
#include "vbuttons.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QtTest>

#include <memory>

using namespace ControlPeers;

namespace {
// Source texts of the two tips, compared against the page while no catalog is installed. The first
// belongs to a checked one-shot box, the second to an unchecked one, which includes a page whose
// wake-up is off.
const QString kOneShotTip = QStringLiteral("Hello, Xiaolan. What's the weather like in Beijing?");
const QString kWakeTip = QStringLiteral("Say \"Hello, Xiaolan\" to wake up AI Assistant");

// An invalid QVariant leaves its key out of the store, which is how a row stands for settings that
// were never written. Tests call this before they build the page, so the page starts from these
// values.
void writeStore(const QVariant &enable, const QVariant &oneShot)
{
    QSettings store(QStringLiteral("sarnova"), QStringLiteral("TesselVoiceWakeuper"));
    // Drops keys kept from an earlier test or row. Without it the "empty store" row would still
    // find the one-shot value that the row before it stored.
    store.clear();
    if (enable.isValid())
        store.setValue("base/enable", enable);
    if (oneShot.isValid())
        store.setValue("base/enableOneshot", oneShot);
    // Puts the values in the file at once, before a page is built that reads them.
    store.sync();
}

// The page's controls, found as a user sees them.
struct Page
{
    // Finds the controls by type and title and keeps plain pointers into the page, so a Page must
    // not be used after its widget is gone. A control that isn't found stays null.
    explicit Page(AssistantSettingWidget *page) : widget(page)
    {
        for (auto *row : page->findChildren<vcc::widgets::SwitchWidget *>()) {
            // Both titles are accepted because chineseTexts builds the page with the catalog
            // installed. Any switch with another title is taken for the dock switch, so a third
            // switch on the page would need its own test here.
            if (row->title() == QLatin1String("Voice Wakeup") || row->title() == QString::fromUtf8("语音唤醒"))
                wakeup = row;
            else
                dock = row;
        }
        oneShot = page->findChild<QCheckBox *>();
        // The two tips labels have no titles to tell them apart, so their child order decides:
        // description first, wake-up tip second. A new TipsLabel ahead of them would shift both.
        // value() gives null when there are fewer.
        const auto tips = page->findChildren<vcc::widgets::TipsLabel *>();
        description = tips.value(0);
        tip = tips.value(1);
    }
    AssistantSettingWidget *widget;
    vcc::widgets::SwitchWidget *wakeup = nullptr;
    vcc::widgets::SwitchWidget *dock = nullptr;
    QCheckBox *oneShot = nullptr;
    vcc::widgets::TipsLabel *description = nullptr;
    vcc::widgets::TipsLabel *tip = nullptr;
};
} // namespace

class TestAssistantPage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs this before each test function and again before each data row of store().
    void init();
    void store_data();
    void store();
    void wakeupOffAndOn();
    void oneShot();
    void dock();
    // Ends both peers and starts new ones before it returns, because chineseTexts follows in
    // declaration order.
    void withoutServices();
    void chineseTexts();

private:
    // Held by pointer so that withoutServices() can end a peer with reset() and initTestCase() can
    // put a new one in its place.
    std::unique_ptr<PeerProcess> m_assistant;
    std::unique_ptr<PeerProcess> m_dock;
};

// Besides its role as the one-time set-up, withoutServices() calls it to bring the peers back.
// reset() takes over the process object that assistant() allocates.
void TestAssistantPage::initTestCase()
{
    m_assistant.reset(assistant());
    QVERIFY(m_assistant->start("com.sarnova.zirarududoz"));
    m_dock.reset(new PeerProcess(PeerProcess::peerPath("dockicon-peer")));
    QVERIFY(m_dock->start("com.sarnova.zirarududoz.dock"));
}

void TestAssistantPage::init()
{
    // The tests compare the whole call log, so calls left by an earlier test would make them fail.
    clearAssistantCalls();
}

void TestAssistantPage::store_data()
{
    // The first two columns go into the store, the rest say what the page must show for them.
    QTest::addColumn<QVariant>("enable");
    QTest::addColumn<QVariant>("oneShot");
    QTest::addColumn<bool>("switchOn");
    QTest::addColumn<bool>("boxEnabled");
    QTest::addColumn<bool>("boxChecked");
    QTest::addColumn<bool>("tipShown");
    QTest::addColumn<QString>("tipText");
    QTest::newRow("on, one-shot") << QVariant(true) << QVariant(true) << true << true << true << true << kOneShotTip;
    QTest::newRow("on") << QVariant(true) << QVariant(false) << true << true << false << true << kWakeTip;
    // A stored one-shot has no effect while wake-up is off: the box is disabled and unchecked, and
    // the hidden tip holds the plain wake-up text.
    QTest::newRow("off, one-shot stored") << QVariant(false) << QVariant(true) << false << false << false << false << kWakeTip;
    // Invalid variants write no keys, and missing keys must read as off.
    QTest::newRow("empty store") << QVariant() << QVariant() << false << false << false << false << kWakeTip;
}

void TestAssistantPage::store()
{
    QFETCH(QVariant, enable);
    QFETCH(QVariant, oneShot);
    writeStore(enable, oneShot);
    AssistantSettingWidget widget;
    // isVisible() is false for every child of a window that isn't shown, so the tip check below
    // needs this.
    widget.show();
    Page page(&widget);
    QVERIFY(page.wakeup && page.oneShot && page.tip);
    QTEST(page.wakeup->checked(), "switchOn");
    QTEST(page.oneShot->isEnabled(), "boxEnabled");
    QTEST(page.oneShot->isChecked(), "boxChecked");
    QTEST(page.tip->isVisible(), "tipShown");
    QTEST(page.tip->text(), "tipText");
    QVERIFY(page.description->text().startsWith("AI Assistant boosts"));
    // Building the page sends nothing; the language's only entry neither.
    widget.findChild<QComboBox *>()->setCurrentIndex(0);
    // Gives queued work a chance to run, so that a call sent late would be in the log before it is
    // compared.
    QCoreApplication::processEvents();
    // Reads count here too, so the page must not even send a get call. A peer that doesn't answer
    // yields "<no answer>" and can't pass for an empty log.
    QCOMPARE(assistantCalls(), QStringList());
    QCOMPARE(widget.voiceTestState(), AssistantSettingWidget::VoiceTestInit);
}

void TestAssistantPage::wakeupOffAndOn()
{
    // One-shot starts on so that switching wake-up off has something to turn off as well.
    writeStore(true, true);
    AssistantSettingWidget widget;
    widget.show();
    Page page(&widget);
    page.wakeup->switchButton()->click();
    // One click sends both calls, in this order. They reach the log in another process, hence the
    // retrying comparison.
    QTRY_COMPARE(assistantCalls(), (QStringList {"disableWkx", "disableOneshot"}));
    QVERIFY(!page.oneShot->isEnabled());
    QVERIFY(!page.oneShot->isChecked());
    QVERIFY(!page.tip->isVisible());
    QCOMPARE(page.tip->text(), kWakeTip);

    clearAssistantCalls();
    page.wakeup->switchButton()->click();
    QTRY_COMPARE(assistantCalls(), QStringList {"enableWkx"});
    QVERIFY(page.oneShot->isEnabled());
    // One-shot was cleared with wake-up and doesn't come back with it: the box can be used again
    // but starts unchecked.
    QVERIFY(!page.oneShot->isChecked());
    QVERIFY(page.tip->isVisible());
    QCoreApplication::processEvents();
    // The retrying comparison above stops at its first match. This second look, after pending
    // events, catches an enableOneshot that follows it.
    QCOMPARE(assistantCalls(), QStringList {"enableWkx"});
}

void TestAssistantPage::oneShot()
{
    writeStore(true, false);
    AssistantSettingWidget widget;
    widget.show();
    Page page(&widget);
    page.oneShot->click();
    QTRY_COMPARE(assistantCalls(), QStringList {"enableOneshot"});
    QCOMPARE(page.tip->text(), kOneShotTip);
    page.oneShot->click();
    // The log isn't cleared within this test, so each expected list repeats the earlier calls and
    // also proves their order.
    QTRY_COMPARE(assistantCalls(), (QStringList {"enableOneshot", "disableOneshot"}));
    QCOMPARE(page.tip->text(), kWakeTip);
    // A partly checked box counts as checked.
    widget.slotOneShotMode(Qt::PartiallyChecked);
    QTRY_COMPARE(assistantCalls(), (QStringList {"enableOneshot", "disableOneshot", "enableOneshot"}));
    QCOMPARE(page.tip->text(), kOneShotTip);
}

void TestAssistantPage::dock()
{
    writeStore(false, false);
    // The service stores "hidden" while the switch means "shown", so the two are opposites: hidden
    // true gives an unchecked switch.
    setDockHidden(true);
    {
        AssistantSettingWidget widget;
        QVERIFY(!Page(&widget).dock->checked());
    }
    // The D-Bus call blocks until the peer replies, so the page built next reads the new state.
    setDockHidden(false);
    AssistantSettingWidget widget;
    Page page(&widget);
    QVERIFY(page.dock->checked());
    setDockHidden(true);
    // An open page follows a change made in the service. The news arrives through the event loop,
    // so this has to wait.
    QTRY_VERIFY(!page.dock->checked());
    page.dock->switchButton()->click();
    QVERIFY(page.dock->checked());
    // Turning the switch on must send false, the inverse again. contains() is used because init()
    // clears only the assistant's log, not the dock's.
    QTRY_VERIFY(dockCalls().contains("setDockHideStatus false"));
    QTRY_VERIFY(!dockCalls().isEmpty());
}

void TestAssistantPage::withoutServices()
{
    // Both services must be gone before the page is built, so that it meets their absence from the
    // start.
    m_dock.reset();
    m_assistant.reset();
    writeStore(true, false);
    AssistantSettingWidget widget;
    widget.show();
    Page page(&widget);
    // No dock service: the icon counts as shown.
    QVERIFY(page.dock->checked());
    page.wakeup->switchButton()->click();
    // The controls must still change on screen when there is nobody to take the call.
    QVERIFY(!page.wakeup->checked());
    QVERIFY(!page.oneShot->isEnabled());
    page.dock->switchButton()->click();
    QVERIFY(!page.dock->checked());
    initTestCase();
}

void TestAssistantPage::chineseTexts()
{
    QTranslator catalog;
    // The catalog has to be installed before the widget is built for its texts to come out in
    // Chinese. It is declared first, so it also outlives the widget.
    QVERIFY(loadChineseCatalog(&catalog));
    writeStore(true, false);
    AssistantSettingWidget widget;
    widget.show();
    Page page(&widget);
    QCOMPARE(page.description->text(), QString::fromUtf8("桌面智能助手可通过语音命令，帮您处理各项事务，如查看天气，新建日程等。"));
    QCOMPARE(page.wakeup->title(), QString::fromUtf8("语音唤醒"));
    QCOMPARE(page.dock->title(), QString::fromUtf8("在任务栏中显示"));
    QCOMPARE(page.oneShot->text(), QString::fromUtf8("连续对话"));
    QCOMPARE(page.tip->text(), QString::fromUtf8("\"你好，小岚\"可唤起语音助手"));
    page.oneShot->click();
    QCOMPARE(page.tip->text(), QString::fromUtf8("你好，小岚！北京天气怎样？"));
    QStringList labels;
    for (auto *label : widget.findChildren<QLabel *>())
        if (label->isVisible())
            labels << label->text();
    QVERIFY2(labels.contains(QString::fromUtf8("语言")), qPrintable(labels.join('|')));
    QVERIFY(labels.contains(QString::fromUtf8("语音检测")));
    QCOMPARE(widget.findChild<QComboBox *>()->currentText(), QString::fromUtf8("中文-普通话"));
    QCOMPARE(widget.findChild<VCommandLinkButton *>()->text(), QString::fromUtf8("点击开始检测"));
    // The microphone test's other texts, as its rows show them.
    const QList<QPair<const char *, const char *>> texts {
        {"Click here to test again", "再次检测"},
        {"Network unavailable", "网络不可用"},
        {"Service exception", "服务异常"},
        {"It sounds good", "当前收音正常"},
        {"Turn down the input volume and try again", "音量过大，建议调整音量"},
        {"Turn up the input volume and try again", "音量过小，建议调整音量"},
        {"Too many noises", "背景噪音过大"},
        {"No sound recorded", "未检测到声音"}};
    // These texts belong to states this test doesn't put the page in, so they are looked up by the
    // widget's translation context instead of being read from labels.
    for (const auto &text : texts)
        QCOMPARE(QCoreApplication::translate("AssistantSettingWidget", text.first), QString::fromUtf8(text.second));
    QCoreApplication::removeTranslator(&catalog);
}

QTEST_MAIN(TestAssistantPage)
#include "tst_assistantpage.moc"
