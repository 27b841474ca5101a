// The conference intents of the contact plugin as the host runs them: the real
// dispatcher (action on its worker, the answer and its card on the GUI thread)
// against the contacts-peer, on the plugin's fixed clock in the zone CST-8.
// Each row: the peer's answer -> what was sent, the reply, and the card kind
// and records that the bridge handed to the card builder.
#include <QApplication>
#include <QJsonObject>
#include <QThread>
#include <QWidget>
#include <QtTest>

#include <ctime>

#include "conferencecardinterface.h"
#include "contactpluginhost.h"
#include "recorddescription.h"

namespace {

// These texts must match the plugin's reply character for character, punctuation included, because
// runRow() compares both text and ttsText as whole strings.
const QString kFailed = QStringLiteral("已尝试执行，但操作失败，请稍后重试。");
const QString kNoConference = QStringLiteral("抱歉，未查询到视频会议。");
const QString kOpenedContacts = QStringLiteral("已为您打开联系人。");
const QString kTimeout = QStringLiteral("抱歉，请求响应超时。");
const QString kInConference = QStringLiteral("正在会议中。");
// A call is written as the action, a bar and the payload. The payload is empty here, so nothing
// follows the bar.
const QString kOpenList = QStringLiteral("Open Conference List|");
// The text carries no offset, so it is read in the process's local zone. It means 14:20 at UTC+8
// only once initTestCase() has set TZ.
const char *const kNow = "2024-05-06T14:20:00"; // a Monday, CST-8

// Starts at 15:00 on the day of kNow. startTime and status are strings here while kConference2 has
// startTime as a number, so the two together show that both forms are read.
const QString kConference1 = QStringLiteral(
    R"({"confId":"c1","conferenceDialNumber":"800","title":"周会","startTime":"1714978800000","duration":3600000,)"
    R"("participantLimit":25,"status":"1","isPayingUser":true,"participants":[{"name":"张三","userId":"u1","account":"a1"}]})");
// Leaves out the dial number, duration, limit, paying flag and participants. kConference2Read
// shows what those become: an empty text, zeros and an empty list.
const QString kConference2 = QStringLiteral(R"({"confId":"c2","title":"评审","startTime":1714984200000,"status":"0"})");
const QString kConference1Read
    = QStringLiteral("周会/c1/800 start 1714978800000 dur 3600000 limit 25 status 1 paying 1 [张三()/u1/a1]");
const QString kConference2Read = QStringLiteral("评审/c2/ start 1714984200000 dur 0 limit 0 status 0 paying 0 []");

// Per-name results of the application.
QString ok(const QString &name, const QString &remark, const QString &id)
{
    // The three values go in with one arg() call, which fills the markers in a single pass. A
    // remark name such as "五哥%2" therefore reaches the JSON unchanged instead of having its "%2"
    // replaced by the id.
    return QStringLiteral(R"({"status":"OK","name":"%1","remarkName":"%2","userId":"%3","account":"acc-%3"})")
        .arg(name, remark, id);
}
QString notFound(const QString &name)
{
    return QStringLiteral(R"({"status":"Not Found","name":"%1"})").arg(name);
}
// The entries of duplicate_list have no remarkName of their own. kDuplicateRead expects the name
// that was asked for in its place: 张三丰, found for 张三, reads "张三丰(张三)/u2/a2".
const QString kDuplicate = QStringLiteral(
    R"({"status":"Duplicate","name":"张三","duplicate_list":[{"name":"张三","userId":"u1","account":"a1"},)"
    R"({"name":"张三丰","userId":"u2","account":"a2"}]})");
const QString kDuplicateRead = QStringLiteral("张三{张三(张三)/u1/a1,张三丰(张三)/u2/a2}");

// The peer's script: answer "ret" with more members.
QJsonObject answer(const QString &ret, const QString &more = QString())
{
    // The further members are text that is already JSON, without a leading comma, which is added
    // here only when there are some. answer("OK", R"("list":[])") gives {"ret":"OK","list":[]},
    // and answer("OK") gives {"ret":"OK"}.
    return {{"answer", QStringLiteral(R"({"ret":"%1"%2})").arg(ret, more.isEmpty() ? QString() : ',' + more)}};
}
QString list(const QStringList &conferences)
{
    return R"("list":[)" + conferences.join(',') + ']';
}
QString users(const char *key, const QStringList &members)
{
    return QStringLiteral("\"%1\":[%2]").arg(QLatin1String(key), members.join(','));
}
// Rows with this script expect the plugin to give up waiting: code -16020 and kTimeout. The waits
// are the short ones that ContactPluginHost writes to the plugin's configuration.
const QJsonObject kSilent {{"mode", "silent"}};
const QJsonObject kError {{"mode", "error"}};

// The members part of an expected call, not of an answer. userId is empty for each name because
// the request holds only what was spoken. The order of the names counts, since calls are compared
// as text.
QString members(const QStringList &names)
{
    QStringList parts;
    for (const QString &name : names)
        parts << QStringLiteral(R"({"name":"%1","userId":""})").arg(name);
    return R"("members":[)" + parts.join(',') + ']';
}
// The expected form of what CardRecorder writes for kinds 0, 1 and 2, including the type name in
// front. It is spelled out here rather than built with RecordDescription, so a change of format
// there makes these rows fail. The defaults stand for a record without any invitation details.
QString created(bool schedule, qint64 start, const QString &meetings, const QString &dup = QString(),
                const QString &found = QString(), const QString &missing = QString(), int free = 0)
{
    return QStringLiteral("ContactCreatedConferenceDetail: schedule %1 at %2; meetings %3; "
                          "members dup %4; ok %5; missing %6; free %7")
        .arg(schedule)
        .arg(start)
        .arg(meetings, dup, found, missing)
        .arg(free);
}
QString invited(const QString &dup, const QString &found, const QString &missing, int free = 0)
{
    return QStringLiteral("ContactInviteMemberDetail: dup %1; ok %2; missing %3; free %4")
        .arg(dup, found, missing)
        .arg(free);
}
// The expected records for kinds 5 and 6. The separator must be the one
// RecordDescription::conferences() puts between two meetings.
QString listed(const QStringList &conferences)
{
    return "ContactQueryConferenceDetail: " + conferences.join(QStringLiteral(" | "));
}

// This goes into a slot's normValue, so it is JSON text inside a JSON string. A date alone,
// "2024-05-07", and a date with a time, "2024-05-06T16:00:00", lead to different rules in the
// create and query rows.
QString slotTime(const QString &suggested)
{
    return QStringLiteral(R"({"suggestDatetime":"%1"})").arg(suggested);
}

QDateTime at(const char *localTime)
{
    return QDateTime::fromString(QLatin1String(localTime), Qt::ISODate);
}

} // namespace

