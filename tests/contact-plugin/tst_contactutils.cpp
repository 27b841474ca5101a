// The contact plugin's routines: the analysis of every answer of the
// contacts application with the records it fills, the actions' parameters,
// times from the cloud's time slot on a fixed clock and zone, the dialogue
// rules and the wait times against the machine's "parlix" processes.
#include <QJsonDocument>
#include <QTest>
#include <QTextCodec>

#include <cstdlib>
#include <ctime>

#include "configmanager.h"
#include "contactspeer.h"
#include "contactutils.h"
#include "recorddescription.h"

using namespace RecordDescription;

namespace {

// Mixes the forms a field may arrive in. The first conference has its start time and status as
// strings, the second has a numeric start time, a fractional duration and a numeric status, and
// the third has numbers too large for an integer.
const QString kConferences = QStringLiteral(
    R"([{"confId":"c1","conferenceDialNumber":"800","title":"周会","startTime":"1714978800000","duration":3600000,)"
    R"("participantLimit":25,"status":"1","isPayingUser":true,"participants":[{"name":"张三","userId":"u1","account":"a1"}]},)"
    R"({"confId":"c2","title":"评审","startTime":1714984200000,"duration":1.5,"status":2},)"
    R"({"confId":"c3","title":"大","duration":1e300,"participantLimit":-1e19}])");
// What has to come out of the list above. A start time is read from a string or a number, but the
// numeric status 2 reads as 0 where the string "1" reads as 1. The duration 1.5, the duration
// 1e300 and the limit -1e19 become 0 instead of being rounded or cut, and missing fields read as 0
// or empty.
const QString kConferencesRead = QStringLiteral(
    "周会/c1/800 start 1714978800000 dur 3600000 limit 25 status 1 paying 1 [张三()/u1/a1] | "
    "评审/c2/ start 1714984200000 dur 0 limit 0 status 0 paying 0 [] | "
    "大/c3/ start 0 dur 0 limit 0 status 0 paying 0 []");

const QString kOk = QStringLiteral(R"({"status":"OK","name":"王五","remarkName":"五哥","userId":"u5","account":"a5"})");
// One entry stands for one requested name with several candidates, so it stays a group when it is
// read.
const QString kDuplicate = QStringLiteral(
    R"({"status":"Duplicate","name":"张三","duplicate_list":[{"name":"张三","userId":"u1","account":"a1"},)"
    R"({"name":"张三丰","userId":"u2","account":"a2"}]})");
const QString kNotFound = QStringLiteral(R"({"status":"Not Found","name":"赵六"})");
// A status the analysis does not know. Such a member lands in none of the three lists and does not
// change the code.
const QString kOther = QStringLiteral(R"({"status":"Busy","name":"钱七"})");
// The parentheses hold the requested name, repeated for each candidate, so the second person
// appears under the name that was asked for. For a found member, as in the next constant, they
// hold the remark name.
const QString kDuplicateRead = QStringLiteral("张三{张三(张三)/u1/a1,张三丰(张三)/u2/a2}");
const QString kOkRead = QStringLiteral("王五(五哥)/u5/a5");

// The further members come without a leading comma, since it is added here and only when there are
// any. The ret text goes in unescaped, so it must not contain quotes or backslashes.
QString answer(const QString &ret, const QString &more = QString())
{
    return QStringLiteral(R"({"ret":"%1"%2})").arg(ret, more.isEmpty() ? QString() : ',' + more);
}

QString users(const QString &key, const QStringList &members)
{
    return QStringLiteral("\"%1\":[%2]").arg(key, members.join(','));
}

QString list()
{
    return R"("list":)" + kConferences;
}

// Has to give the same layout as the description of the invitation record, as the two are compared
// as text. The number goes in by a second arg call, after the names, so a name must not contain a
// placeholder of its own.
QString membersRead(const QString &dup, const QString &ok, const QString &missing, int free = 0)
{
    return QStringLiteral("dup %1; ok %2; missing %3; free %4").arg(dup, ok, missing).arg(free);
}

// How long a row waits for processes named parlix of other test runs to go.
const int kMachineWait = 30000;

// Setting the variable alone is not enough: the C library may keep the zone it read earlier until
// tzset() makes it look again.
void setZone(const char *zone)
{
    qputenv("TZ", zone);
    tzset();
}

// The text carries no offset, so it is read in the zone in force at the time of the call. Clocks
// built on it call it late, and the zone therefore has to be set before the clock is asked.
QDateTime at(const QString &localTime)
{
    return QDateTime::fromString(localTime, Qt::ISODate);
}

} // namespace

