// The conference cards as the intents' notices build them: records handed to
// the bridge's noticeSentActionSignals, the cards' requests through the real
// bridge to the contacts-peer, and their later replies recorded through the
// plugin object's message handle.
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "conferencecardinterface.h"
#include "conferencemsgstaticwidget.h"
#include "configmanager.h"
#include "contactdetailwidget.h"
#include "contactplugin.h"
#include "contactspeer.h"
#include "contactwidget.h"
#include "customizecombobox.h"
#include "customizeitem.h"
#include "messagelog.h"
#include "titleitem.h"
#include "vbuttons.h"
#include "vcombobox.h"
#include "vguiapplicationhelper.h"
#include "vspinbox.h"

namespace {

// The scripted answer is itself a JSON text, so it travels as a string inside the script's own
// JSON object.
const QString kOk = QStringLiteral(R"({"ret":"OK"})");

// Local time on both sides: records and expected values go through this same conversion, so the
// comparisons hold in whatever time zone the test machine runs.
qint64 localMs(const QDate &date, const QTime &time)
{
    return QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch();
}

// Two defaults are awkward on purpose for the editable card: 5400000 ms is 90 minutes, which its
// duration box does not offer, and 14:30 is not a whole hour, which is what its hour box holds.
// Tests that need an offered duration pass 1800000, that is 30 minutes.
ContactDetailMsg conference(int status = 0, qint64 durationMs = 5400000, bool paying = true)
{
    ContactDetailMsg c;
    c.title = QStringLiteral("周会");
    c.participants = {{QStringLiteral("张三"), QString(), "u1", "zhangsan"}, {QStringLiteral("李四"), QString(), "u2", "lisi"}};
    c.duration = durationMs;
    c.startTime = localMs(QDate(2020, 6, 7), QTime(14, 30));
    c.confId = QStringLiteral("conf-1");
    c.conferenceDialNumber = QStringLiteral("888 1234 5678");
    c.participantLimit = 10;
    c.status = status;
    c.isPayingUser = paying;
    return c;
}

// The braces fill the record by position: name, remark name, user id, account. The id and the
// account are both strings, so swapping them would still compile.
UserInfo user(const QString &name, const QString &remark, const QString &id, const QString &account)
{
    return {name, remark, id, account};
}

// Texts come in the order findChildren walks the tree, a parent before its children and siblings
// in the order they were added. Tests that compare whole lists therefore also pin the order of the
// labels. Labels without text, such as one holding a picture, are left out.
QStringList labelTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Matches the whole text and returns null when nothing matches, which tests also use to show that
// a label is absent.
QLabel *label(const QWidget *widget, const QString &text)
{
    for (QLabel *l : widget->findChildren<QLabel *>())
        if (l->text() == text)
            return l;
    return nullptr;
}

// The colour is read from the palette, not from painted pixels, and from the Active group, so it
// does not matter whether the widget's window is shown or active.
QColor textColour(const QWidget *widget)
{
    return widget->palette().color(QPalette::Active, QPalette::WindowText);
}

// Tests isHidden() and not isVisible(): most cards here are never shown, and a child of an unshown
// parent is never visible, so isVisible() would reject buttons that are really on offer. A null
// result means the button is either gone or explicitly hidden.
QAbstractButton *button(const QWidget *widget, const QString &text)
{
    for (QAbstractButton *b : widget->findChildren<QAbstractButton *>())
        if (b->text() == text && !b->isHidden())
            return b;
    return nullptr;
}

// The boxes carry no distinguishing text of their own, so they are told apart by window title, a
// property a child widget may hold without displaying it.
VComboBox *box(const QWidget *widget, const char *title)
{
    for (VComboBox *b : widget->findChildren<VComboBox *>())
        if (b->windowTitle() == QLatin1String(title))
            return b;
    return nullptr;
}

// Looks for the base class and narrows with dynamic_cast, which relies on the C++ type and not on
// the meta-object. List entries that are plain CustomizeItem objects are dropped, so an empty
// result means the card has no selectable rows.
QList<TiTleItem *> rows(const QWidget *card)
{
    QList<TiTleItem *> found;
    for (CustomizeItem *item : card->findChildren<CustomizeItem *>())
        if (auto *row = dynamic_cast<TiTleItem *>(item))
            found << row;
    return found;
}

// Sends a press and a release to the middle of the widget directly, so it works on unshown widgets
// and the effect is complete when it returns.
void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

// The peer records a call as "name|json". Taking everything from section 1 onwards keeps any
// further '|' inside the JSON intact: from Delete Conference|{"conferenceId":"conf-1"} comes the
// object with conferenceId. A text without valid JSON gives an empty object.
QJsonObject parameterOf(const QString &call)
{
    return QJsonDocument::fromJson(call.section(QLatin1Char('|'), 1).toUtf8()).object();
}

} // namespace

// Lets a UserInfo be stored in a QVariant, which the test table's contact column needs. The macro
// specialises a Qt template, so it must stand outside the anonymous namespace and before the first
// use.
Q_DECLARE_METATYPE(UserInfo)

class TestContactCards : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the tests, while init() and cleanup() surround each test
    // function and, for tables, each row. If a check in here fails, the test functions are not
    // run.
    void initTestCase();
    void init();
    void cleanup();

    // A slot named like a test plus _data fills that test's table; the test then runs once for
    // each row and fetches its columns with QFETCH.
    void dispatch_data();
    void dispatch();
    void twoNotices();
    void readOnlyCard_data();
    void readOnlyCard();
    void listMode();
    void editableChangeDetection();
    void editableHour();
    void editableDateOnly();
    void editableBoxes();
    void modifyAnswer_data();
    void modifyAnswer();
    void cancelAnswer_data();
    void cancelAnswer();
    void selectionBound();
    void confirmMessages_data();
    void confirmMessages();
    void confirmMembers();
    void memberRow_data();
    void memberRow();
    void roundedItem();
    void darkTheme();
    void dateBox();
    void keys();
    void secondClickWhileWaiting();
    void silentContactsApplication();
    void cardDeletedWhileWaiting();
    void detailEditor_data();
    void detailEditor();
    void detailEditorCancelOnce();
    void conferenceList();

private:
    // The card the notice hangs on a reply of that type; the test owns it.
    ConferenceMsgStaticWidget *notice(int type, const QVariant &data, int replyType = REPLY_TEXT, Reply *out = nullptr);
    // Builds the card with the change and cancel buttons by sending one conference through the
    // create action.
    ConferenceMsgStaticWidget *editable(const ContactDetailMsg &c);
    bool waitForCalls(int count);

    // Members are destroyed in reverse order, so the cards go before the plugin, the plugin before
    // the peer, and this directory with the configuration file last.
    QTemporaryDir m_dir;
    // Plays the contacts application: it records the calls it gets and answers each action as a
    // test scripted it.
    ContactsPeer m_peer;
    // Held by pointer because it must be built after the configuration has been loaded, not
    // together with the test object.
    std::unique_ptr<ContactPlugin> m_plugin;
    // Replies the plugin delivered after a card's request, in order of arrival. They pile up
    // within one test, so later checks in a long test use a higher index or count.
    QList<Reply> m_later;
    // The sender of each entry in m_later, at the same index.
    QList<IServicePlugin *> m_from;
    // A std::vector because unique_ptr can only be moved, which QList does not support. A test
    // that gives a card away must release its entry here, or cleanup() would delete the card a
    // second time.
    std::vector<std::unique_ptr<QWidget>> m_cards;
};