// What the bridge hands to the card builder, as one line.
class CardRecorder : public QObject
{
    Q_OBJECT
public:
    // One entry for each signal, while records keeps only the last one. A second card request in
    // the same row is therefore noticed by the comparison of kinds.
    QList<int> kinds;
    QString records;
    bool offGuiThread = false;

public slots:
    void noticed(const ActionType &kind, const QVariant &data, Reply *reply)
    {
        kinds << kind;
        // Uses |= so that one signal from a wrong thread stays visible even if a later one comes
        // from the GUI thread.
        offGuiThread |= QThread::currentThread() != qApp->thread();
        // The type name comes first because value<T>() on a variant of another type returns a
        // default record. Without the name, a wrong type could pass for an empty detail.
        records = QString::fromLatin1(data.typeName()) + QStringLiteral(": ");
        switch (kind) {
        case SIGNAL_ACTION_CREATE_CONFERENCE:
        case SIGNAL_ACTION_CREATE_DUPLICATE:
        case SIGNAL_ACTION_CREATE_OVERLAP: {
            const auto detail = data.value<ContactCreatedConferenceDetail>();
            records += QStringLiteral("schedule %1 at %2; meetings %3; members %4")
                           .arg(detail.isSchedule)
                           .arg(detail.startTime)
                           .arg(RecordDescription::conferences(detail.meetingDetail),
                                RecordDescription::members(detail.inviteDetail));
            break;
        }
        case SIGNAL_ACTION_INVITE_DUPLICATE:
        case SIGNAL_ACTION_INVITE_LIMIT:
            records += RecordDescription::members(data.value<ContactInviteMemberDetail>());
            break;
        default:
            records += RecordDescription::conferences(data.value<ContactQueryConferenceDetail>().meetingDetail);
        }
        Q_UNUSED(reply) // the plugin's reply widget, connected first, puts its card there
    }
};

// Each test function hands its intent and the matching peer action to runRow(), and its _data
// function supplies the rows. init() runs before each row, so calls from one row cannot count in
// the next and the clock starts at kNow again. The plugin and the peer are started once and shared
// by all rows.
class TestConferenceIntents : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void createConference_data();
    void createConference();
    void joinConference_data();
    void joinConference();
    void joinMyConference_data();
    void joinMyConference();
    void inviteConference_data();
    void inviteConference();
    void queryConference_data();
    void queryConference();

private:
    static void addColumns();
    // Runs the row's request with the peer answering `action` by its script.
    void runRow(const QString &intent, const QString &action);

    ContactPluginHost m_host;
};

void TestConferenceIntents::initTestCase()
{
    // POSIX zones give the offset west of Greenwich, so CST-8 means UTC+8. It is set before the
    // plugin is loaded and before at() reads a time, because the expected milliseconds hold only
    // in this zone.
    qputenv("TZ", "CST-8");
    tzset();
    m_host.start();
    // A failed QVERIFY inside start() returns from start() alone. Without this check the next
    // lines would use a plugin that may be null.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_host.plugin()->property("cardBridge").value<QObject *>());
    // Scripted once because runRow() scripts only the row's own action. The rows for "In Other
    // Conference" make the plugin send this second request, which needs an answer too.
    QVERIFY(m_host.peer().script("Open Conference List", answer("OK")));
}

void TestConferenceIntents::init()
{
    QVERIFY(m_host.peer().clearCalls());
    // setProperty() returns true only for a property the class declares, so this also fails if the
    // plugin has no clock, instead of silently adding a dynamic one.
    QVERIFY(m_host.plugin()->setProperty("clock", at(kNow)));
    QCOMPARE(m_host.plugin()->property("clock").toDateTime(), at(kNow));
}

void TestConferenceIntents::cleanupTestCase()
{
    // Replaces the fixed moment with an invalid date, so that it does not outlive the tests.
    m_host.plugin()->setProperty("clock", QDateTime());
}

