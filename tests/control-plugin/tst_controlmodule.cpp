// The settings module as the control centre sees it, hosted in this process
// by the test control centre: found by its interface id, cast by name and
// id, its registration of titles for search and translation, and the list
// and pages it pushes on active(), load() and the list's keys and clicks.
// The pages are built against the peers they read.
#include "controlcenterhost.h"
#include "modulepeers.h"
#include "moduleinterface.h"

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>
#include <QtTest>

// Lets the margins stored in the list's items be read back with value<QMargins>().
Q_DECLARE_METATYPE(QMargins)

namespace {
// The form in which the test control centre logs a pushed widget, with the class name in place of
// %1.
const QString kPush = QStringLiteral("push %1 2");

// Builds the expected log for several pushes: {"ThirdListWidget"} gives the one line "push
// ThirdListWidget 2".
QStringList pushes(std::initializer_list<const char *> classes)
{
    QStringList out;
    for (const char *name : classes)
        out << kPush.arg(QLatin1String(name));
    return out;
}
} // namespace

class TestControlModule : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void findsModuleByInterfaceId();
    void castsAndNames();
    // Has to stay ahead of the tests below: it needs a host without a frame, and it attaches the
    // frame that they all use.
    void nothingWithoutFrame();
    void preInitializeRegistersTitles();
    void activePushesListAndAssistantPage();
    void activeTwice();
    void load_data();
    void load();
    void keysStepThroughPages();
    void enterActsAsClick();
    void loadAfterFrameDestroyedList();

private:
    // Null when no list is on screen.
    QListView *listView();
    // Leaves the module and enters it again: a list beside the assistant page.
    QListView *freshModule();

    // Declared before the host, so it is destroyed after it and the peers are still running while
    // the pages go away.
    ModulePeers m_peers;
    ControlCenterHost m_host;
};

// The peers come first because the pages read them. No frame is attached yet, on purpose, since
// nothingWithoutFrame checks the module in that state.
void TestControlModule::initTestCase()
{
    QVERIFY(m_peers.start());
    QVERIFY2(m_host.loadModule(QStringLiteral(TZ_CONTROL_MODULE_DIR)), qPrintable(m_host.error()));
    // The window needs a real size and must be on screen for isVisible() to hold and for simulated
    // clicks to hit list rows.
    m_host.resize(1200, 700);
    m_host.show();
}

void TestControlModule::init()
{
    m_host.clearCalls();
}

// Goes through the pushed widgets in order and takes the first visible list, so a hidden older
// list is passed over. The class is matched by name, without needing its header.
QListView *TestControlModule::listView()
{
    for (QWidget *widget : m_host.pushedWidgets())
        if (widget->inherits("ThirdListWidget") && widget->isVisible())
            return widget->findChild<QListView *>();
    return nullptr;
}

// Events are processed so the new widgets are laid out, and the log is cleared afterwards so that
// a test starting here doesn't see the pushes made by active().
QListView *TestControlModule::freshModule()
{
    m_host.popAll();
    m_host.module()->active();
    QCoreApplication::processEvents();
    m_host.clearCalls();
    return listView();
}