class TestContactUtils : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void plainAnalysis_data();
    void plainAnalysis();
    void inviteAnalysis_data();
    void inviteAnalysis();
    void createAnalysis_data();
    void createAnalysis();
    void joinAnalysis_data();
    void joinAnalysis();
    void queryAnalysis_data();
    void queryAnalysis();
    void updateAnalysis_data();
    void updateAnalysis();
    void parameters_data();
    void parameters();
    void scheduleTime_data();
    void scheduleTime();
    void bookingOnADaylightSavingDay();
    void queryDay_data();
    void queryDay();
    void dialogueEnds_data();
    void dialogueEnds();
    void voiceAnswer();
    void waitTime_data();
    void waitTime();
};

// With a Latin-1 local codec, a name that passes through the local 8-bit encoding loses its
// Chinese characters and the comparison fails, whatever locale the machine itself has.
void TestContactUtils::initTestCase()
{
    // What the C locale makes of the local 8-bit encoding: no Chinese in it.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    // POSIX zones count westwards, so this one is eight hours ahead of UTC. Midnight of 2024-05-06
    // is then 1714924800000, from which the other times of that day follow: 15:00 adds 54000000
    // and gives 1714978800000.
    setZone("CST-8");
}

// Qt Test runs this after each data row, failed ones included, so neither a fixed clock nor the
// zone of the daylight saving test reaches the next one.
void TestContactUtils::cleanup()
{
    ContactUtils::setClock({});
    setZone("CST-8");
}

// Matching is exact, case included, and anything unknown falls to -16001. The codes belong to this
// analysis alone: "Not Found" is -16011 here, -16002 for an invitation and -16007 for joining,
// querying or updating.
void TestContactUtils::plainAnalysis_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("code");
    QTest::newRow("OK") << answer("OK") << 0;
    QTest::newRow("Success") << answer("Success") << 0;
    QTest::newRow("ok") << answer("ok") << -16001;
    QTest::newRow("success") << answer("success") << -16001;
    QTest::newRow("No Conference") << answer("No Conference") << -16005;
    QTest::newRow("Not Found") << answer("Not Found") << -16011;
    QTest::newRow("Is Your Friend") << answer("Is Your Friend") << -16009;
    QTest::newRow("Exceed Friend Limit") << answer("Exceed Friend Limit") << -16010;
    QTest::newRow("False") << answer("False") << -16016;
    QTest::newRow("True") << answer("True") << -16015;
    QTest::newRow("User Not Login") << answer("User Not Login") << -16017;
    QTest::newRow("Is Yourself") << answer("Is Yourself") << -16018;
    QTest::newRow("another analysis's ret") << answer("Conference Not Start") << -16001;
    QTest::newRow("no ret") << QString("{}") << -16001;
    QTest::newRow("ret not a string") << QString(R"({"ret":0})") << -16001;
    QTest::newRow("not JSON") << QString("OK") << -16001;
}

void TestContactUtils::plainAnalysis()
{
    QFETCH(QString, answer);
    QFETCH(int, code);
    QCOMPARE(ContactUtils::analyzeReturnContext(answer), code);
}