// Values are streamed by position, so each row must follow this order exactly.
// createConference_data() appends one more column, "now", which is why its rows end with a time.
void TestConferenceIntents::addColumns()
{
    QTest::addColumn<QList<QStringList>>("slotList");
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind"); // -1: no card asked for
    QTest::addColumn<QString>("records");
    QTest::addColumn<QStringList>("logged"); // fragments of one warning or critical message
}

// QFETCH reads from the row that is running, so it works in this helper as in the test function
// itself. A failed check returns from here, which is enough because the callers do nothing
// afterwards.
void TestConferenceIntents::runRow(const QString &intent, const QString &action)
{
    QFETCH(QList<QStringList>, slotList);
    QFETCH(QJsonObject, script);
    QFETCH(QStringList, calls);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(int, kind);
    QFETCH(QString, records);
    QFETCH(QStringList, logged);

    // The script must be in place before the dispatch, since the peer answers while dispatch() is
    // still waiting.
    QVERIFY(m_host.peer().script(action, script));
    CardRecorder recorder;
    QObject *bridge = m_host.plugin()->property("cardBridge").value<QObject *>();
    // The bridge is known only as a QObject, so the signal is named by text, and a mismatch shows
    // only at run time: hence the QVERIFY. The direct connection runs noticed() in the emitting
    // thread, which is what offGuiThread has to observe. The recorder's end at the end of the row
    // also ends the connection.
    QVERIFY(QObject::connect(bridge, SIGNAL(sentActionSignals(ActionType, QVariant, Reply *)), &recorder,
                             SLOT(noticed(ActionType, QVariant, Reply *)), Qt::DirectConnection));
    MessageLog log;
    const Reply reply = m_host.dispatch(contactResult(intent, slotList));
    // Takes ownership of the card at once, so it is deleted even when one of the comparisons below
    // fails and returns early.
    const std::unique_ptr<QWidget> card(reply.widget);

    // Compares the complete list in order, so an extra, repeated or missing request fails the row.
    // An empty list means that the plugin must answer without asking the peer.
    QCOMPARE(m_host.peer().calls(), calls);
    QCOMPARE(reply.code.toInt(), code);
    QCOMPARE(reply.text.toString(), text);
    QCOMPARE(reply.ttsText.toString(), text);
    QCOMPARE(reply.type, type);
    // For kind -1 the list must be empty: no signal at all. In the rows that do ask for a card the
    // type is 11, and in the others it is 3.
    QCOMPARE(recorder.kinds, kind < 0 ? QList<int>() : QList<int> {kind});
    // Without a signal records is still a null string, which QString treats as equal to the empty
    // string in the table.
    QCOMPARE(recorder.records, records);
    QVERIFY(!recorder.offGuiThread);
    QCOMPARE(bool(card), kind >= 0);
    if (card)
        QCOMPARE(card->metaObject()->className(), "ConferenceMsgStaticWidget");
    // Both levels are counted together, so the message may be a warning or a critical one but must
    // occur exactly once. A row without fragments leaves the log unchecked; it does not demand
    // silence.
    if (!logged.isEmpty())
        QCOMPARE(log.find(QtWarningMsg, logged).size() + log.find(QtCriticalMsg, logged).size(), 1);
}