// The order matters: the configuration is written and loaded and the peer is running before the
// plugin object is created.
void TestContactCards::initTestCase()
{
    const QString config = m_dir.filePath("contact-plugin.json");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Waits long enough that an answer held back 300 ms stays well inside them.
    file.write(R"({"Contact":{"TimeOut":"2000","MaxTimeOut":"2500"}})");
    // Closing flushes the buffered text to disk; otherwise the manager could read an empty or cut
    // file.
    file.close();
    QVERIFY(ConfigManager::instance()->init(config));
    QVERIFY(m_peer.start());
    m_plugin = std::make_unique<ContactPlugin>();
    // Both lists grow in the same call, which keeps their indices in step. Capturing this is fine
    // since the test object owns the plugin and outlives it.
    m_plugin->setMessageHandle([this](IServicePlugin *from, Reply reply) {
        m_from << from;
        m_later << reply;
    });
}

void TestContactCards::init()
{
    // This drops the recorded calls but not the scripts, so an answer scripted by an earlier test
    // or row can still be in force. Tests that depend on an answer script it themselves.
    QVERIFY(m_peer.clearCalls());
    m_later.clear();
    m_from.clear();
}

// Runs even when a failed check left the test early, so no card reaches the next test or row.
void TestContactCards::cleanup()
{
    m_cards.clear();
}

// Returns the card and keeps ownership of it in m_cards. The result is null when the reply got no
// widget or one of another class, and then nothing is stored.
ConferenceMsgStaticWidget *TestContactCards::notice(int type, const QVariant &data, int replyType, Reply *out)
{
    // The code and the text are filled in beforehand so that dispatch() can check that hanging a
    // card on the reply leaves both as they were.
    Reply reply(-16003, QStringLiteral("请选择联系人。"), replyType);
    // The reply goes in by pointer and is read on the following lines, so the widget has to be in
    // place by the time this call returns.
    ConferenceCardInterface::instance()->noticeSentActionSignals(type, data, &reply);
    // Copied after the call, so the caller sees the changed type and the widget. The copy does not
    // own the card.
    if (out)
        *out = reply;
    auto *card = qobject_cast<ConferenceMsgStaticWidget *>(reply.widget);
    if (card)
        m_cards.emplace_back(card);
    return card;
}

ConferenceMsgStaticWidget *TestContactCards::editable(const ContactDetailMsg &c)
{
    ContactCreatedConferenceDetail detail;
    detail.isSchedule = true;
    detail.meetingDetail = {c};
    return notice(SIGNAL_ACTION_CREATE_CONFERENCE, QVariant::fromValue(detail));
}

bool TestContactCards::waitForCalls(int count)
{
    return QTest::qWaitFor([&] { return m_peer.calls().size() >= count; });
}

// The fill column is a small code that dispatch() takes apart: a word for the kind of card and,
// for rows and lists, a space and the expected number.
void TestContactCards::dispatch_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("data");
    QTest::addColumn<int>("replyType");
    QTest::addColumn<QString>("fill"); // what the card shows

    ContactCreatedConferenceDetail booked;
    booked.meetingDetail = {conference()};
    ContactCreatedConferenceDetail duplicates;
    // One spoken name with two possible contacts. Each candidate gets its own row, hence "rows 2".
    duplicates.inviteDetail.duplicateUsers = {{{user("张三", "张三", "u1", "a1"), user("张三", "张三", "u2", "a2")}, "张三"}};
    ContactInviteMemberDetail invite;
    invite.duplicateUsers = {{{user("李四", "李四", "u3", "a3"), user("李四", "李四", "u4", "a4")}, "李四"}};
    ContactInviteMemberDetail limit = invite;
    limit.normalUsers = {user("王五", "", "u5", "a5")};
    // One place for three people. With the limit action the normal user must be chosen too, so the
    // card has 2 + 1 = 3 rows.
    limit.canInviteNum = 1;
    ContactQueryConferenceDetail one;
    one.meetingDetail = {conference()};
    ContactQueryConferenceDetail two;
    // The number of conferences picks the layout: one gives the single card with full details, two
    // give a list, none leaves the card empty.
    two.meetingDetail = {conference(), conference(1)};
    ContactQueryConferenceDetail none;

    QTest::newRow("0 booked: editable") << 0 << QVariant::fromValue(booked) << 3 << "editable";
    QTest::newRow("1 create duplicates") << 1 << QVariant::fromValue(duplicates) << 3 << "rows 2";
    QTest::newRow("2 overlap: single") << 2 << QVariant::fromValue(booked) << 3 << "single";
    QTest::newRow("3 invite duplicates") << 3 << QVariant::fromValue(invite) << 3 << "rows 2";
    QTest::newRow("4 limit: normal users too") << 4 << QVariant::fromValue(limit) << 3 << "rows 3";
    QTest::newRow("5 one: single") << 5 << QVariant::fromValue(one) << 3 << "single";
    QTest::newRow("5 two: list") << 5 << QVariant::fromValue(two) << 3 << "list 2";
    QTest::newRow("6 one: single") << 6 << QVariant::fromValue(one) << 3 << "single";
    QTest::newRow("6 two: list") << 6 << QVariant::fromValue(two) << 3 << "list 2";
    QTest::newRow("6 none: empty") << 6 << QVariant::fromValue(none) << 3 << "empty";
    // A record of the wrong type must not break anything: the reply still gets a card, just one
    // without contents.
    QTest::newRow("6 wrong record: empty") << 6 << QVariant(42) << 3 << "empty";
    QTest::newRow("7: empty card") << 7 << QVariant::fromValue(one) << 3 << "empty";
    // A type outside the known actions, with no data at all, and a reply that already has type 11
    // on entry.
    QTest::newRow("-1: empty card, type 11 stays") << -1 << QVariant() << 11 << "empty";
}

void TestContactCards::dispatch()
{
    QFETCH(int, type);
    QFETCH(QVariant, data);
    QFETCH(int, replyType);
    QFETCH(QString, fill);

    // Must exist before the notice is sent, because the log line checked below is written during
    // that call.
    MessageLog log;
    Reply reply;
    ConferenceMsgStaticWidget *card = notice(type, data, replyType, &reply);
    QVERIFY(card);
    // The type becomes 11 whether the reply came in with 3 or with 11; the code and the text pass
    // through unchanged.
    QCOMPARE(reply.type, 11);
    QCOMPARE(reply.code.toInt(), -16003);
    QCOMPARE(reply.text.toString(), QString("请选择联系人。"));
    QVERIFY(log.contains(QtDebugMsg, QString("Signals: ActionType %1").arg(type)));

    // List entries show the conference number as well, so the label alone does not prove the
    // single layout; there must also be no CustomizeItem under the card.
    const bool single = label(card, "会议号") && !card->findChild<CustomizeItem *>();
    // Comparing two booleans checks both directions: the button is there on the editable card and
    // missing on the others.
    QCOMPARE(bool(button(card, "修 改")), fill == "editable");
    QCOMPARE(single, fill == "single");
    if (fill.startsWith("rows")) {
        // The number follows the space: "rows 3" gives 3.
        QCOMPARE(rows(card).size(), fill.section(' ', 1).toInt());
        QVERIFY(button(card, "确 认"));
    } else {
        QVERIFY(rows(card).isEmpty());
    }
    if (fill.startsWith("list"))
        QCOMPARE(card->findChildren<CustomizeItem *>().size(), fill.section(' ', 1).toInt());
    // Empty means no child widgets whatsoever, not merely no visible ones.
    if (fill == "empty")
        QVERIFY(card->findChildren<QWidget *>().isEmpty());
    if (type == 4)
        QCOMPARE(log.find(QtDebugMsg, {"+++++Invite_ExceedLimit: 1 1"}).size(), 1);
}