// Only "Return" and "Exceed Members Limit" rewrite the record; even an "OK" that lists users
// leaves it as passed in. "Success", which the plain analysis accepts, is an unknown answer here.
void TestContactUtils::inviteAnalysis_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("detail"); // empty: as passed in

    QTest::newRow("OK") << answer("OK", users("users", {kOk})) << 0 << "";
    QTest::newRow("Success") << answer("Success") << -16001 << "";
    QTest::newRow("Not Found") << answer("Not Found", users("users", {kNotFound})) << -16002 << "";
    QTest::newRow("Conference Not Start") << answer("Conference Not Start") << -16005 << "";
    QTest::newRow("Exceed Members Limit")
        << answer("Exceed Members Limit", users("not_join_list", {kOk, kNotFound}) + R"(,"can_invite_num":3)")
        << -16006 << membersRead("", kOkRead, "赵六", 3);
    // A missing number reads as 0 and replaces the stale one, so the caller never sees a count
    // from an earlier answer.
    QTest::newRow("Exceed Members Limit, no number")
        << answer("Exceed Members Limit", users("not_join_list", {kDuplicate})) << -16006
        << membersRead(kDuplicateRead, "", "");
    // The order of precedence: a duplicate gives -16003 even when others are missing. Without one,
    // found and missing together give -16004, missing alone gives -16002, and otherwise the code
    // is 0.
    QTest::newRow("Return: duplicate wins over not found")
        << answer("Return", users("users", {kOk, kDuplicate, kNotFound, kOther})) << -16003
        << membersRead(kDuplicateRead, kOkRead, "赵六");
    QTest::newRow("Return: all found") << answer("Return", users("users", {kOk, kOther})) << 0
                                       << membersRead("", kOkRead, "");
    QTest::newRow("Return: some found") << answer("Return", users("users", {kNotFound, kOk})) << -16004
                                        << membersRead("", kOkRead, "赵六");
    QTest::newRow("Return: none found") << answer("Return", users("users", {kNotFound})) << -16002
                                        << membersRead("", "", "赵六");
    // With no users there is nobody missing, so the code is 0, but the record is still rewritten
    // and ends up empty rather than stale.
    QTest::newRow("Return: no users") << answer("Return") << 0 << membersRead("", "", "");
    QTest::newRow("Conference Create Too Frequently") << answer("Conference Create Too Frequently") << -16019 << "";
    QTest::newRow("In Other Conference") << answer("In Other Conference") << -16013 << "";
    QTest::newRow("User Not Login") << answer("User Not Login") << -16017 << "";
    QTest::newRow("Time Overlap") << answer("Time Overlap", list()) << -16001 << "";
    QTest::newRow("not JSON") << QString(R"({"ret":"Return",)") << -16001 << "";
}

void TestContactUtils::inviteAnalysis()
{
    QFETCH(QString, answer);
    QFETCH(int, code);
    QFETCH(QString, detail);

    // Starts with old contents, so that a record left alone and a record that was cleared give
    // different descriptions.
    ContactInviteMemberDetail out = staleMembers();
    QCOMPARE(ContactUtils::analyzeResultContext(answer, {"王五", "张三"}, out), code);
    QCOMPARE(members(out), detail.isEmpty() ? members(staleMembers()) : detail);
}

// The conference list is read for a booking that succeeded, for an overlap and for "Return"; an
// immediate meeting that succeeded keeps the old list. The member lists follow the rules of the
// invitation analysis.
void TestContactUtils::createAnalysis_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("isSchedule");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("meetings"); // "stale": as passed in
    QTest::addColumn<QString>("members");  // empty: as passed in

    const QString stale = conferences({staleConference()});
    QTest::newRow("OK now, list ignored") << answer("OK", list()) << false << 0 << stale << "";
    QTest::newRow("OK booked") << answer("OK", list()) << true << 0 << kConferencesRead << "";
    QTest::newRow("Time Overlap") << answer("Time Overlap", list()) << false << -16008 << kConferencesRead << "";
    QTest::newRow("Return with duplicate and not found")
        << answer("Return", list() + ',' + users("users", {kDuplicate, kNotFound})) << true << -16003
        << kConferencesRead << membersRead(kDuplicateRead, "", "赵六");
    // A "Return" without a list empties the conferences, unlike the failures below, which leave
    // them stale.
    QTest::newRow("Return, all found") << answer("Return", users("users", {kOk})) << false << 0 << ""
                                       << membersRead("", kOkRead, "");
    QTest::newRow("Not Found") << answer("Not Found") << false << -16002 << stale << "";
    QTest::newRow("Conference Not Start") << answer("Conference Not Start") << false << -16005 << stale << "";
    QTest::newRow("Exceed Members Limit")
        << answer("Exceed Members Limit", users("not_join_list", {kNotFound}) + R"(,"can_invite_num":2)") << false
        << -16006 << stale << membersRead("", "", "赵六", 2);
    QTest::newRow("Conference Create Too Frequently") << answer("Conference Create Too Frequently") << false
                                                      << -16019 << stale << "";
    QTest::newRow("In Other Conference") << answer("In Other Conference") << false << -16013 << stale << "";
    QTest::newRow("User Not Login") << answer("User Not Login") << true << -16017 << stale << "";
    QTest::newRow("Success") << answer("Success") << false << -16001 << stale << "";
    QTest::newRow("ok") << answer("ok", list()) << true << -16001 << stale << "";
}