void TestConferenceIntents::createConference_data()
{
    addColumns();
    QTest::addColumn<QString>("now");

    const QString sent = QStringLiteral("Create Conference|");
    // A conference that starts at once is sent with an empty object: neither startTime nor
    // members.
    const QStringList immediate {sent + "{}"};
    // 1715043600000 is 2024-05-07 09:00 at UTC+8, the hour used when a later day is named without
    // a time.
    const QStringList tomorrowNine {sent + R"({"startTime":1715043600000})"};
    const QList<QStringList> open {{"open", "发起"}};
    const QList<QStringList> tomorrow {{"datetime", "明天", slotTime("2024-05-07")}};
    const QStringList noLog;
    const QString now = QLatin1String(kNow);
    const QString missingSlot = QStringLiteral("Create Conference not contain slot: ");
    const QString twoMissing = users("users", {notFound("赵六"), notFound("钱七")});

    // The verb in the reply is the value of the open slot: 发起 here, 开 in the next row. A missing
    // name is logged but does not stop the request.
    QTest::newRow("only open: {}") << open << answer("OK") << immediate << 0 << "好的，现在为您发起视频会议。" << 3
                                   << -1 << "" << QStringList {missingSlot, "name"} << now;
    // A repeated name is sent once and the first occurrence keeps its place: 张三, 张三, 李四 becomes
    // 张三, 李四.
    QTest::newRow("names A, A, B") << QList<QStringList> {{"open", "开"},
                                                          {"name", "张三"},
                                                          {"name", "张三"},
                                                          {"name", "李四"}}
                                   << answer("OK") << QStringList {sent + "{" + members({"张三", "李四"}) + "}"} << 0
                                   << "好的，现在为您开视频会议。" << 3 << -1 << "" << noLog << now;
    // Two ways for a name to be unusable: an empty value, and a value whose normValue is present
    // but empty. With both dropped the request and the log are those of a row without any name.
    QTest::newRow("no usable name") << QList<QStringList> {{"open", "发起"}, {"name", ""}, {"name", "赵六", ""}}
                                    << answer("OK") << immediate << 0 << "好的，现在为您发起视频会议。" << 3 << -1 << ""
                                    << QStringList {missingSlot, "name"} << now;

    // The time rules.
    QTest::newRow("today's date at 14:20: 15:00")
        << QList<QStringList> {{"datetime", "今天", slotTime("2024-05-06")}} << answer("OK", list({kConference1}))
        << QStringList {sent + R"({"startTime":1714978800000})"} << 0 << "好的，为您预约如下。" << 11 << 0
        << created(true, 1714978800000, kConference1Read) << noLog << now;
    // The next full hour may cross midnight: 23:40 on 6 May gives 1715011200000, which is 00:00 on
    // 7 May. This row needs its own clock, unlike the others.
    QTest::newRow("today's date at 23:40: 00:00 tomorrow")
        << QList<QStringList> {{"datetime", "今天", slotTime("2024-05-06")}} << answer("OK")
        << QStringList {sent + R"({"startTime":1715011200000})"} << 0 << "好的，已成功为您预约。" << 3 << -1 << ""
        << noLog << "2024-05-06T23:40:00";
    // An empty list in the answer asks for no card, and the text changes with it: "booked" instead
    // of "booked as follows".
    QTest::newRow("tomorrow's date: 09:00") << tomorrow << answer("OK", R"("list":[])") << tomorrowNine << 0
                                            << "好的，已成功为您预约。" << 3 << -1 << "" << noLog << now;
    // One minute before the clock is already too late for a booking. The check happens before
    // sending, so the call list is empty although the peer was ready to answer OK.
    QTest::newRow("a minute past: nothing sent")
        << QList<QStringList> {{"datetime", "两点十九", slotTime("2024-05-06T14:19:00")}} << answer("OK")
        << QStringList() << -16012 << "抱歉，无法为您预约过去的视频会议。" << 3 << -1 << ""
        << QStringList {"Invalid Schedule Conference time ..."} << now;
    // A time slot outweighs the open slot: the reply speaks of a booking and the record has
    // schedule 1, where open alone starts the conference at once.
    QTest::newRow("open, later today: booked")
        << QList<QStringList> {{"open", "发起"}, {"datetime", "四点", slotTime("2024-05-06T16:00:00")}}
        << answer("OK", list({kConference1})) << QStringList {sent + R"({"startTime":1714982400000})"} << 0
        << "好的，为您预约如下。" << 11 << 0 << created(true, 1714982400000, kConference1Read) << noLog << now;
    // With neither slot the request counts as a booking, and the start is rounded up from 14:20 to
    // 15:00, as for today's date without a time.
    QTest::newRow("no time, no open: next hour")
        << QList<QStringList>() << answer("OK") << QStringList {sent + R"({"startTime":1714978800000})"} << 0
        << "好的，已成功为您预约。" << 3 << -1 << "" << QStringList {missingSlot, "datetime"} << now;
    // Month 13 cannot be read, so no startTime is sent and the record has 0. It still counts as a
    // booking: schedule is 1 and the text is the one for bookings.
    QTest::newRow("unreadable date: a booking without time")
        << QList<QStringList> {{"datetime", "十三月", slotTime("2024-13-01")}} << answer("OK", list({kConference1}))
        << QStringList {sent + "{}"} << 0 << "好的，为您预约如下。" << 11 << 0 << created(true, 0, kConference1Read)
        << QStringList {"strDateTime is not json : "} << now;

    // The answers.
    QTest::newRow("-16002 one missing, now")
        << QList<QStringList> {{"open", "发起"}, {"name", "赵六"}}
        << answer("Return", users("users", {notFound("赵六")})) << QStringList {sent + "{" + members({"赵六"}) + "}"}
        << -16002 << "抱歉,无法为您发起视频会议。" << 3 << -1 << "" << noLog << now;
    // The "%2" in the verb must come out as it went in. A reply put together by successive arg()
    // calls would replace it with one of the names.
    QTest::newRow("-16002 two missing, now, %2 in the verb")
        << QList<QStringList> {{"open", "发起%2"}, {"name", "赵六"}, {"name", "钱七"}} << answer("Return", twoMissing)
        << QStringList {sent + "{" + members({"赵六", "钱七"}) + "}"} << -16002
        << "已为您发起%2视频会议，未找到赵六、钱七。" << 3 << -1 << "" << noLog << now;
    // A negative code does not rule out a card: the conference in the list is shown, and the names
    // that were not found travel in its record.
    QTest::newRow("-16002 two missing, booked")
        << QList<QStringList> {{"datetime", "明天", slotTime("2024-05-07")}, {"name", "赵六"}, {"name", "钱七"}}
        << answer("Return", list({kConference1}) + ',' + twoMissing)
        << QStringList {sent + "{" + members({"赵六", "钱七"}) + R"(,"startTime":1715043600000})"} << -16002
        << "已为您预约视频会议，未找到赵六、钱七。" << 11 << 0
        << created(true, 1715043600000, kConference1Read, "", "", "赵六,钱七") << noLog << now;
    // Here ret itself is "Not Found" and there is no user list to name anyone from, so the general
    // text is used.
    QTest::newRow("-16002 one missing, booked") << tomorrow << answer("Not Found") << tomorrowNine << -16002
                                                << "抱歉，没有找到该联系人。" << 3 << -1 << "" << noLog << now;
    // A name with several matches decides the code even when others are missing; those are put
    // before the question. Schedule is 0 and the start is 0 because open alone means at once.
    QTest::newRow("-16003 X and Y missing")
        << open << answer("Return", users("users", {kDuplicate, notFound("赵六"), notFound("钱七")})) << immediate
        << -16003 << "未找到赵六、钱七，您需要邀请以下哪位好友:" << 11 << 1
        << created(false, 0, "", kDuplicateRead, "", "赵六,钱七") << noLog << now;
    // Without missing names the text begins directly with the question. 王五, who was found, is kept
    // in the record for the later choice.
    QTest::newRow("-16003 none missing") << open
                                         << answer("Return", users("users", {kDuplicate, ok("王五", "五哥", "u5")}))
                                         << immediate << -16003 << "您需要邀请以下哪位好友:" << 11 << 1
                                         << created(false, 0, "", kDuplicateRead, "王五(五哥)/u5/acc-u5", "") << noLog
                                         << now;
    // Each person found is called by the remark name, or by the name when that is empty: 五哥%2 for
    // 王五 and 孙八 for himself. The "%2" again has to survive into the text.
    QTest::newRow("-16004 remark name, else name; %2 in a name")
        << open
        << answer("Return", users("users", {ok("王五", "五哥%2", "u5"), ok("孙八", "", "u8"), notFound("赵六")}))
        << immediate << -16004 << "好的，已为您发起和五哥%2、孙八的视频会议，未找到赵六。" << 3 << -1 << "" << noLog
        << now;
    // The same mix of found and missing as above, but with a time and a list: the verb becomes 预约
    // and the conference gets a card.
    QTest::newRow("-16004 booked with a record")
        << tomorrow
        << answer("Return", list({kConference1}) + ',' + users("users", {ok("王五", "五哥", "u5"), notFound("赵六")}))
        << tomorrowNine << -16004 << "好的，已为您预约和五哥的视频会议，未找到赵六。" << 11 << 0
        << created(true, 1715043600000, kConference1Read, "", "王五(五哥)/u5/acc-u5", "赵六") << noLog << now;
    QTest::newRow("-16006 now") << open << answer("Exceed Members Limit") << immediate << -16006
                                << "已为您发起视频会议，会议人数已达上限。" << 3 << -1 << "" << noLog << now;
    QTest::newRow("-16006 booked") << tomorrow << answer("Exceed Members Limit") << tomorrowNine << -16006
                                   << "已为您预约视频会议，会议人数已达上限。" << 3 << -1 << "" << noLog << now;
    // The card shows the meetings from the answer, while the start time in the record is the one
    // that was asked for, 09:00 on the next day.
    QTest::newRow("-16008 with a list") << tomorrow << answer("Time Overlap", list({kConference1, kConference2}))
                                        << tomorrowNine << -16008 << "您已有重复时间会议。" << 11 << 2
                                        << created(true, 1715043600000, kConference1Read + " | " + kConference2Read)
                                        << noLog << now;
    // Without a list there is nothing to show, so the same code and text come back without a card.
    QTest::newRow("-16008 without") << tomorrow << answer("Time Overlap") << tomorrowNine << -16008
                                    << "您已有重复时间会议。" << 3 << -1 << "" << noLog << now;
    // The plugin follows this answer with a second request that opens the conference list. Both
    // calls must appear, in this order.
    QTest::newRow("-16013 opens the list")
        << open << answer("In Other Conference") << QStringList {sent + "{}", kOpenList} << -16013 << kInConference << 3
        << -1 << "" << noLog << now;
    QTest::newRow("-16017") << open << answer("User Not Login") << immediate << -16017 << kOpenedContacts << 3 << -1
                            << "" << noLog << now;
    QTest::newRow("-16019") << open << answer("Conference Create Too Frequently") << immediate << -16019
                            << "抱歉，操作太频繁，请稍候重试。" << 3 << -1 << "" << noLog << now;
    QTest::newRow("-16020") << open << kSilent << immediate << -16020 << kTimeout << 3 << -1 << "" << noLog << now;
    // A ret the plugin does not know reaches the host as -1 with an empty text, and so does an
    // error from the peer in the next row.
    QTest::newRow("-16001 unknown ret") << open << answer("Busy") << immediate << -1 << "" << 3 << -1 << "" << noLog
                                        << now;
    QTest::newRow("-16001 error") << open << kError << immediate << -1 << "" << 3 << -1 << "" << noLog << now;
}