// The first of two cards keeps answering through the plugin after the second came.
void TestContactCards::twoNotices()
{
    ConferenceMsgStaticWidget *first = editable(conference());
    ContactQueryConferenceDetail one;
    one.meetingDetail = {conference()};
    ConferenceMsgStaticWidget *second = notice(SIGNAL_ACTION_QUERY_LIST, QVariant::fromValue(one));
    // The first card must survive the second notice as an object of its own, otherwise the click
    // below would prove nothing.
    QVERIFY(first && second && first != second);
    // Scripted before the click, since the click sends the request and waits for its answer before
    // it returns.
    QVERIFY(m_peer.script("Delete Conference", {{"answer", kOk}}));
    button(first, "取 消")->click();
    // No waiting is needed: the reply has already arrived when click() comes back.
    QCOMPARE(m_later.size(), 1);
    // Later replies must name the real plugin object as their sender, so the receiver can tell
    // whose they are.
    QCOMPARE(m_from.first(), static_cast<IServicePlugin *>(m_plugin.get()));
    QCOMPARE(m_later.first().text.toString(), QString("已为您取消会议。"));
    QCOMPARE(m_later.first().ttsText.toString(), QString("已为您取消会议。"));
    QCOMPARE(m_later.first().type, 3);
    QCOMPARE(m_later.first().code.toInt(), 0);
    QVERIFY(!m_later.first().widget);
    // Comparing the whole list also shows that the second card sent nothing.
    QCOMPARE(m_peer.calls(), QStringList{R"(Delete Conference|{"conferenceId":"conf-1"})"});
}

// Statuses 1 and 5 share a text and a colour. The last colour is black with alpha 77, about 30
// percent of 255.
void TestContactCards::readOnlyCard_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("0") << 0 << "未开始" << QColor(0, 129, 255);
    QTest::newRow("1") << 1 << "进行中" << QColor(89, 190, 45);
    QTest::newRow("5") << 5 << "进行中" << QColor(89, 190, 45);
    QTest::newRow("2") << 2 << "已结束" << QColor(0, 0, 0, 77);
}

void TestContactCards::readOnlyCard()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    ContactQueryConferenceDetail one;
    one.meetingDetail = {conference(status)};
    ConferenceMsgStaticWidget *card = notice(SIGNAL_ACTION_QUERY_LIST, QVariant::fromValue(one));
    const QStringList texts = labelTexts(card);
    // The exact list pins the order and the formats: 5400000 ms / 60000 gives 90 minutes, the time
    // shows seconds, and each participant is followed by a space, the last one too.
    const QStringList expected{"联系人", "周会", text, "会议号", "888 1234 5678", "时间", "6月7日    14:30:00",
                               "时长", "90分钟", "人数", "10人", "参与人", "张三 李四 "};
    QCOMPARE(texts, expected);
    QCOMPARE(textColour(label(card, text)), colour);
    // The three grey tones differ only in alpha: 102 for the heading, 153 for field names, 178 for
    // values.
    QCOMPARE(textColour(label(card, "联系人")), QColor(0, 0, 0, 102));
    QCOMPARE(textColour(label(card, "会议号")), QColor(0, 0, 0, 153));
    QCOMPARE(textColour(label(card, "10人")), QColor(0, 0, 0, 178));
    QVERIFY(!card->findChild<QLabel *>()->pixmap(Qt::ReturnByValue).isNull()); // the contacts icon
    // Reachable with Tab but not by clicking, which keys() tries out with real events.
    QCOMPARE(card->focusPolicy(), Qt::TabFocus);
}

void TestContactCards::listMode()
{
    ContactQueryConferenceDetail three;
    three.meetingDetail = {conference(0), conference(1), conference(2)};
    ConferenceMsgStaticWidget *card = notice(SIGNAL_ACTION_JOIN_MY_LIST, QVariant::fromValue(three));
    QCOMPARE(card->findChildren<CustomizeItem *>().size(), 3);
    // Three conferences fit into the list, so there is no link to the rest.
    QVERIFY(!card->findChild<VCommandLinkButton *>());
    QCOMPARE(labelTexts(card).count("会议号"), 3);
    // List entries are shorter than the single card and leave out the duration.
    QVERIFY(!labelTexts(card).contains("时长"));

    ContactQueryConferenceDetail seven;
    // The statuses cycle through 0, 1 and 2, so the entries are of mixed kinds.
    for (int i = 0; i < 7; ++i)
        seven.meetingDetail << conference(i % 3);
    card = notice(SIGNAL_ACTION_QUERY_LIST, QVariant::fromValue(seven));
    // Seven conferences still give three entries; the link's text names the full count, 7, not the
    // four left out.
    QCOMPARE(card->findChildren<CustomizeItem *>().size(), 3);
    auto *link = card->findChild<VCommandLinkButton *>();
    QVERIFY(link);
    QCOMPARE(link->text(), QString("在“联系人”中查看所有7个结果…"));
    QCOMPARE(link->width(), 200);
    for (CustomizeItem *entry : card->findChildren<CustomizeItem *>())
        QCOMPARE(entry->focusPolicy(), Qt::NoFocus);
    link->click();
    // A request without parameters is recorded with nothing after the '|'.
    QCOMPARE(m_peer.calls(), QStringList{"Open Conference List|"});
    QVERIFY(m_later.isEmpty()); // a failing list is silent
}

// The change button is enabled only while the boxes differ from the conference. Here that is
// followed through the duration and the member limit; the hour has a special case, shown in
// editableHour().
void TestContactCards::editableChangeDetection()
{
    ConferenceMsgStaticWidget *card = editable(conference());
    QAbstractButton *modify = button(card, "修 改");
    QVERIFY(!modify->isEnabled());
    QVERIFY(!label(card, "会议号"));
    VComboBox *duration = box(card, "timeLengthBox");
    // The fallback to the first entry happens while the card is built and must not count as a
    // change, so the button above stays disabled although 5 minutes is not the conference's 90.
    QCOMPARE(duration->currentText(), QString("5分钟")); // 90 minutes is not offered
    // A conference whose duration is offered.
    card = editable(conference(0, 1800000));
    modify = button(card, "修 改");
    duration = box(card, "timeLengthBox");
    QCOMPARE(duration->currentText(), QString("30分钟"));
    QVERIFY(!modify->isEnabled());
    duration->setCurrentText("1小时");
    QVERIFY(modify->isEnabled());
    // Going back to the starting value disables the button again, so the values are compared and
    // not just the fact that something was touched.
    duration->setCurrentText("30分钟");
    QVERIFY(!modify->isEnabled());
    auto *spin = card->findChild<VSpinBox *>();
    spin->setValue(12);
    QVERIFY(modify->isEnabled());
    spin->setValue(10);
    QVERIFY(!modify->isEnabled());
}

// The hour box holds whole hours, so a conference at 14:30 is shown as 14:00. While the box is
// untouched the real minutes are kept; once an hour has been picked the time is that full hour.
void TestContactCards::editableHour()
{
    ConferenceMsgStaticWidget *card = editable(conference(0, 1800000));
    QAbstractButton *modify = button(card, "修 改");
    VComboBox *hour = box(card, "timeBox");
    QCOMPARE(hour->count(), 24);
    QCOMPARE(hour->itemText(0), QString("00:00"));
    QCOMPARE(hour->itemText(23), QString("23:00"));
    QCOMPARE(hour->currentText(), QString("14:00"));
    // Showing 14:00 for 14:30 is not yet a change.
    QVERIFY(!modify->isEnabled());
    hour->setCurrentText("09:00");
    QVERIFY(modify->isEnabled());
    hour->setCurrentText("14:00");
    QVERIFY(modify->isEnabled()); // now 14:00, not 14:30
    QVERIFY(m_peer.script("Update Conference", {{"answer", kOk}}));
    modify->click();
    // value(0) gives an empty string when nothing was sent, so a missing call fails in the
    // comparison below instead of crashing the test.
    const QJsonObject sent = parameterOf(m_peer.calls().value(0));
    QCOMPARE(m_peer.calls().value(0).section('|', 0, 0), QString("Update Conference"));
    // JSON objects compare by key, so the order written here is of no importance. The request
    // carries all three editable values, also those left unchanged.
    QCOMPARE(sent, (QJsonObject{{"conferenceId", "conf-1"},
                                {"startTime", localMs(QDate(2020, 6, 7), QTime(14, 0))},
                                {"duration", 1800000},
                                {"participantLimit", 10}}));
    // Read-only now, with the sent values.
    QVERIFY(labelTexts(card).contains("6月7日    14:00:00"));
    QVERIFY(labelTexts(card).contains("30分钟"));
    // The boxes are gone, but the card stays enabled, unlike after a cancel.
    QVERIFY(!box(card, "timeBox"));
    QVERIFY(card->isEnabled());
}