void TestContactUtils::createAnalysis()
{
    QFETCH(QString, answer);
    QFETCH(bool, isSchedule);
    QFETCH(int, code);
    QFETCH(QString, meetings);
    QFETCH(QString, members);

    ContactCreatedConferenceDetail out = staleCreated();
    QCOMPARE(ContactUtils::analyzeResultContext(answer, {"张三"}, isSchedule, 1714978800000, out), code);
    // The flag and the start time are taken over from the arguments whatever the answer says, so
    // they are checked for the failing rows as well.
    QCOMPARE(out.isSchedule, isSchedule);
    QCOMPARE(out.startTime, 1714978800000);
    QCOMPARE(conferences(out.meetingDetail), meetings);
    // The fetched column hides the function of the same name, hence the namespace. Its empty value
    // stands for a record that was not touched.
    QCOMPARE(RecordDescription::members(out.inviteDetail),
             members.isEmpty() ? RecordDescription::members(staleMembers()) : members);
}

// The list is read for an overlap alone, where it tells which conferences are in the way; an "OK"
// leaves the caller's list as it was even if it brings one.
void TestContactUtils::joinAnalysis_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("listRead");
    QTest::newRow("OK") << answer("OK", list()) << 0 << false;
    QTest::newRow("Conference Not Start") << answer("Conference Not Start") << -16005 << false;
    QTest::newRow("Not Found") << answer("Not Found") << -16007 << false;
    QTest::newRow("Invalid Passcode") << answer("Invalid Passcode") << -16014 << false;
    QTest::newRow("In Other Conference") << answer("In Other Conference") << -16013 << false;
    QTest::newRow("Time Overlap") << answer("Time Overlap", list()) << -16008 << true;
    QTest::newRow("User Not Login") << answer("User Not Login") << -16017 << false;
    QTest::newRow("Participant Out Limit") << answer("Participant Out Limit") << -16021 << false;
    QTest::newRow("Success") << answer("Success") << -16001 << false;
    // The words of a known answer do not count unless they are the ret of a JSON object.
    QTest::newRow("not JSON") << QString("Time Overlap") << -16001 << false;
}

void TestContactUtils::joinAnalysis()
{
    QFETCH(QString, answer);
    QFETCH(int, code);
    QFETCH(bool, listRead);
    QVector<ContactDetailMsg> out{staleConference()};
    QCOMPARE(ContactUtils::analyzeJoinReturnContext(answer, out), code);
    QCOMPARE(conferences(out), listRead ? kConferencesRead : conferences({staleConference()}));
}

// An "OK" without any conference is turned into -16007, the code of "Not Found", and the caller's
// old list stays. Callers therefore have to look at the code before they use the list.
void TestContactUtils::queryAnalysis_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("listRead");
    QTest::newRow("OK") << answer("OK", list()) << 0 << true;
    QTest::newRow("OK, empty list") << answer("OK", R"("list":[])") << -16007 << false;
    QTest::newRow("OK, no list") << answer("OK") << -16007 << false;
    QTest::newRow("Not Found") << answer("Not Found", list()) << -16007 << false;
    QTest::newRow("User Not Login") << answer("User Not Login") << -16017 << false;
    QTest::newRow("Success") << answer("Success", list()) << -16001 << false;
    QTest::newRow("Conference Not Start") << answer("Conference Not Start") << -16001 << false;
    QTest::newRow("not JSON") << QString("") << -16001 << false;
}