void TestControlModule::findsModuleByInterfaceId()
{
    // The plugin's outer metadata: the interface id and class name sit at the top, the module's
    // own JSON under MetaData.
    const QJsonObject meta = m_host.metaData();
    QCOMPARE(meta.value("IID").toString(), QStringLiteral("com.tessel.ovd.ControlCenter.module/1.0"));
    QCOMPARE(meta.value("className").toString(), QStringLiteral("TesselAIAssitantControlPlugin"));
    QCOMPARE(meta.value("MetaData").toObject(), QJsonObject({{"api", "1.0.0"}}));

    // Among other plugins (a service plugin, a file that is no plugin) the
    // host still picks the module by its id.
    QTemporaryDir dir;
    // The prefixes 0-, a- and b- put the junk file and the service plugin ahead of the module by
    // name, so a host that stopped at the first file would fail.
    const QString module = QFileInfo(m_host.fileName()).fileName();
    QVERIFY(QFile::link(m_host.fileName(), dir.filePath("b-" + module)));
    QVERIFY(QFile::link(QStringLiteral(TZ_SERVICE_PLUGIN), dir.filePath("a-service.so")));
    QFile junk(dir.filePath("0-junk.so"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a plugin");
    junk.close();
    ControlCenterHost other;
    QVERIFY2(other.loadModule(dir.path()), qPrintable(other.error()));
    // (The loader names a linked file by its target.)
    QCOMPARE(other.fileName(), QFileInfo(m_host.fileName()).canonicalFilePath());
    // One instance per process.
    QCOMPARE(other.instance(), m_host.instance());

    QTemporaryDir none;
    QFile::link(QStringLiteral(TZ_SERVICE_PLUGIN), none.filePath("service.so"));
    ControlCenterHost empty;
    // A valid plugin with a different interface id isn't enough: loading must fail and say that
    // there is no module.
    QVERIFY(!empty.loadModule(none.path()));
    QVERIFY(empty.error().contains("no module"));
}

void TestControlModule::castsAndNames()
{
    QObject *instance = m_host.instance();
    // The same object seen through its interface. With several base classes this address may
    // differ from that of the QObject, so each cast below is compared with the pointer that fits
    // it.
    vccV20::ModuleInterface *module = m_host.module();
    QCOMPARE(instance->qt_metacast("TesselAIAssitantControlPlugin"), static_cast<void *>(instance));
    QCOMPARE(instance->qt_metacast("vccV20::ModuleInterface"), static_cast<void *>(module));
    // The class name and the interface id must lead to the same interface; qobject_cast relies on
    // the id.
    QCOMPARE(instance->qt_metacast("com.tessel.ovd.ControlCenter.module/1.0"), static_cast<void *>(module));
    QCOMPARE(instance->qt_metacast("QObject"), static_cast<void *>(instance));
    // A cast to an interface the module doesn't implement gives null.
    QVERIFY(!instance->qt_metacast("vccV20::FrameProxyInterface"));

    QCOMPARE(module->name(), QStringLiteral("voice"));
    QCOMPARE(module->displayName(), QStringLiteral("Assistive Tools"));
    // These are page names, not titles. The load() rows "tts" and "translation" show that they
    // don't select a page.
    QCOMPARE(module->availPage(), QStringList({"assistant", "translation", "iat", "tts"}));
    QCOMPARE(module->path(), QStringLiteral("mainwindow"));
    QCOMPARE(module->follow(), QStringLiteral("keyboard"));
    QVERIFY(module->enabled());
    QVERIFY(!module->moduleWidget());
    QCOMPARE(module->translationPath(), QStringLiteral(":/translation/assistant-control-plugin_%1.ts"));
    // The control centre reads the translation sources through that path.
    for (const char *locale : {"zh_CN", "bo", "ug", "zh_HK", "en_US", "zh_TW", "en"}) {
        // %1 stands for the locale code, so "bo" opens assistant-control-plugin_bo.ts from the
        // program's resources.
        QFile source(module->translationPath().arg(locale));
        QVERIFY2(source.open(QIODevice::ReadOnly), locale);
        QVERIFY(source.readAll().contains("<name>ThirdListWidget</name>"));
    }
    // The built-in icon, drawn at its two sizes.
    const QIcon icon = module->icon();
    QVERIFY(!icon.isNull());
    const QImage drawn = icon.pixmap(42).toImage();
    QVERIFY(!drawn.isNull());
    // Looks at a pixel near the middle of the drawn icon. An alpha above 200 out of 255 means
    // something solid was painted there, not just an empty image.
    QVERIFY(qAlpha(drawn.pixel(21, 21)) > 200);
}

void TestControlModule::nothingWithoutFrame()
{
    // Runs before the frame is set: nothing may reach a frame, nothing is
    // built, and a later load finds no list.
    vccV20::ModuleInterface *module = m_host.module();
    // Guards the test's premise: with a frame already attached the checks below would prove
    // nothing.
    QVERIFY(!module->frameProxy());
    module->preInitialize(false, vccV20::FrameProxyInterface::Normal);
    module->initialize();
    module->active();
    for (const char *slot : {"showAssistantWidget", "showVoiceIatWidget", "showVoiceTtsWidget", "showTranslateWidget"})
        QVERIFY(QMetaObject::invokeMethod(m_host.instance(), slot));
    QCOMPARE(module->load("Translation"), 0);
    // Without a frame no widget may end up inside the host window.
    QVERIFY(m_host.findChildren<QWidget *>().isEmpty());
    m_host.attachFrame();
    // A frame alone isn't enough. active() ran before it was attached and built no list, so load()
    // has none to move and pushes no page.
    QCOMPARE(module->load("Translation"), 0);
    QCOMPARE(m_host.calls(), QStringList());
}

void TestControlModule::preInitializeRegistersTitles()
{
    // Called with other arguments than in nothingWithoutFrame; here the frame is attached, so the
    // titles reach it.
    m_host.module()->preInitialize(true, vccV20::FrameProxyInterface::Replace);
    const QString m = QStringLiteral("Assistive Tools");
    // Exact order: the 4 "trans" lines, then each page followed by its own items, 19 in all. Text
    // to Speech precedes Speech to Text among the "trans" lines but follows it among the pages.
    // chineseModule in the locale test counts on these 19.
    const QStringList expected {
        "trans Desktop AI Assistant|Desktop AI Assistant",
        "trans Text to Speech|Text to Speech",
        "trans Speech to Text|Speech to Text",
        "trans Translation|Translation",
        "page " + m + "|Desktop AI Assistant|1",
        "item " + m + "|Desktop AI Assistant|Voice Wakeup|1",
        "item " + m + "|Desktop AI Assistant|Language|1",
        "item " + m + "|Desktop AI Assistant|Show in the Dock|1",
        "item " + m + "|Desktop AI Assistant|Voice Test|1",
        "page " + m + "|Speech to Text|1",
        "item " + m + "|Speech to Text|Speech to Text|1",
        "item " + m + "|Speech to Text|Language|1",
        "page " + m + "|Text to Speech|1",
        "item " + m + "|Text to Speech|Show Speech Widget|1",
        "item " + m + "|Text to Speech|Text to Speech|1",
        "item " + m + "|Text to Speech|Voice Gender|1",
        "page " + m + "|Translation|1",
        "item " + m + "|Translation|Translation|1",
        "item " + m + "|Translation|Language|1",
    };
    QCOMPARE(m_host.calls(), expected);
}

void TestControlModule::activePushesListAndAssistantPage()
{
    m_host.module()->active();
    // The list goes first and the page second, and later checks take them from pushedWidgets() in
    // that order.
    QCOMPARE(m_host.calls(), pushes({"ThirdListWidget", "AssistantSettingWidget"}));
    QWidget *list = m_host.pushedWidgets().value(0);
    // The list carries the module's own name, the same text name() returns.
    QCOMPARE(list->objectName(), QStringLiteral("voice"));
    QListView *view = list->findChild<QListView *>();
    QVERIFY(view->inherits("VListView"));
    QCOMPARE(view->currentIndex().row(), 0);
    QCOMPARE(view->iconSize(), QSize(32, 32));
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QAbstractItemModel *model = view->model();
    QCOMPARE(model->rowCount(), 4);
    const QStringList titles {"Desktop AI Assistant", "Speech to Text", "Text to Speech", "Translation"};
    for (int row = 0; row < 4; ++row) {
        const QModelIndex index = model->index(row, 0);
        QCOMPARE(index.data().toString(), titles[row]);
        QVERIFY2(!index.data(Qt::DecorationRole).value<QIcon>().isNull(), qPrintable(titles[row]));
        // The first role after Qt's own ones holds each item's margins.
        QCOMPARE(index.data(Qt::UserRole + 1).value<QMargins>(), QMargins(10, 8, 10, 8));
    }
    QVERIFY(m_host.pushedWidgets().value(1)->isVisible());
}

void TestControlModule::activeTwice()
{
    // Removes the list and page left by the test before, so that exactly four widgets are counted
    // below.
    m_host.popAll();
    m_host.module()->active();
    m_host.module()->active();
    QCOMPARE(m_host.calls(),
             pushes({"ThirdListWidget", "AssistantSettingWidget", "ThirdListWidget", "AssistantSettingWidget"}));
    const QList<QWidget *> pushed = m_host.pushedWidgets();
    QCOMPARE(pushed.size(), 4);
    // Each active() builds its widgets anew and never pushes an earlier one again.
    QVERIFY(pushed[0] != pushed[2] && pushed[1] != pushed[3]);
    // The module remembers the second list: load moves only that one.
    m_host.module()->load("Translation");
    // The first list keeps row 0 while the second moves to row 3. The pushed copy was taken before
    // load(), so the page that load() adds isn't in it.
    QCOMPARE(pushed[0]->findChild<QListView *>()->currentIndex().row(), 0);
    QCOMPARE(pushed[2]->findChild<QListView *>()->currentIndex().row(), 3);
    // Showing both lists is not the point here: keep the last list only.
    pushed[0]->hide();
}

// Only the exact English title finds its row. Page names, the empty string and a title in another
// case all fall back to row 0 and the assistant page.
void TestControlModule::load_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("page");
    QTest::newRow("Translation") << "Translation" << 3 << "TextTranslateSettingWidget";
    QTest::newRow("Speech to Text") << "Speech to Text" << 1 << "VoiceIatSettingWidget";
    QTest::newRow("Text to Speech") << "Text to Speech" << 2 << "VoiceTTSSettingWidget";
    QTest::newRow("Desktop AI Assistant") << "Desktop AI Assistant" << 0 << "AssistantSettingWidget";
    QTest::newRow("page name tts") << "tts" << 0 << "AssistantSettingWidget";
    QTest::newRow("page name translation") << "translation" << 0 << "AssistantSettingWidget";
    QTest::newRow("empty") << "" << 0 << "AssistantSettingWidget";
    QTest::newRow("case differs") << "speech to text" << 0 << "AssistantSettingWidget";
}

void TestControlModule::load()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(QString, page);
    // Reuses a visible list, such as the one activeTwice leaves, and enters the module again only
    // when there is none, as when this test runs alone.
    QListView *view = listView() ? listView() : freshModule();
    QVERIFY(view);
    // Starting from row 2 makes the fall back to row 0 a real move. For "Text to Speech" row 2 is
    // already current, and its page must be pushed all the same.
    view->setCurrentIndex(view->model()->index(2, 0));
    // Whatever the move to row 2 logged is dropped, so exactly one push has to come from load().
    m_host.clearCalls();
    QCOMPARE(m_host.module()->load(text), 0);
    QCOMPARE(view->currentIndex().row(), row);
    QCOMPARE(m_host.calls(), QStringList {kPush.arg(page)});
}