// The counterpart of editableHour(): with only the date changed, the minutes of the original start
// survive, so 7 June 14:30 becomes 9 June 14:30.
void TestContactCards::editableDateOnly()
{
    ConferenceMsgStaticWidget *card = editable(conference(0, 1800000));
    auto *date = card->findChild<CustomizeComboBox *>();
    QCOMPARE(date->currentText(), QString("6月7日 周日"));
    // Calls the slot that takes a date, so the calendar need not be opened here; dateBox() covers
    // that path.
    date->slotSelectionData(QDate(2020, 6, 9));
    QAbstractButton *modify = button(card, "修 改");
    QVERIFY(modify->isEnabled());
    QVERIFY(m_peer.script("Update Conference", {{"answer", kOk}}));
    modify->click();
    // Milliseconds since 1970 do not fit into an int, hence the way through a 64-bit integer.
    QCOMPARE(parameterOf(m_peer.calls().value(0)).value("startTime").toVariant().toLongLong(),
             localMs(QDate(2020, 6, 9), QTime(14, 30)));
}

void TestContactCards::editableBoxes()
{
    // Not paying: minutes only, one hour falls back to the first entry.
    ConferenceMsgStaticWidget *card = editable(conference(0, 3600000, false));
    VComboBox *duration = box(card, "timeLengthBox");
    QCOMPARE(duration->count(), 4);
    QCOMPARE(duration->itemText(3), QString("30分钟"));
    QCOMPARE(duration->currentText(), QString("5分钟"));
    auto *spin = card->findChild<VSpinBox *>();
    QCOMPARE(spin->minimum(), 2);
    QCOMPARE(spin->maximum(), 10);
    QCOMPARE(spin->value(), 10);
    QVERIFY(spin->enabledEmbedStyle());
    // Paying: every duration, up to 100 members.
    card = editable(conference(0, 3600000, true));
    duration = box(card, "timeLengthBox");
    // A paying user gets twice as many durations, eight against four, and one hour is among them.
    QCOMPARE(duration->count(), 8);
    QCOMPARE(duration->currentText(), QString("1小时"));
    spin = card->findChild<VSpinBox *>();
    QCOMPARE(spin->maximum(), 100);
    // A value below the minimum is raised to it: 1 becomes 2.
    spin->setValue(1);
    QCOMPARE(spin->value(), 2);
    // Widths are designed for a screen 1920 wide. On such a screen with pixel ratio 1 the scale is
    // 1 and the boxes are at least 160, 100, 138 and 138 wide; at a width of 960 it is 0.5 and
    // they are 80, 50, 69 and 69. int() cuts off fractions as the checks below expect.
    const double scale = QGuiApplication::primaryScreen()->availableGeometry().width() / 1920.0 /
                         QGuiApplication::primaryScreen()->devicePixelRatio();
    QCOMPARE(card->findChild<CustomizeComboBox *>()->minimumWidth(), int(scale * 160));
    QCOMPARE(box(card, "timeBox")->minimumWidth(), int(scale * 100));
    QCOMPARE(duration->minimumWidth(), int(scale * 138));
    QCOMPARE(spin->minimumWidth(), int(scale * 138));
}

// Each row scripts the peer: "answer" is the text it returns, the mode "silent" means that no
// answer comes. A refusal and silence read the same to the user but keep different codes.
void TestContactCards::modifyAnswer_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("OK") << QJsonObject{{"answer", kOk}} << 0 << "会议信息修改成功。";
    QTest::newRow("Not Found") << QJsonObject{{"answer", R"({"ret":"Not Found"})"}} << -16007
                               << "修改失败，请前往联系人应用修改。";
    QTest::newRow("silence") << QJsonObject{{"mode", "silent"}} << -16020 << "修改失败，请前往联系人应用修改。";
}

void TestContactCards::modifyAnswer()
{
    QFETCH(QJsonObject, script);
    QFETCH(int, code);
    QFETCH(QString, text);
    QVERIFY(m_peer.script("Update Conference", script));
    ConferenceMsgStaticWidget *card = editable(conference(0, 1800000));
    // Without a change the button would be disabled and click() would do nothing. 20 is allowed
    // because conference() makes a paying user by default.
    card->findChild<VSpinBox *>()->setValue(20);
    MessageLog log;
    button(card, "修 改")->click();
    QCOMPARE(m_later.size(), 1);
    QCOMPARE(m_later.first().text.toString(), text);
    QCOMPARE(m_later.first().code.toInt(), code); // the bridge's code, not 0
    QCOMPARE(m_later.first().type, 3);
    QVERIFY(log.contains(QtDebugMsg, QString("create conference code: %1").arg(code)));
    QVERIFY(labelTexts(card).contains("20人")); // shown whatever the outcome
    QVERIFY(card->isEnabled());
}

// Unlike a change, a cancel needs no edited value first, so the default conference will do.
void TestContactCards::cancelAnswer_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("OK") << QJsonObject{{"answer", kOk}} << 0 << "已为您取消会议。";
    QTest::newRow("silence: -16020") << QJsonObject{{"mode", "silent"}} << -16020 << "会议取消失败，请前往联系人应用取消。";
}

void TestContactCards::cancelAnswer()
{
    QFETCH(QJsonObject, script);
    QFETCH(int, code);
    QFETCH(QString, text);
    QVERIFY(m_peer.script("Delete Conference", script));
    ConferenceMsgStaticWidget *card = editable(conference());
    MessageLog log;
    button(card, "取 消")->click();
    QCOMPARE(m_later.size(), 1);
    QCOMPARE(m_later.first().text.toString(), text);
    QCOMPARE(m_later.first().code.toInt(), code);
    QVERIFY(log.contains(QtDebugMsg, QString("Cancle conference code: %1").arg(code)));
    // The card is switched off and turned read-only in both rows, so also when the cancel failed.
    QVERIFY(!card->isEnabled());
    QVERIFY(labelTexts(card).contains("会议号"));
    QVERIFY(!button(card, "取 消"));
    // A disabled card opens nothing.
    click(card);
    QCOMPARE(m_peer.calls().size(), 1);
}