void TestContactUtils::queryAnalysis()
{
    QFETCH(QString, answer);
    QFETCH(int, code);
    QFETCH(bool, listRead);
    QVector<ContactDetailMsg> out{staleConference()};
    // The second argument is midnight of 2024-05-06 in the test's zone. It does not filter the
    // list: the third conference, whose start reads as 0, is still expected in the result.
    QCOMPARE(ContactUtils::analyzeQueryResultContext(answer, 1714924800000, out), code);
    QCOMPARE(conferences(out), listRead ? kConferencesRead : conferences({staleConference()}));
}

void TestContactUtils::updateAnalysis_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("listRead");
    QTest::newRow("OK") << answer("OK", list()) << 0 << true;
    QTest::newRow("Not Found") << answer("Not Found") << -16007 << false;
    QTest::newRow("User Not Login") << answer("User Not Login") << -16017 << false;
    QTest::newRow("Update Failed") << answer("Update Failed") << -16001 << false;
    QTest::newRow("Success") << answer("Success") << -16001 << false;
    QTest::newRow("not JSON") << QString("[") << -16001 << false;
}

void TestContactUtils::updateAnalysis()
{
    QFETCH(QString, answer);
    QFETCH(int, code);
    QFETCH(bool, listRead);
    ContactCreatedConferenceDetail out = staleCreated();
    QCOMPARE(ContactUtils::analyzeUpdateReturnContext(answer, out), code);
    QCOMPARE(conferences(out.meetingDetail), listRead ? kConferencesRead : conferences({staleConference()}));
    // An update fills the conferences only, so the invitation half of the same record has to stay
    // as it was, also when the update succeeds.
    QCOMPARE(RecordDescription::members(out.inviteDetail), RecordDescription::members(staleMembers()));
}

// The routines run while the rows are built, and the test body only compares texts. The order of
// the keys and the absence of spaces therefore matter.
void TestContactUtils::parameters_data()
{
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("expected");
    QTest::newRow("add friends") << ContactUtils::addbuddyParamInit("张三") << R"({"userId":"张三"})";
    QTest::newRow("add friends, quotes") << ContactUtils::addbuddyParamInit(R"(a"b)") << R"({"userId":"a\"b"})";
    QTest::newRow("delete") << ContactUtils::deleteParamInit("c1") << R"({"conferenceId":"c1"})";
    QTest::newRow("join") << ContactUtils::joinParamInit("800", "1234") << R"({"conferenceId":"800","password":"1234"})";
    QTest::newRow("join, empty pass code") << ContactUtils::joinParamInit("800", "")
                                           << R"({"conferenceId":"800","password":""})";
    // Empty names are dropped and so is a repeated one, but the comparison respects case: of A,
    // empty, A and a, the names A and a remain.
    QTest::newRow("invite A, empty, A, a") << ContactUtils::inviteParamInit({"A", "", "A", "a"})
                                           << R"({"members":[{"name":"A","userId":""},{"name":"a","userId":""}]})";
    // When no name is left the members key disappears altogether, instead of holding an empty
    // array.
    QTest::newRow("invite none") << ContactUtils::inviteParamInit({}) << "{}";
    QTest::newRow("invite empty names") << ContactUtils::inviteParamInit({"", ""}) << "{}";
    QTest::newRow("names A, B") << ContactUtils::vectorToString({"A", "B"}) << "A、B";
    // Unlike the invitation parameter, this joins the names as they come, so an empty one leaves
    // its separator behind.
    QTest::newRow("names A, empty") << ContactUtils::vectorToString({"A", ""}) << "A、";
    QTest::newRow("no names") << ContactUtils::vectorToString({}) << "";
}

void TestContactUtils::parameters()
{
    QFETCH(QString, built);
    QFETCH(QString, expected);
    QCOMPARE(built, expected);
}