void TestConferenceIntents::createConference()
{
    QFETCH(QString, now);
    QVERIFY(m_host.plugin()->setProperty("clock", QDateTime::fromString(now, Qt::ISODate)));
    runRow("CREATE_CONFERENCE", "Create Conference");
}

void TestConferenceIntents::joinConference_data()
{
    addColumns();
    const QList<QStringList> id {{"id", "800123"}};
    const QStringList sent {R"(Join Conference|{"conferenceId":"800123","password":""})"};
    const QStringList noLog;
    const QStringList missingId {"Join Conference must contain slot: ", "id"};

    QTest::newRow("OK, no password") << id << answer("OK") << sent << 0 << "好的，您已成功加入会议。" << 3 << -1 << ""
                                     << noLog;
    // For the password normValue is preferred to value, so "123" is sent and not the spoken 一二三.
    // Without the slot the password is sent as an empty string.
    QTest::newRow("normValue password wins")
        << QList<QStringList> {{"id", "800123"}, {"password", "一二三", "123"}} << answer("OK")
        << QStringList {R"(Join Conference|{"conferenceId":"800123","password":"123"})"} << 0
        << "好的，您已成功加入会议。" << 3 << -1 << "" << noLog;
    // The id follows the opposite rule: its normValue "800" is ignored and the value is sent as
    // spoken.
    QTest::newRow("id from value only") << QList<QStringList> {{"id", "八零零", "800"}} << answer("OK")
                                        << QStringList {R"(Join Conference|{"conferenceId":"八零零","password":""})"}
                                        << 0 << "好的，您已成功加入会议。" << 3 << -1 << "" << noLog;
    // An id that is present but empty is still sent and the peer decides. Only a missing value
    // stops the request, as the next row shows.
    QTest::newRow("empty id is sent") << QList<QStringList> {{"id", ""}} << answer("Not Found")
                                      << QStringList {R"(Join Conference|{"conferenceId":"","password":""})"} << -16007
                                      << kNoConference << 3 << -1 << "" << noLog;
    // The null string makes contactResult() leave out the value member. The normValue does not
    // stand in for it, so nothing is sent and the reply is -102.
    QTest::newRow("normValue only: -102") << QList<QStringList> {{"id", QString(), "800123"}} << answer("OK")
                                          << QStringList() << -102 << kFailed << 3 << -1 << "" << missingId;
    QTest::newRow("no id: -102") << QList<QStringList> {{"password", "123"}} << answer("OK") << QStringList() << -102
                                 << kFailed << 3 << -1 << "" << missingId;
    QTest::newRow("Conference Not Start")
        << id << answer("Conference Not Start") << sent << -16005 << "会议还未开始。" << 3 << -1 << "" << noLog;
    QTest::newRow("Not Found") << id << answer("Not Found") << sent << -16007 << kNoConference << 3 << -1 << ""
                               << noLog;
    // Joining by id has no special handling for an overlap: the list is ignored and the reply is
    // the one for an unknown ret. Joining one's own conference shows a card instead.
    QTest::newRow("Time Overlap: as made")
        << id << answer("Time Overlap", list({kConference1})) << sent << -1 << "" << 3 << -1 << "" << noLog;
    QTest::newRow("In Other Conference") << id << answer("In Other Conference") << QStringList {sent.first(), kOpenList}
                                         << -16013 << kInConference << 3 << -1 << "" << noLog;
    QTest::newRow("Invalid Passcode") << id << answer("Invalid Passcode") << sent << -16014 << "请输入密码:" << 3 << -1
                                      << "" << noLog;
    QTest::newRow("User Not Login") << id << answer("User Not Login") << sent << -16017 << kOpenedContacts << 3 << -1
                                    << "" << noLog;
    QTest::newRow("silence") << id << kSilent << sent << -16020 << kTimeout << 3 << -1 << "" << noLog;
    QTest::newRow("Participant Out Limit")
        << id << answer("Participant Out Limit") << sent << -16021 << "会议人数已满。" << 3 << -1 << "" << noLog;
    QTest::newRow("unknown ret") << id << answer("Busy") << sent << -1 << "" << 3 << -1 << "" << noLog;
    // The script names another action in "as" than the one that was sent. The expected reply is
    // the same as in the plain "Not Found" row.
    QTest::newRow("Join My Conference answers Not Found")
        << id << QJsonObject {{"as", "Join My Conference"}, {"answer", R"({"ret":"Not Found"})"}} << sent << -16007
        << kNoConference << 3 << -1 << "" << noLog;
}