// Three rows compete for two places. The free places run 2, 1, 0; the third click is refused;
// deselecting the first row frees one place and the last row takes it.
void TestContactCards::selectionBound()
{
    ContactInviteMemberDetail limit;
    limit.normalUsers = {user("王五", "", "u5", "a5"), user("赵六", "", "u6", "a6")};
    // A spoken name with a single candidate still gets a row on this card.
    limit.duplicateUsers = {{{user("李四", "李四", "u3", "a3")}, "李四"}};
    limit.canInviteNum = 2;
    ConferenceMsgStaticWidget *card = notice(SIGNAL_ACTION_INVITE_LIMIT, QVariant::fromValue(limit));
    // The rows are fetched once and kept: selecting does not rebuild them, so the pointers stay
    // valid for the whole test.
    const QList<TiTleItem *> list = rows(card);
    QCOMPARE(list.size(), 3);
    QCOMPARE(card->remainingSelections(), 2);
    click(list[0]);
    click(list[1]);
    click(list[2]); // no place left
    QVERIFY(list[0]->isSelected() && list[1]->isSelected() && !list[2]->isSelected());
    QVERIFY(list[0]->findChild<QCheckBox *>()->isChecked());
    QCOMPARE(card->remainingSelections(), 0);
    click(list[0]);
    QVERIFY(!list[0]->isSelected());
    // A deselected row hides its check box rather than showing an empty one.
    QVERIFY(list[0]->findChild<QCheckBox *>()->isHidden());
    click(list[2]);
    QVERIFY(list[2]->isSelected());
    // Off and on again: the place is given back and taken again, so the count goes from 0 to 1 and
    // ends at 0.
    click(list[2]);
    click(list[2]);
    QCOMPARE(card->remainingSelections(), 0);
    // The other selection cards do not bound.
    ContactInviteMemberDetail invite;
    invite.duplicateUsers = limit.duplicateUsers;
    QCOMPARE(notice(SIGNAL_ACTION_INVITE_DUPLICATE, QVariant::fromValue(invite))->remainingSelections(), 65535);
}

// The confirmation depends on the action and on how many names were chosen. Names are joined with
// a comma-like mark and the last one with "and"; with one name the sentence uses another word for
// "with".
void TestContactCards::confirmMessages_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("selected"); // the first N of four candidates with other names
    QTest::addColumn<QString>("text");

    // In these arrays the index is the number of selected rows, so entry 0 is the sentence without
    // a name.
    const char *const create[] = {"好的，已为您发起视频会议。", "好的，已为您发起和甲的视频会议。",
                                  "好的，已为您发起与甲和乙的视频会议。", "好的，已为您发起与甲、乙和丙的视频会议。"};
    const char *const invite[] = {"好的，已为您邀请加入会议。", "好的，已为您发起和甲的视频会议。",
                                  "好的，已为您发起与甲和乙的视频会议。", "好的，已为您发起与甲、乙和丙的视频会议。"};
    // This action names at most two people. Entries 2 and 3 are therefore equal, and the row with
    // four names further down expects the same sentence.
    const char *const limit[] = {"好的，已为您邀请加入会议。", "好的，已为您发起和甲的视频会议。",
                                 "好的，已为您发起甲和乙的视频会议。", "好的，已为您发起甲和乙的视频会议。"};
    for (int n = 0; n < 4; ++n) {
        QTest::addRow("create %d", n) << 1 << n << QString::fromUtf8(create[n]);
        QTest::addRow("invite %d", n) << 3 << n << QString::fromUtf8(invite[n]);
        QTest::addRow("limit %d", n) << 4 << n << QString::fromUtf8(limit[n]);
    }
    QTest::addRow("limit 4 names") << 4 << 4 << QString("好的，已为您发起甲和乙的视频会议。");
    QTest::addRow("create 4 names") << 1 << 4 << QString("好的，已为您发起与甲、乙、丙和丁的视频会议。");
}

void TestContactCards::confirmMessages()
{
    QFETCH(int, type);
    QFETCH(int, selected);
    QFETCH(QString, text);

    // Name and remark name differ for the first three, so a text built from the wrong field would
    // show x1 instead of the expected name. The fourth tests the fallback to the plain name.
    QVector<UserInfo> people{user("x1", "甲", "u1", "a1"), user("x2", "乙", "u2", "a2"), user("x3", "丙", "u3", "a3"),
                             user("丁", "", "u4", "a4")}; // no remark: its name
    ContactInviteMemberDetail members;
    // Each person forms a group of one, which gives four rows in this order.
    for (const UserInfo &person : people)
        members.duplicateUsers.append({{person}, person.remarkName});
    // As many places as there are rows, so the bound of the limit card never refuses a click here.
    members.canInviteNum = 4;
    ContactCreatedConferenceDetail created;
    created.inviteDetail = members;
    created.startTime = localMs(QDate(2030, 1, 2), QTime(9, 0));
    // The create action reads its own record type, which wraps the members together with a start
    // time; the other two take the members directly.
    ConferenceMsgStaticWidget *card =
        notice(type, type == 1 ? QVariant::fromValue(created) : QVariant::fromValue(members));
    const QString action = type == 1 ? "Create Conference" : "Invite Members";
    QVERIFY(m_peer.script(action, {{"answer", kOk}}));
    // Selects from the top, so the sentence must list the names in row order.
    for (int i = 0; i < selected; ++i)
        click(rows(card).at(i));
    button(card, "确 认")->click();
    QCOMPARE(m_later.size(), 1);
    QCOMPARE(m_later.first().text.toString(), text);
    QCOMPARE(m_later.first().code.toInt(), 0);
    QCOMPARE(m_peer.calls().size(), 1);
    const QJsonObject sent = parameterOf(m_peer.calls().first());
    // There are no normal users in this record, so the members sent are exactly the selected rows.
    // For a selection of 0 the request still goes out, with an empty array.
    QCOMPARE(sent.value("members").toArray().size(), selected);
    if (type == 1)
        QCOMPARE(sent.value("startTime").toVariant().toLongLong(), created.startTime);
    QVERIFY(!button(card, "确 认"));
    QCOMPARE(rows(card).size(), 4); // the rows stay
    // Creating switches the card off, inviting leaves it enabled; in both cases the confirm button
    // is gone.
    QCOMPARE(card->isEnabled(), type != 1);
}

void TestContactCards::confirmMembers()
{
    // Two rows of one spoken name: one name, two members; normal users follow.
    ContactCreatedConferenceDetail created;
    created.inviteDetail.duplicateUsers = {{{user("张三", "张三", "u1", "a1"), user("张三", "张三", "u2", "a2")}, "张三"}};
    created.inviteDetail.normalUsers = {user("李四", "", "u3", "a3")};
    ConferenceMsgStaticWidget *card = notice(SIGNAL_ACTION_CREATE_DUPLICATE, QVariant::fromValue(created));
    QVERIFY(m_peer.script("Create Conference", {{"answer", kOk}}));
    click(rows(card).at(0));
    click(rows(card).at(1));
    button(card, "确 认")->click();
    // The peer's text is compact JSON with keys sorted by QJsonObject, so members stands before
    // startTime and name before userId. Selected people come first, then the normal users. No
    // start time was set, which is sent as 0.
    QCOMPARE(m_peer.calls().value(0),
             QString(R"(Create Conference|{"members":[{"name":"张三","userId":"u1"},{"name":"张三","userId":"u2"},)"
                     R"({"name":"李四","userId":"u3"}],"startTime":0})"));
    // Both selected contacts belong to one spoken name, so it is said once although two members
    // were sent.
    QCOMPARE(m_later.value(0).text.toString(), QString("好的，已为您发起与张三和李四的视频会议。"));

    // Nothing selected and nobody else: still sent, with empty members; a failure carries its code.
    ContactInviteMemberDetail invite;
    invite.duplicateUsers = created.inviteDetail.duplicateUsers;
    card = notice(SIGNAL_ACTION_INVITE_DUPLICATE, QVariant::fromValue(invite));
    QVERIFY(m_peer.script("Invite Members", {{"answer", R"({"ret":"In Other Conference"})"}}));
    // Clearing after scripting is fine, as the script stays in force; what goes is the call of the
    // first card.
    QVERIFY(m_peer.clearCalls());
    button(card, "确 认")->click();
    QCOMPARE(m_peer.calls(), QStringList{R"(Invite Members|{"members":[]})"});
    // Index 1, because the reply of the first card is still in the list. value() gives a default
    // reply if none came, so the test fails cleanly.
    QCOMPARE(m_later.value(1).text.toString(), QString("抱歉无法为您邀请。"));
    QCOMPARE(m_later.value(1).code.toInt(), -16013);

    // The create card without the flag: rows disabled, no confirm.
    auto *plain = new ConferenceMsgStaticWidget;
    m_cards.emplace_back(plain);
    // Built without the bridge to reach the variant with the flag off. The normal user gets no row
    // here either, so two rows remain.
    plain->createMultiplePerson(created, false);
    QCOMPARE(rows(plain).size(), 2);
    QVERIFY(!rows(plain).first()->isEnabled());
    QVERIFY(!button(plain, "确 认"));

    // A failed create.
    card = notice(SIGNAL_ACTION_CREATE_DUPLICATE, QVariant::fromValue(created));
    QVERIFY(m_peer.script("Create Conference", {{"answer", R"({"ret":"User Not Login"})"}}));
    button(card, "确 认")->click();
    QCOMPARE(m_later.value(2).text.toString(), QString("抱歉无法为您开启视频会议。"));
    QCOMPARE(m_later.value(2).code.toInt(), -16017);
}