// A slot with a date alone gets an hour assigned: the next full hour for today, 09:00 for a later
// day. A slot with a time is taken as it stands, and a slot that cannot be read means now, unless
// a booking was already asked for.
void TestContactUtils::scheduleTime_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("isScheduleIn");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("isSchedule");
    QTest::addColumn<qint64>("start"); // 0: untouched

    const QString today = R"({"suggestDatetime":"2024-05-06"})";
    QTest::newRow("today at 14:20") << "2024-05-06T14:20:00" << today << false << true << true << qint64(1714978800000);
    // The next full hour may fall on the next day: 23:40 becomes midnight of 2024-05-07.
    QTest::newRow("today at 23:40") << "2024-05-06T23:40:00" << today << false << true << true << qint64(1715011200000);
    QTest::newRow("tomorrow") << "2024-05-06T14:20:00" << R"({"suggestDatetime":"2024-05-07"})" << false << true
                              << true << qint64(1715043600000);
    QTest::newRow("a minute past") << "2024-05-06T14:20:00" << R"({"suggestDatetime":"2024-05-06T14:19:00"})"
                                   << false << false << false << qint64(1714976340000);
    // The start has to lie after the clock, so an equal time is refused too. The refused time is
    // still written to the output, so a caller must go by the result and not by a start that is
    // set.
    QTest::newRow("now exactly") << "2024-05-06T14:19:00" << R"({"suggestDatetime":"2024-05-06T14:19:00"})" << false
                                 << false << false << qint64(1714976340000);
    QTest::newRow("later today") << "2024-05-06T14:20:00" << R"({"suggestDatetime":"2024-05-06T16:30:00"})" << false
                                 << true << true << qint64(1714984200000);
    QTest::newRow("no slot, meeting now") << "2024-05-06T14:20:00" << "" << false << true << false << qint64(0);
    // The flag passed in decides here: with it set, a missing slot still yields a start, 15:00 for
    // a clock at 14:20. With it clear, the row above leaves the start alone.
    QTest::newRow("no slot, booked") << "2024-05-06T14:20:00" << "" << true << true << true << qint64(1714978800000);
    QTest::newRow("not JSON") << "2024-05-06T14:20:00" << "2024-05-07" << false << true << false << qint64(0);
    QTest::newRow("no suggestDatetime") << "2024-05-06T14:20:00" << R"({"datetime":"2024-05-07"})" << false << true
                                        << false << qint64(0);
    QTest::newRow("month 13") << "2024-05-06T14:20:00" << R"({"suggestDatetime":"2024-13-07"})" << false << true
                              << false << qint64(0);
}

void TestContactUtils::scheduleTime()
{
    QFETCH(QString, now);
    QFETCH(QString, slot);
    QFETCH(bool, isScheduleIn);
    QFETCH(bool, result);
    QFETCH(bool, isSchedule);
    QFETCH(qint64, start);

    ContactUtils::setClock([now] { return at(now); });
    // In and out at once: it enters as the caller's wish to book and leaves as the decision.
    bool flag = isScheduleIn;
    qint64 msecs = 0;
    QCOMPARE(ContactUtils::scheduleTimeMsecsInit(slot, flag, msecs), result);
    QCOMPARE(flag, isSchedule);
    QCOMPARE(msecs, start);
}

// The clock says 09:00 also where the day began an hour short.
void TestContactUtils::bookingOnADaylightSavingDay()
{
    // One hour ahead of UTC, with summer time from the last Sunday of March, which in 2024 is the
    // 31st. The hour from 02:00 to 03:00 is skipped, so 09:00 comes only eight hours after
    // midnight; adding nine hours to midnight would give 08:00 UTC, which is 10:00 on the clock.
    setZone("CET-1CEST,M3.5.0,M10.5.0/3");
    ContactUtils::setClock([] { return at("2024-03-30T12:00:00"); });
    bool flag = false;
    qint64 msecs = 0;
    QVERIFY(ContactUtils::scheduleTimeMsecsInit(R"({"suggestDatetime":"2024-03-31"})", flag, msecs));
    QVERIFY(flag);
    QCOMPARE(msecs, 1711868400000); // 07:00 UTC
}