void TestConferenceIntents::joinConference()
{
    // The intent goes into the request unchanged, so its spelling has to stay the one the plugin
    // accepts.
    runRow("ENETR_ID_CONFERENCE", "Join Conference");
}

void TestConferenceIntents::joinMyConference_data()
{
    addColumns();
    const QList<QStringList> none;
    // This request has no payload, so nothing follows the bar.
    const QStringList sent {"Join My Conference|"};
    const QStringList noLog;
    const QString overlap = QStringLiteral("以下是您要参与的视频会议:");

    QTest::newRow("OK") << none << answer("OK") << sent << 0 << "好的，您已成功加入会议。" << 3 << -1 << "" << noLog;
    // Joining by id has its own code, -16005, for this answer. Here it falls through to -1 with an
    // empty text, as does "Participant Out Limit" below.
    QTest::newRow("Conference Not Start: as made")
        << none << answer("Conference Not Start") << sent << -1 << "" << 3 << -1 << "" << noLog;
    QTest::newRow("Not Found") << none << answer("Not Found") << sent << -16007 << kNoConference << 3 << -1 << ""
                               << noLog;
    // The card is asked for even when the list holds a single meeting, with the same kind 5 as for
    // two.
    QTest::newRow("Time Overlap, one") << none << answer("Time Overlap", list({kConference1})) << sent << -16008
                                       << overlap << 11 << 5 << listed({kConference1Read}) << noLog;
    QTest::newRow("Time Overlap, two") << none << answer("Time Overlap", list({kConference1, kConference2})) << sent
                                       << -16008 << overlap << 11 << 5 << listed({kConference1Read, kConference2Read})
                                       << noLog;
    QTest::newRow("In Other Conference") << none << answer("In Other Conference")
                                         << QStringList {sent.first(), kOpenList} << -16013 << kInConference << 3 << -1
                                         << "" << noLog;
    QTest::newRow("Invalid Passcode") << none << answer("Invalid Passcode") << sent << -16014 << "请输入密码:" << 3
                                      << -1 << "" << noLog;
    QTest::newRow("User Not Login") << none << answer("User Not Login") << sent << -16017 << kOpenedContacts << 3 << -1
                                    << "" << noLog;
    QTest::newRow("silence") << none << kSilent << sent << -16020 << kTimeout << 3 << -1 << "" << noLog;
    QTest::newRow("Participant Out Limit: as made")
        << none << answer("Participant Out Limit") << sent << -1 << "" << 3 << -1 << "" << noLog;
    QTest::newRow("error") << none << kError << sent << -1 << "" << 3 << -1 << "" << noLog;
}