// The first label is the remark name or, failing that, the account. The ID caption depends on the
// plain name alone: if that is empty or blank it is left out, even when a remark name is shown.
// The account comes last in each case.
void TestContactCards::memberRow_data()
{
    QTest::addColumn<UserInfo>("contact");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("remark name") << user("张三", "老张", "u1", "zhang") << QStringList{"老张", "ID", "zhang"};
    QTest::newRow("no remark: account") << user("张三", "", "u1", "zhang") << QStringList{"zhang", "ID", "zhang"};
    QTest::newRow("empty name: no ID") << user("", "老张", "u1", "zhang") << QStringList{"老张", "zhang"};
    QTest::newRow("blank name: no ID") << user(" ", "", "u1", "zhang") << QStringList{"zhang", "zhang"};
}

void TestContactCards::memberRow()
{
    QFETCH(UserInfo, contact);
    QFETCH(QStringList, texts);
    // Created without a parent, so the row belongs to no card.
    TiTleItem row(QString(), nullptr);
    row.insertConferenceMsg(contact);
    QCOMPARE(labelTexts(&row), texts);
    QCOMPARE(row.size(), QSize(330, 40));
    QCOMPARE(row.getUserInfo().userId, QString("u1"));
    QCOMPARE(row.backGroundColor(), QColor(0, 0, 0, 7));
    QCOMPARE(textColour(label(&row, texts.first())), QColor(0, 0, 0, 178));
    click(&row); // no card: ignored
    QVERIFY(!row.isSelected());
}

// Equal but for the rounding of premultiplied alpha.
static bool same(const QColor &a, const QColor &b)
{
    // Alpha must match exactly, while each colour channel may be off by 2. For example 247 at
    // alpha 204 is stored as about 198, and 198 * 255 / 204 is 247.5, not exactly 247.
    return a.alpha() == b.alpha() && qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 &&
           qAbs(a.blue() - b.blue()) <= 2;
}

// The fill alone, on a transparent picture.
static QImage painted(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and the transparent corners can only be checked against
    // a cleared picture.
    image.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps the window's own background out of the picture;
    // otherwise it would fill the corners too.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Corners are judged by single pixels: in a 60 by 40 item the last column is 59 and the last row
// 39. Transparent means cut off by the rounding, filled means square.
void TestContactCards::roundedItem()
{
    CustomizeItem item;
    item.resize(60, 40);
    QCOMPARE(item.focusPolicy(), Qt::TabFocus);
    QImage image = painted(&item);
    QVERIFY(same(image.pixelColor(30, 20), QColor(247, 247, 247, 204)));
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(0, 39).alpha(), 0);
    QCOMPARE(image.pixelColor(59, 39).alpha(), 0);
    // Squares off the two bottom corners while the top ones stay round, as the next checks show.
    item.setBottomRadius(false);
    image = painted(&item);
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QVERIFY(same(image.pixelColor(0, 39), QColor(247, 247, 247, 204)));
    QVERIFY(same(image.pixelColor(59, 39), QColor(247, 247, 247, 204)));
    item.setRaidus(0);
    item.setBackGroundColor(QColor(0, 0, 0, 7));
    image = painted(&item);
    QVERIFY(same(image.pixelColor(0, 0), QColor(0, 0, 0, 7)));
    // Smaller than twice the radius, and taller than wide.
    item.setRaidus(8);
    // With radius 8 the arcs would need 16 pixels but the item is 6 wide. Painting must still
    // leave a filled middle at (3, 15).
    item.resize(6, 30);
    QVERIFY(painted(&item).pixelColor(3, 15).alpha() > 0);
}

// The row and the card are built under the dark theme and checked after the switch back. Both are
// expected to keep the dark colours, so colours are settled when the contents are filled in.
void TestContactCards::darkTheme()
{
    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::DarkType);
    QCoreApplication::processEvents();
    TiTleItem row(QString(), nullptr);
    row.insertConferenceMsg(user("张三", "老张", "u1", "zhang"));
    ContactQueryConferenceDetail one;
    one.meetingDetail = {conference(0)};
    ConferenceMsgStaticWidget *card = notice(SIGNAL_ACTION_QUERY_LIST, QVariant::fromValue(one));
    // Restored before the first check: the theme belongs to the whole process, and a failed
    // comparison returns at once, which would leave later tests in the dark theme.
    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::LightType);
    QCoreApplication::processEvents();
    QCOMPARE(row.backGroundColor(), QColor(255, 255, 255, 12));
    QCOMPARE(textColour(label(&row, "老张")), QColor(255, 255, 255, 178));
    QCOMPARE(textColour(label(&row, "ID")), QColor(255, 255, 255, 153));
    QCOMPARE(textColour(label(card, "联系人")), QColor(255, 255, 255, 102));
    QCOMPARE(textColour(label(card, "会议号")), QColor(255, 255, 255, 153));
    QCOMPARE(textColour(label(card, "未开始")), QColor(0, 129, 255)); // the same under every theme
}

void TestContactCards::dateBox()
{
    CustomizeComboBox box;
    QSignalSpy chosen(&box, &CustomizeComboBox::signalSelectionDate);
    box.slotSelectionData(QDate(2020, 6, 7));
    QCOMPARE(box.currentText(), QString("6月7日 周日"));
    box.slotSelectionData(QDate(2020, 6, 8));
    QCOMPARE(box.currentText(), QString("6月8日 周一"));
    // An invalid date is not refused. It is stored, signalled like the others and shown with
    // Sunday's name, which is why the signal count is 3 below.
    box.slotSelectionData(QDate());
    QVERIFY(box.currentText().endsWith("周日"));
    // A new date replaces the single entry; the list does not grow.
    QCOMPARE(box.count(), 1);
    QCOMPARE(chosen.size(), 3);
    QCOMPARE(box.getConferenceDate(), QDate());

    box.show();
    // The calendar opens on real input, so the box must be on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCalendarWidget *calendar = box.calendar();
    click(&box);
    QVERIFY(calendar->isVisible());
    QCOMPARE(calendar->windowModality(), Qt::ApplicationModal);
    // Escape must not close the calendar; only choosing a day does.
    QTest::keyClick(calendar, Qt::Key_Escape);
    QVERIFY(calendar->isVisible());
    calendar->setSelectedDate(QDate(2021, 3, 4));
    QTest::keyClick(calendar, Qt::Key_Return);
    QVERIFY(!calendar->isVisible());
    QCOMPARE(box.getConferenceDate(), QDate(2021, 3, 4));
    QCOMPARE(box.currentText(), QString("3月4日 周四"));
    QCOMPARE(box.count(), 1);
    // Return on the box opens it; a day clicked closes it.
    QTest::keyClick(&box, Qt::Key_Return);
    QVERIFY(calendar->isVisible());
    // Emits the calendar's signal directly, which avoids working out where that day's cell lies on
    // the screen.
    emit calendar->clicked(QDate(2021, 3, 5));
    QVERIFY(!calendar->isVisible());
    QCOMPARE(box.currentText(), QString("3月5日 周五"));
}