// The range runs from the given time, or from midnight when there is none, to the next midnight.
// Times already past are accepted as long as they lie today; an earlier day is refused. A slot
// that cannot be read means today.
void TestContactUtils::queryDay_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("parameter"); // null: refused
    // Filled only when the slot names a time of day, and then even for a refused day; a date alone
    // leaves it at 0.
    QTest::addColumn<qint64>("start");

    QTest::newRow("yesterday") << R"({"suggestDatetime":"2024-05-05"})" << QString() << qint64(0);
    QTest::newRow("yesterday evening") << R"({"suggestDatetime":"2024-05-05T20:00:00"})" << QString()
                                       << qint64(1714910400000);
    QTest::newRow("today") << R"({"suggestDatetime":"2024-05-06"})"
                           << R"({"endTime":1715011200000,"startTime":1714924800000})" << qint64(0);
    QTest::newRow("later today") << R"({"suggestDatetime":"2024-05-06T18:00:00"})"
                                 << R"({"endTime":1715011200000,"startTime":1714989600000})" << qint64(1714989600000);
    QTest::newRow("earlier today") << R"({"suggestDatetime":"2024-05-06T08:00:00"})"
                                   << R"({"endTime":1715011200000,"startTime":1714953600000})" << qint64(1714953600000);
    QTest::newRow("tomorrow") << R"({"suggestDatetime":"2024-05-07"})"
                              << R"({"endTime":1715097600000,"startTime":1715011200000})" << qint64(0);
    QTest::newRow("not JSON: today") << "tomorrow" << R"({"endTime":1715011200000,"startTime":1714924800000})"
                                     << qint64(0);
    QTest::newRow("no suggestDatetime: today") << "{}" << R"({"endTime":1715011200000,"startTime":1714924800000})"
                                               << qint64(0);
}

void TestContactUtils::queryDay()
{
    QFETCH(QString, slot);
    QFETCH(QString, parameter);
    QFETCH(qint64, start);

    ContactUtils::setClock([] { return at("2024-05-06T14:20:00"); });
    qint64 msecs = 0;
    const QString built = ContactUtils::queryParamInit(slot, msecs);
    QCOMPARE(built, parameter);
    // Needed besides the comparison above, because QString treats a null and an empty string as
    // equal and a refusal is told by null.
    QCOMPARE(built.isNull(), parameter.isNull());
    QCOMPARE(msecs, start);
}

// The dialogue stays open for one case only, a JSON false inside the intent object. A string, a
// flag outside that object, a missing flag or broken JSON ends it, so damaged input cannot keep a
// dialogue open.
void TestContactUtils::dialogueEnds_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("ends");
    QTest::newRow("false") << R"({"intent":{"shouldEndSession":false,"service":"contact"}})" << false;
    QTest::newRow("true") << R"({"intent":{"shouldEndSession":true}})" << true;
    QTest::newRow("a string") << R"({"intent":{"shouldEndSession":"false"}})" << true;
    QTest::newRow("missing") << R"({"intent":{"service":"contact"}})" << true;
    QTest::newRow("empty intent") << R"({"intent":{}})" << true;
    QTest::newRow("intent not an object") << R"({"intent":[false]})" << true;
    QTest::newRow("no intent") << R"({"shouldEndSession":false})" << true;
    QTest::newRow("not JSON") << R"({"intent":{"shouldEndSession":false})" << true;
    QTest::newRow("empty") << "" << true;
}

void TestContactUtils::dialogueEnds()
{
    QFETCH(QString, result);
    QFETCH(bool, ends);
    QCOMPARE(ContactUtils::analyzeIsShouldEndSession(result), ends);
}