void TestConferenceIntents::joinMyConference()
{
    runRow("ENTER_MY_CONFERENCE", "Join My Conference");
}

void TestConferenceIntents::inviteConference_data()
{
    addColumns();
    const QList<QStringList> two {{"name", "王五"}, {"name", "赵六"}};
    const QString sentPrefix = QStringLiteral("Invite Members|");
    const QStringList sent {sentPrefix + "{" + members({"王五", "赵六"}) + "}"};
    const QStringList noLog;
    const QStringList missingName {"Invite Conference must contain slot: ", "name"};
    const QString okRead = QStringLiteral("王五(五哥)/u5/acc-u5");

    // "Return" with each person found counts as plain success. The second 王五 is dropped before
    // sending, so the call equals the one for two names.
    QTest::newRow("Return all OK; a repeat sent once")
        << QList<QStringList> {{"name", "王五"}, {"name", "王五"}, {"name", "赵六"}}
        << answer("Return", users("users", {ok("王五", "五哥", "u5"), ok("赵六", "", "u6")})) << sent << 0
        << "好的，已为您发出邀请。" << 3 << -1 << "" << noLog;
    // Only the unusable name is left out; the remaining one is enough for the request to go ahead.
    QTest::newRow("empty normValue adds nothing")
        << QList<QStringList> {{"name", "钱七", ""}, {"name", "王五"}} << answer("OK")
        << QStringList {sentPrefix + "{" + members({"王五"}) + "}"} << 0 << "好的，已为您发出邀请。" << 3 << -1 << ""
        << noLog;
    // Unlike creating a conference, an invitation cannot do without a name: when none is usable
    // the plugin answers -102 and sends nothing.
    QTest::newRow("no usable name: -102") << QList<QStringList> {{"name", "钱七", ""}, {"name", ""}} << answer("OK")
                                          << QStringList() << -102 << kFailed << 3 << -1 << "" << missingName;
    QTest::newRow("no name slot: -102") << QList<QStringList>() << answer("OK") << QStringList() << -102 << kFailed << 3
                                        << -1 << "" << missingName;
    QTest::newRow("Not Found") << two << answer("Not Found") << sent << -16002 << "抱歉，没有找到该联系人。" << 3 << -1
                               << "" << noLog;
    // A user list in which nobody was found gives the same reply as a ret of "Not Found".
    QTest::newRow("Return, none found") << two << answer("Return", users("users", {notFound("王五"), notFound("赵六")}))
                                        << sent << -16002 << "抱歉，没有找到该联系人。" << 3 << -1 << "" << noLog;
    // An ambiguous name decides the reply here too, but with kind 3 and the invitation record
    // instead of the conference one.
    QTest::newRow("-16003 X and Y missing")
        << QList<QStringList> {{"name", "张三"}, {"name", "赵六"}, {"name", "钱七"}}
        << answer("Return", users("users", {kDuplicate, notFound("赵六"), notFound("钱七")}))
        << QStringList {sentPrefix + "{" + members({"张三", "赵六", "钱七"}) + "}"} << -16003
        << "未找到赵六、钱七，您需要邀请以下哪位好友:" << 11 << 3 << invited(kDuplicateRead, "", "赵六,钱七") << noLog;
    QTest::newRow("-16003 none missing") << QList<QStringList> {{"name", "张三"}, {"name", "王五"}}
                                         << answer("Return", users("users", {kDuplicate, ok("王五", "五哥", "u5")}))
                                         << QStringList {sentPrefix + "{" + members({"张三", "王五"}) + "}"} << -16003
                                         << "您需要邀请以下哪位好友:" << 11 << 3 << invited(kDuplicateRead, okRead, "")
                                         << noLog;
    QTest::newRow("-16004 remark name, else name; %2 in a name")
        << QList<QStringList> {{"name", "王五"}, {"name", "孙八"}, {"name", "赵六"}}
        << answer("Return", users("users", {ok("王五", "五哥%2", "u5"), ok("孙八", "", "u8"), notFound("赵六")}))
        << QStringList {sentPrefix + "{" + members({"王五", "孙八", "赵六"}) + "}"} << -16004
        << "好的，已为您发起和五哥%2、孙八的视频会议，未找到赵六。" << 3 << -1 << "" << noLog;
    // With places left the card lets the user choose again. Those who did not join are sorted by
    // status: 王五 goes to the found, 赵六 to the missing, and the number 2 is used in both the text
    // and the record.
    QTest::newRow("limit, 2 free") << two
                                   << answer("Exceed Members Limit",
                                             users("not_join_list", {ok("王五", "五哥", "u5"), notFound("赵六")})
                                                 + R"(,"can_invite_num":2)")
                                   << sent << -16006 << "抱歉，您还可以邀请[k1]2位成员。" << 11 << 4
                                   << invited("", okRead, "赵六", 2) << noLog;
    // With no place left there is nothing to choose, so only the text is returned although the
    // answer has a list.
    QTest::newRow("limit, 0 free") << two
                                   << answer("Exceed Members Limit",
                                             users("not_join_list", {notFound("赵六")}) + R"(,"can_invite_num":0)")
                                   << sent << -16006 << "抱歉，会议人数已达上限。" << 3 << -1 << "" << noLog;
    // An answer without can_invite_num is treated like zero free places.
    QTest::newRow("limit, none said") << two << answer("Exceed Members Limit") << sent << -16006
                                      << "抱歉，会议人数已达上限。" << 3 << -1 << "" << noLog;
    QTest::newRow("Conference Not Start") << two << answer("Conference Not Start") << sent << -16005
                                          << "抱歉，您没有正在开始的视频会议。" << 3 << -1 << "" << noLog;
    // No conference list is opened here, unlike the create and join rows: one call is expected and
    // the reply is -1.
    QTest::newRow("In Other Conference: as made")
        << two << answer("In Other Conference") << sent << -1 << "" << 3 << -1 << "" << noLog;
    QTest::newRow("Too Frequently: as made")
        << two << answer("Conference Create Too Frequently") << sent << -1 << "" << 3 << -1 << "" << noLog;
    QTest::newRow("User Not Login") << two << answer("User Not Login") << sent << -16017 << kOpenedContacts << 3 << -1
                                    << "" << noLog;
    QTest::newRow("silence") << two << kSilent << sent << -16020 << kTimeout << 3 << -1 << "" << noLog;
    // The answer is the bare text OK, not an object with a ret. It must not be taken for success.
    QTest::newRow("not JSON") << two << QJsonObject {{"answer", "OK"}} << sent << -1 << "" << 3 << -1 << "" << noLog;
}