void TestControlModule::keysStepThroughPages()
{
    // A fresh list starts at row 0, which the first step relies on.
    QListView *view = freshModule();
    QVERIFY(view);
    // A null page means that the key must push nothing.
    struct Step
    {
        Qt::Key key;
        int row;
        const char *page;
    };
    // The steps build on each other, each starting at the row the last one left. Only Up and Down
    // move, one row at a time and without wrapping: Up at row 0 stays at 0 and Down at row 3 stays
    // at 3, both without a push. Home, End and the page keys, which a plain list view would
    // follow, must do nothing.
    const Step steps[] = {
        {Qt::Key_Up, 0, nullptr},
        {Qt::Key_Down, 1, "VoiceIatSettingWidget"},
        {Qt::Key_Down, 2, "VoiceTTSSettingWidget"},
        {Qt::Key_PageDown, 2, nullptr},
        {Qt::Key_Down, 3, "TextTranslateSettingWidget"},
        {Qt::Key_Down, 3, nullptr},
        {Qt::Key_PageUp, 3, nullptr},
        {Qt::Key_Home, 3, nullptr},
        {Qt::Key_Left, 3, nullptr},
        {Qt::Key_Up, 2, "VoiceTTSSettingWidget"},
        {Qt::Key_End, 2, nullptr},
        {Qt::Key_Up, 1, "VoiceIatSettingWidget"},
        {Qt::Key_Up, 0, "AssistantSettingWidget"},
        {Qt::Key_Up, 0, nullptr},
    };
    for (const Step &step : steps) {
        // Cleared for each step, so the comparison sees only what this key pushed.
        m_host.clearCalls();
        QTest::keyClick(view, step.key);
        // Names the key and the expected row in a failure, since the loop gives no other hint of
        // the step.
        const QString what = QKeySequence(step.key).toString() + " to row " + QString::number(step.row);
        QVERIFY2(view->currentIndex().row() == step.row, qPrintable(what));
        QCOMPARE(m_host.calls(), step.page ? QStringList {kPush.arg(step.page)} : QStringList());
    }
}