void TestContactUtils::voiceAnswer()
{
    QString text = "stale";
    QString tts = "stale";
    // The speech comes from the first entry that has both the type TTS and a string as its
    // content. The untyped entry, the TEXT entry and the one holding 7 are passed over, and the
    // later match is ignored.
    ContactUtils::getVoiceAnswerContext(
        R"({"intent":{"answer":{"text":"请说会议号"},"voice_answer":[{"content":"x"},{"type":"TEXT","content":"文本"},)"
        R"({"type":"TTS","content":7},{"type":"TTS","content":"请说出会议号"},{"type":"TTS","content":"后一个"}]}})",
        text, tts);
    QCOMPARE(text, QString("请说会议号"));
    QCOMPARE(tts, QString("请说出会议号"));

    text = tts = "stale";
    ContactUtils::getVoiceAnswerContext(R"({"intent":{"answer":{"text":"好"}}})", text, tts);
    QCOMPARE(text, QString("好"));
    // Without a voice answer the speech output is not cleared. A caller has to give it a sensible
    // value beforehand.
    QCOMPARE(tts, QString("stale"));
    text = "stale";
    // A text that is not a string stops the reading before the voice answer, so the speech stays
    // stale although a valid TTS entry is present.
    ContactUtils::getVoiceAnswerContext(R"({"intent":{"answer":{"text":1},"voice_answer":[{"type":"TTS","content":"c"}]}})",
                                        text, tts);
    QCOMPARE(text, QString("stale"));
    QCOMPARE(tts, QString("stale"));
}

// Exactly one process counts as running and selects TimeOut, which has to exceed 500 or gives way
// to 5000. None or two select MaxTimeOut, which gives way to 15000 when it is too small.
void TestContactUtils::waitTime_data()
{
    QTest::addColumn<int>("programs"); // processes named parlix
    QTest::addColumn<QString>("config");
    QTest::addColumn<int>("wait");

    QTest::newRow("running, no keys") << 1 << "{}" << 5000;
    QTest::newRow("running, TimeOut 500") << 1 << R"({"TimeOut":"500"})" << 5000;
    QTest::newRow("running, TimeOut 501") << 1 << R"({"TimeOut":"501"})" << 501;
    QTest::newRow("running, TimeOut 8000") << 1 << R"({"TimeOut":"8000","MaxTimeOut":"20000"})" << 8000;
    QTest::newRow("not running, no keys") << 0 << "{}" << 15000;
    QTest::newRow("two running, no keys") << 2 << "{}" << 15000;
    QTest::newRow("not running, MaxTimeOut 10000") << 0 << R"({"MaxTimeOut":"10000"})" << 10000;
    // 4000 is refused because it lies below the 5000 that stands in for the missing TimeOut, so
    // the two settings are not judged independently.
    QTest::newRow("not running, MaxTimeOut 4000") << 0 << R"({"MaxTimeOut":"4000"})" << 15000;
    // The limit is the configured TimeOut here, so 10000 is refused against 20000. The result is
    // the fixed 15000, although that is less than TimeOut itself.
    QTest::newRow("not running, TimeOut 20000, MaxTimeOut 10000")
        << 0 << R"({"TimeOut":"20000","MaxTimeOut":"10000"})" << 15000;
    QTest::newRow("two running, fixture keys") << 2 << R"({"TimeOut":"501","MaxTimeOut":"700"})" << 700;
}

void TestContactUtils::waitTime()
{
    QFETCH(int, programs);
    QFETCH(QString, config);
    QFETCH(int, wait);

    ConferencePrograms running;
    QVERIFY(running.start(programs));
    // A manager of the test's own, so a row's keys do not reach the shared instance.
    ConfigManager manager;
    QVERIFY(manager.fromJson(QJsonDocument::fromJson(R"({"Contact":)" + config.toUtf8() + '}').object()));
    // The check sees the whole machine, where other test runs start theirs:
    // a row counts when the machine showed the same before and after it.
    int computed = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Waits until the machine shows the state the row needs; with none or two started, that is
        // "not running". If it does not come about in time, the macro fails the row and leaves the
        // function.
        QTRY_COMPARE_WITH_TIMEOUT(ContactUtils::contactAppIsRunning(), programs == 1, kMachineWait);
        computed = ContactUtils::timeoutInit(manager);
        // When the state changed meanwhile, the value may belong to the other branch and is
        // computed again. After five attempts the last one is compared regardless.
        if (ContactUtils::contactAppIsRunning() == (programs == 1))
            break;
    }
    QCOMPARE(computed, wait);
}

QTEST_GUILESS_MAIN(TestContactUtils)
#include "tst_contactutils.moc"