void TestConferenceIntents::inviteConference()
{
    runRow("INVITE_CONFERENCE", "Invite Members");
}

void TestConferenceIntents::queryConference_data()
{
    addColumns();
    const QString search = QStringLiteral("Search Conference|");
    // The range of a whole day: from 00:00 on 6 May to 00:00 on 7 May at UTC+8, 86400000 ms apart.
    const QStringList today {search + R"({"endTime":1715011200000,"startTime":1714924800000})"};
    const QList<QStringList> none;
    const QStringList noLog;
    const QString found = QStringLiteral("以下是您查询的视频会议:");
    const QList<QStringList> yesterday {{"datetime", "昨天", slotTime("2024-05-05")}};

    // A query without a date is no error. The missing slot is logged and today is searched.
    QTest::newRow("no datetime: today; one record")
        << none << answer("OK", list({kConference1})) << today << 0 << found << 11 << 6 << listed({kConference1Read})
        << QStringList {"Query Conference must contain slot: ", "datetime"};
    // The slot has only a spoken value and no normValue to read a date from, so today is used
    // although the value speaks of tomorrow.
    QTest::newRow("not JSON: today; several")
        << QList<QStringList> {{"datetime", "明天下午"}} << answer("OK", list({kConference1, kConference2})) << today
        << 0 << found << 11 << 6 << listed({kConference1Read, kConference2Read}) << noLog;
    // A date alone covers its whole day, 8 May 00:00 to 9 May 00:00. An empty list counts as
    // nothing found, even though ret is OK.
    QTest::newRow("a later date: that whole day")
        << QList<QStringList> {{"datetime", "后天", slotTime("2024-05-08")}} << answer("OK", R"("list":[])")
        << QStringList {search + R"({"endTime":1715184000000,"startTime":1715097600000})"} << -16007 << kNoConference
        << 3 << -1 << "" << noLog;
    // With a time the range starts there, at 08:00, and still ends at midnight. A start earlier
    // than the clock's 14:20 is allowed as long as it is today.
    QTest::newRow("earlier today: from that moment")
        << QList<QStringList> {{"datetime", "今天八点", slotTime("2024-05-06T08:00:00")}} << answer("Not Found")
        << QStringList {search + R"({"endTime":1715011200000,"startTime":1714953600000})"} << -16007 << kNoConference
        << 3 << -1 << "" << noLog;
    // The peer would offer a conference, so the reply "none found" can only come from the plugin's
    // own check of the date.
    QTest::newRow("yesterday: nothing sent")
        << yesterday << answer("OK", list({kConference1})) << QStringList() << -16007 << kNoConference << 3 << -1 << ""
        << QStringList {"Invalid query time . queryStartTime:"};
    // An unreadable date ends the query without a request. Creating a conference treats the same
    // input differently and books without a time.
    QTest::newRow("unreadable date: nothing sent")
        << QList<QStringList> {{"datetime", "十三月", slotTime("2024-13-01")}} << answer("OK", list({kConference1}))
        << QStringList() << -16007 << kNoConference << 3 << -1 << "" << noLog;
    // A missing list is handled like an empty one: -16007 and no card.
    QTest::newRow("OK without list") << none << answer("OK") << today << -16007 << kNoConference << 3 << -1 << ""
                                     << noLog;
    QTest::newRow("User Not Login") << none << answer("User Not Login") << today << -16017 << kOpenedContacts << 3 << -1
                                    << "" << noLog;
    QTest::newRow("silence") << none << kSilent << today << -16020 << kTimeout << 3 << -1 << "" << noLog;
    QTest::newRow("unknown ret") << none << answer("Busy") << today << -1 << "" << 3 << -1 << "" << noLog;
}

void TestConferenceIntents::queryConference()
{
    runRow("QUERY_CONFERENCE", "Search Conference");
}

QTEST_MAIN(TestConferenceIntents)
#include "tst_conferenceintents.moc"