void TestContactCards::keys()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QPushButton("before", &window);
    layout->addWidget(before);
    ContactQueryConferenceDetail one;
    one.meetingDetail = {conference()};
    ConferenceMsgStaticWidget *card = notice(SIGNAL_ACTION_QUERY_LIST, QVariant::fromValue(one));
    // Adding the card to the layout makes the window its parent, so for now the window would
    // delete it as well as m_cards.
    layout->addWidget(card);
    window.show();
    // A widget has keyboard focus only in the active window, so the focus checks have to wait for
    // this.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Takes a picture of the card and looks at one pixel near its left edge, halfway down, where
    // the focus frame would run.
    const auto framed = [card] {
        const QImage image = card->grab().toImage();
        return image.pixelColor(1, image.height() / 2) == QColor(0, 129, 255);
    };
    // A click does not focus the card; Tab does, with the frame.
    click(card);
    QVERIFY(!card->hasFocus());
    // Focus given for a mouse reason draws no frame; the reason counts, not just the focus itself.
    card->setFocus(Qt::MouseFocusReason);
    QVERIFY(!framed());
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(&window, Qt::Key_Tab);
    QVERIFY(card->hasFocus());
    QVERIFY(framed());
    // Drops whatever the mouse click further up sent, so that the list below holds the two key
    // presses alone.
    QVERIFY(m_peer.clearCalls());
    QTest::keyClick(card, Qt::Key_Space);
    QTest::keyClick(card, Qt::Key_Return);
    QCOMPARE(m_peer.calls(), (QStringList{"Open Conference List|", "Open Conference List|"}));
    before->setFocus(Qt::OtherFocusReason);
    QVERIFY(!framed());
    layout->removeWidget(card);
    // Takes the card out of the window before the window goes out of scope; otherwise the window
    // and cleanup() would each delete it.
    card->setParent(nullptr);

    // Return on the buttons and the boxes of the editable card.
    card = editable(conference(0, 1800000));
    card->show();
    QVERIFY(QTest::qWaitForWindowExposed(card));
    VComboBox *hour = box(card, "timeBox");
    // keyPress sends no release, so the box has to react to the press itself. The buttons below
    // are tried the same way.
    QTest::keyPress(hour, Qt::Key_Return);
    QVERIFY(hour->view()->isVisible());
    // An open popup captures input, so it is closed before the next key is sent.
    hour->hidePopup();
    VComboBox *duration = box(card, "timeLengthBox");
    QTest::keyPress(duration, Qt::Key_Return);
    QVERIFY(duration->view()->isVisible());
    duration->hidePopup();
    QVERIFY(m_peer.clearCalls());
    QTest::keyPress(button(card, "修 改"), Qt::Key_Return); // disabled: nothing
    QVERIFY(m_peer.calls().isEmpty());
    QVERIFY(m_peer.script("Delete Conference", {{"answer", kOk}}));
    QTest::keyPress(button(card, "取 消"), Qt::Key_Return);
    QCOMPARE(m_peer.calls(), QStringList{R"(Delete Conference|{"conferenceId":"conf-1"})"});
    QCOMPARE(m_later.size(), 1);

    // Enter on the create card's confirm button confirms.
    ContactCreatedConferenceDetail created;
    created.inviteDetail.duplicateUsers = {{{user("张三", "张三", "u1", "a1")}, "张三"}};
    card = notice(SIGNAL_ACTION_CREATE_DUPLICATE, QVariant::fromValue(created));
    QVERIFY(m_peer.script("Create Conference", {{"answer", kOk}}));
    QVERIFY(m_peer.clearCalls());
    // Key_Enter is the key on the number pad, a different code from Key_Return. Nothing was
    // selected, so the members are empty, yet the request goes out.
    QTest::keyPress(button(card, "确 认"), Qt::Key_Enter);
    QCOMPARE(m_peer.calls(), QStringList{R"(Create Conference|{"members":[],"startTime":0})"});
    QCOMPARE(m_later.size(), 2);
    QVERIFY(!card->isEnabled());
}

// While its request waits, a card ignores a second confirm.
void TestContactCards::secondClickWhileWaiting()
{
    ContactInviteMemberDetail invite;
    invite.duplicateUsers = {{{user("张三", "张三", "u1", "a1")}, "张三"}};
    ConferenceMsgStaticWidget *card = notice(SIGNAL_ACTION_INVITE_DUPLICATE, QVariant::fromValue(invite));
    QVERIFY(m_peer.script("Invite Members", {{"answer", kOk}, {"delay", 300}}));
    QAbstractButton *confirm = button(card, "确 认");
    bool clickedAgain = false;
    // The timer fires as soon as events are processed, which happens inside the first click while
    // it waits out the 300 ms delay. The second click thus arrives in the middle of the first.
    QTimer::singleShot(0, confirm, [&] {
        confirm->click();
        clickedAgain = true;
    });
    confirm->click();
    // Proves that the second click took place during the wait; without this the counts below could
    // pass for the wrong reason.
    QVERIFY(clickedAgain);
    QCOMPARE(m_peer.calls().size(), 1);
    QCOMPARE(m_later.size(), 1);

    ConferenceMsgStaticWidget *edit = editable(conference(0, 1800000));
    // Any value other than 10 will do: the change button must be enabled for the click to count.
    edit->findChild<VSpinBox *>()->setValue(3);
    QVERIFY(m_peer.script("Update Conference", {{"answer", kOk}, {"delay", 300}}));
    QVERIFY(m_peer.clearCalls());
    bool again = false;
    QTimer::singleShot(0, edit, [&] {
        // The slots are called directly, so it is the card's own guard that is tested and not a
        // disabled button. A waiting change blocks a cancel as well as another change.
        edit->slotModifyConference();
        edit->slotCancleConference();
        again = true;
    });
    button(edit, "修 改")->click();
    QVERIFY(again);
    QCOMPARE(m_peer.calls().size(), 1);
    // One reply from the invite card and one from this one.
    QCOMPARE(m_later.size(), 2);
}

// A contacts application that never answers the call: the click comes back
// within the card's wait (not the bus default), the window's timers running
// meanwhile, and the card answers.
void TestContactCards::silentContactsApplication()
{
    ContactInviteMemberDetail invite;
    invite.duplicateUsers = {{{user("张三", "张三", "u1", "a1")}, "张三"}};
    ConferenceMsgStaticWidget *card = notice(SIGNAL_ACTION_INVITE_DUPLICATE, QVariant::fromValue(invite));
    // The peer holds back even the return of the call for 60 seconds, so only the card's own time
    // limit can end the wait.
    QVERIFY(m_peer.script("Invite Members", {{"mode", "silent"}, {"replyDelay", 60000}}));
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // If the click blocked the event loop, no tick would arrive. Three ticks need about 60 ms of
    // running timers, which leaves a slow machine plenty of room.
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    button(card, "确 认")->click();
    const qint64 elapsed = clock.elapsed();
    // The bound lies well above the configured waits of 2000 and 2500 ms and well below the peer's
    // 60000 ms.
    QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    QCOMPARE(m_peer.calls().size(), 1);
    QCOMPARE(m_later.size(), 1);
}