void TestControlModule::enterActsAsClick()
{
    QListView *view = freshModule();
    QVERIFY(view);
    // Indexed by row, in the order of the list's titles.
    const QString pages[] = {"AssistantSettingWidget", "VoiceIatSettingWidget", "VoiceTTSSettingWidget",
                             "TextTranslateSettingWidget"};
    for (int row = 0; row < 4; ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        m_host.clearCalls();
        QCoreApplication::processEvents();
        // Item views take mouse events on their viewport, and visualRect() is in viewport
        // coordinates too. The centre of the rectangle is sure to hit the row.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        QCOMPARE(view->currentIndex().row(), row);
        const QStringList click = m_host.calls();
        // Row 0 is already current on the first pass, so this also shows that a click pushes the
        // page without a change of row.
        QCOMPARE(click, QStringList {kPush.arg(pages[row])});
        m_host.clearCalls();
        // Return on the main keys and Enter on the keypad are separate key codes in Qt, so both
        // are tried. Each must log just what the click did, on the row the click selected.
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(m_host.calls(), click);
        m_host.clearCalls();
        QTest::keyClick(view, Qt::Key_Enter);
        QCOMPARE(m_host.calls(), click);
    }
}

void TestControlModule::loadAfterFrameDestroyedList()
{
    // The frame owns what was pushed and may destroy it when the user
    // leaves the module; a later load must not reach the destroyed list.
    m_host.popAll();
    QVERIFY(m_host.pushedWidgets().isEmpty());
    // load() answers 0 with or without a list, so the empty log below is what shows that it did
    // nothing.
    QCOMPARE(m_host.module()->load("Translation"), 0);
    QCOMPARE(m_host.calls(), QStringList());
    // Entering the module again must build a new list and page after the old ones were destroyed.
    m_host.module()->active();
    QCOMPARE(m_host.calls(), pushes({"ThirdListWidget", "AssistantSettingWidget"}));
}

int main(int argc, char **argv)
{
    // English texts whatever the machine's locale: no catalog is chosen.
    qputenv("LC_ALL", "C");
    // Created after LC_ALL is set, because Qt reads the system locale from the environment; a
    // ready-made test main would leave no room for that. It is declared before the test object, so
    // the host window in it is destroyed while the application still exists.
    QApplication app(argc, argv);
    TestControlModule test;
    // Returns the number of failed tests, which is 0 when all pass.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_controlmodule.moc"