// The chat may drop a card while its request waits: the step ends quietly.
void TestContactCards::cardDeletedWhileWaiting()
{
    ContactInviteMemberDetail invite;
    invite.duplicateUsers = {{{user("张三", "张三", "u1", "a1")}, "张三"}};
    ConferenceMsgStaticWidget *card = notice(SIGNAL_ACTION_INVITE_DUPLICATE, QVariant::fromValue(invite));
    // notice() appends, so the newest card is at the back. It is released and its empty entry
    // removed, because the timer below deletes it.
    QWidget *owned = m_cards.back().release();
    m_cards.pop_back();
    QVERIFY(m_peer.script("Invite Members", {{"answer", kOk}, {"delay", 300}}));
    MessageLog log;
    // Runs during the wait inside the click. The pointer is captured by value, and card must not
    // be used once the click has returned.
    QTimer::singleShot(0, [owned] { delete owned; });
    button(card, "确 认")->click();
    // The destructor's message shows that the card really was deleted before the click came back.
    QVERIFY(log.contains(QtDebugMsg, "~ConferenceMsgStaticWidget"));
    QCOMPARE(m_peer.calls().size(), 1);
    // The request had been sent, but without a card nobody reports its outcome.
    QVERIFY(m_later.isEmpty());

    // The same for the cancel request, whose card is also gone before the answer arrives.
    ConferenceMsgStaticWidget *edit = editable(conference());
    owned = m_cards.back().release();
    m_cards.pop_back();
    QVERIFY(m_peer.script("Delete Conference", {{"answer", kOk}, {"delay", 300}}));
    QTimer::singleShot(0, [owned] { delete owned; });
    button(edit, "取 消")->click();
    QVERIFY(m_later.isEmpty());
}

void TestContactCards::detailEditor_data()
{
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QTime>("start");
    QTest::addColumn<int>("day"); // chosen in the day box, 0: kept
    QTest::addColumn<QString>("shown");
    QTest::addColumn<qint64>("sentDuration"); // -1: nothing sent
    QTest::addColumn<qint64>("sentStart");

    const QDate date(2020, 6, 7);
    QTest::newRow("30 minutes") << qint64(1800000) << QTime(10, 0) << 0 << "30分钟" << qint64(1800000)
                                << localMs(date, QTime(10, 0));
    // 2700000 ms is 45 minutes, which the duration box lacks. It stays at 15 minutes, and 900000
    // ms is what gets sent.
    QTest::newRow("45 minutes keeps 15") << qint64(2700000) << QTime(10, 0) << 0 << "15分钟" << qint64(900000)
                                         << localMs(date, QTime(10, 0));
    // This editor sends the full hour of its box even when nobody touched it, whereas the editable
    // card keeps the minutes until an hour is picked.
    QTest::newRow("23:15 sends 23:00") << qint64(900000) << QTime(23, 15) << 0 << "15分钟" << qint64(900000)
                                       << localMs(date, QTime(23, 0));
    // June has 30 days. The box still offers 31, so the check comes on confirming and no request
    // is made.
    QTest::newRow("31 June: nothing") << qint64(900000) << QTime(10, 0) << 31 << "15分钟" << qint64(-1) << qint64(0);
}

void TestContactCards::detailEditor()
{
    QFETCH(qint64, duration);
    QFETCH(QTime, start);
    QFETCH(int, day);
    QFETCH(QString, shown);
    QFETCH(qint64, sentDuration);
    QFETCH(qint64, sentStart);

    ContactDetailMsg c = conference(0, duration);
    c.startTime = localMs(QDate(2020, 6, 7), start);
    ContactDetailWidget editor;
    editor.gridLayout({c});
    const QList<VComboBox *> boxes = editor.findChildren<VComboBox *>();
    // The boxes are told apart by position, so this test depends on the order in which the editor
    // creates them.
    QCOMPARE(boxes.size(), 5); // month, day, hour, duration, limit
    QCOMPARE(boxes[0]->currentText(), QString("6"));
    QCOMPARE(boxes[1]->currentText(), QString("7"));
    // The hour is shown as a bare number, 10 and not 10:00 as on the card.
    QCOMPARE(boxes[2]->currentText(), QString::number(start.hour()));
    QCOMPARE(boxes[3]->currentText(), shown);
    QCOMPARE(boxes[4]->currentText(), QString("10"));
    QVERIFY(labelTexts(&editor).contains("张三"));
    if (day)
        boxes[1]->setCurrentText(QString::number(day));
    QVERIFY(m_peer.script("Update Conference", {{"answer", kOk}}));
    MessageLog log;
    button(&editor, "确 认")->click();
    // The row for the impossible date ends here: no call, and one warning in the log.
    if (sentDuration < 0) {
        QVERIFY(m_peer.calls().isEmpty());
        QCOMPARE(log.count(QtWarningMsg, "no such day"), 1);
        return;
    }
    QCOMPARE(m_peer.calls().size(), 1);
    const QJsonObject sent = parameterOf(m_peer.calls().first());
    QCOMPARE(sent, (QJsonObject{{"conferenceId", "conf-1"}, {"startTime", sentStart}, {"duration", sentDuration},
                                {"participantLimit", 10}}));
    // The editor sends its request without reporting the outcome through the plugin, unlike the
    // cards.
    QVERIFY(m_later.isEmpty());
}

void TestContactCards::detailEditorCancelOnce()
{
    ContactDetailWidget empty;
    // With no conference the editor builds nothing at all.
    empty.gridLayout({});
    QVERIFY(empty.findChildren<QWidget *>().isEmpty());

    ContactDetailMsg c = conference();
    c.participants.clear();
    ContactDetailWidget editor;
    editor.gridLayout({c});
    MessageLog log;
    QAbstractButton *cancel = button(&editor, "取 消");
    cancel->click();
    cancel->click();
    // The second click has no effect, so the slot's message appears once.
    QCOMPARE(log.count(QtDebugMsg, "slotsClickCancel"), 1);

    ContactWidget container(SIGNAL_ACTION_CREATE_CONFERENCE);
    container.resize(400, 500);
    container.init(SIGNAL_ACTION_CREATE_CONFERENCE, {conference()});
    // The inner editor takes over the full width of its container, which is why the container is
    // resized before init().
    QCOMPARE(container.findChild<ContactDetailWidget *>()->width(), 400);
    ContactWidget statics(SIGNAL_ACTION_QUERY_LIST);
    statics.resize(400, 500);
    statics.initStatic(SIGNAL_ACTION_QUERY_LIST, {conference(), conference(2)});
    // Two conferences give the list layout here too, with one entry for each.
    QCOMPARE(statics.findChild<ConferenceMsgStaticWidget *>()->findChildren<CustomizeItem *>().size(), 2);
}

void TestContactCards::conferenceList()
{
    ConferenceListWidget list;
    list.resize(400, 600);
    list.multipleInit(SIGNAL_ACTION_QUERY_LIST);
    auto *area = list.findChild<QScrollArea *>();
    // The top 70 pixels stay free, so the scroll area gets 600 - 70 = 530 in height.
    QCOMPARE(area->geometry(), QRect(0, 70, 400, 530));
    QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(area->widget()->findChildren<ConferenceMsgStaticWidget *>().size(), 100);
    // 100 cards of 130 pixels each make 13000.
    QCOMPARE(area->widget()->height(), 13000);
    QVERIFY(list.testAttribute(Qt::WA_TranslucentBackground));
}

// Supplies main() with the application object and runs the tests. The moc output is included after
// it because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same
// file.
QTEST_MAIN(TestContactCards)
#include "tst_contactcards.moc"
