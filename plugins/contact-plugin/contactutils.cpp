/*
 * Translates between the cloud, the plugin and the contacts application. On the way out, spoken
 * names, ids and time slots become compact JSON parameters and a wait time is chosen; on the way
 * back, the word in the answer's "ret" becomes 0 or a ContactCode, and the lists beside it become
 * records. The analysis functions share a pattern: parse first, return ERR_CONTACT_FAILED with the
 * out-record untouched if that fails, then look the word up in the action's own table. The only
 * state is the replaceable clock behind now(), which the time routines use.
 */
#include "contactutils.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "configmanager.h"
#include "runningprogram.h"

namespace {

const char *const kContactProgram = "parlix";
const int kDefaultTimeOut = 5000;
// An exclusive bound: a configured 500 is ignored and 5000 stays, while 501 is taken.
const int kMinTimeOut = 500;
const int kNotRunningTimeOut = 15000;

// Guards clockFunction, which setClock may replace while another thread is in now().
std::mutex clockMutex;
std::function<QDateTime()> clockFunction;

using RetTable = std::initializer_list<std::pair<const char *, int>>;

// The code of "ret" in the table (compared with its case), else ERR_CONTACT_FAILED.
int codeOf(const QString &ret, RetTable table)
{
    for (const auto &entry : table) {
        if (ret == QLatin1String(entry.first))
            return entry.second;
    }
    // Also reached when "ret" is missing or not a string, since it then reads as empty text, which
    // matches no entry.
    return ERR_CONTACT_FAILED;
}

// The answer as a JSON object. D-Bus strings are UTF-8: the local 8-bit
// encoding may not hold the names in it.
bool parseAnswer(const QString &answer, QJsonObject &object, const char *warning)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << warning << int(error.error);
        return false;
    }
    // Valid JSON that is not an object, such as an array, gives an empty object here and still
    // returns true. The callers then find no "ret" and end in ERR_CONTACT_FAILED.
    object = document.object();
    return true;
}

QString retOf(const QJsonObject &object)
{
    return object.value(QStringLiteral("ret")).toString();
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A JSON integer, 0 for anything else (a fraction, or beyond what qint64 holds).
qint64 integerOf(const QJsonValue &value)
{
    // The default 0.5 marks a value that is not a number: it is not whole, so the floor test below
    // turns it into 0. The upper bound is excluded because 2^63 itself does not fit qint64, while
    // -2^63 does.
    const double number = value.toDouble(0.5);
    constexpr double bound = 9223372036854775808.0; // 2^63
    if (number != std::floor(number) || number < -bound || number >= bound)
        return 0;
    return qint64(number);
}

QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// Shared by inviting and creating, whose answers report members in the same form. The detail is
// replaced only for "Exceed Members Limit" and "Return"; any other word leaves it as the caller
// passed it.
int inviteCode(const QJsonObject &answer, ContactInviteMemberDetail &detail)
{
    const QString ret = retOf(answer);
    if (ret == QLatin1String("Exceed Members Limit")) {
        detail = ContactUtils::analyzeReturnUsers(answer.value(QStringLiteral("not_join_list")).toArray(), {});
        // Must follow the assignment above, which replaces the whole record and would reset the
        // number to 0.
        detail.canInviteNum = answer.value(QStringLiteral("can_invite_num")).toInt();
        return ERR_CONTACT_EXCEED_MEMBERS_LIMIT;
    }
    if (ret == QLatin1String("Return")) {
        detail = ContactUtils::analyzeReturnUsers(answer.value(QStringLiteral("users")).toArray(), {});
        // Duplicates come first, because the user has to choose before anything else matters.
        // Without them, one found and one unknown name give ERR_CONTACT_PART_NOT_FOUND, unknown
        // names alone give ERR_CONTACT_MEMBERS_NOT_FOUND, and a list with only found names gives
        // 0.
        if (!detail.duplicateUsers.isEmpty())
            return ERR_CONTACT_DUPLICATE_USERS;
        if (detail.notExistUsers.isEmpty())
            return 0;
        return detail.normalUsers.isEmpty() ? ERR_CONTACT_MEMBERS_NOT_FOUND : ERR_CONTACT_PART_NOT_FOUND;
    }
    return codeOf(ret, {{"OK", 0},
                        {"Not Found", ERR_CONTACT_MEMBERS_NOT_FOUND},
                        {"Conference Not Start", ERR_CONTACT_NO_CONFERENCE},
                        {"Conference Create Too Frequently", ERR_CONTACT_CREATE_TOO_FREQUENTLY},
                        {"In Other Conference", ERR_CONTACT_IN_OTHER_CONFERENCE},
                        {"User Not Login", ERR_CONTACT_NOT_LOGIN}});
}

QVector<ContactDetailMsg> listOf(const QJsonObject &answer)
{
    return ContactUtils::parseContactMsg(answer.value(QStringLiteral("list")).toArray());
}

QDateTime nextWholeHour(const QDateTime &now)
{
    // Cuts the minutes off, then adds an hour, so the result is always later than now: 14:25 and
    // 14:00 both give 15:00, and 23:10 gives midnight of the next day.
    return QDateTime(now.date(), QTime(now.time().hour(), 0)).addSecs(3600);
}

// "suggestDatetime" of the time slot, empty when there is none.
QString suggestedDateTime(const QString &timeSlot, QJsonParseError *error)
{
    // A parse failure also yields the empty string; only the error record tells it from a slot
    // without the key.
    return QJsonDocument::fromJson(timeSlot.toUtf8(), error)
        .object()
        .value(QStringLiteral("suggestDatetime"))
        .toString();
}

const char *const kDateFormat = "yyyy-MM-dd";
const char *const kDateTimeFormat = "yyyy-MM-ddThh:mm:ss";

} // namespace

bool ContactUtils::contactAppIsRunning()
{
    // Only exactly one instance counts, as the conference program is seen.
    return runningProgramCount(QString::fromLatin1(kContactProgram)) == 1;
}

int ContactUtils::timeoutInit()
{
    return timeoutInit(*ConfigManager::instance());
}

int ContactUtils::timeoutInit(IConfig &config)
{
    int timeOut = kDefaultTimeOut;
    // A value that is not a number converts to 0 and so fails the comparisons below, which keeps
    // the defaults.
    QString value;
    if (config.query(QStringLiteral("/Contact/TimeOut"), value) && value.toInt() > kMinTimeOut)
        timeOut = value.toInt();
    // Several running instances count as not running too. With TimeOut at 8000, a MaxTimeOut of
    // 20000 gives 20000, while one of 6000 is not above the normal wait and gives 15000.
    if (!contactAppIsRunning()) {
        // The application has to start first.
        if (config.query(QStringLiteral("/Contact/MaxTimeOut"), value) && value.toInt() > timeOut)
            timeOut = value.toInt();
        else
            timeOut = kNotRunningTimeOut;
    }
    return timeOut;
}

QString ContactUtils::addbuddyParamInit(const QString &account)
{
    return compact({{QStringLiteral("userId"), account}});
}

QString ContactUtils::deleteParamInit(const QString &conferenceId)
{
    return compact({{QStringLiteral("conferenceId"), conferenceId}});
}

QString ContactUtils::joinParamInit(const QString &conferenceId, const QString &password)
{
    return compact({{QStringLiteral("conferenceId"), conferenceId}, {QStringLiteral("password"), password}});
}

QString ContactUtils::inviteParamInit(const QVector<QString> &names)
{
    QJsonArray members;
    QVector<QString> taken;
    for (const QString &name : names) {
        // Empty and repeated names are dropped; the comparison is exact, and the order of first
        // mention is kept.
        if (name.isEmpty() || taken.contains(name))
            continue;
        taken << name;
        members.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("userId"), QString()}});
    }
    QJsonObject object;
    // With no names left the "members" key is absent and the text is "{}", not an empty array.
    if (!members.isEmpty())
        object.insert(QStringLiteral("members"), members);
    qDebug() << "jsonObjMember:" << object;
    return compact(object);
}

QString ContactUtils::queryParamInit(const QString &timeSlot, qint64 &startMsecs)
{
    // Without a usable "suggestDatetime" the query covers today, counted from local midnight.
    const QDateTime today(now().date(), QTime(0, 0));
    QDateTime day = today;
    QJsonParseError error;
    const QString suggested = suggestedDateTime(timeSlot, &error);
    if (!suggested.isEmpty()) {
        if (suggested.contains(QLatin1Char('T'))) {
            const QDateTime moment = QDateTime::fromString(suggested, QLatin1String(kDateTimeFormat));
            // A slot with a time of day overwrites the caller's start, so the query runs from that
            // moment to the end of its day. A slot with only a date leaves startMsecs as it came
            // in.
            startMsecs = moment.toMSecsSinceEpoch();
            day = QDateTime(moment.date(), QTime(0, 0));
        } else {
            day = QDateTime(QDate::fromString(suggested, QLatin1String(kDateFormat)), QTime(0, 0));
        }
    }
    // Whole days are compared, so 08:00 today still passes when asked at 10:00. Text that does not
    // fit the format gives an invalid day and is refused here as well.
    if (!day.isValid() || day.toSecsSinceEpoch() < today.toSecsSinceEpoch()) {
        qWarning() << "Invalid query time . queryStartTime:" << day;
        return QString();
    }
    // Midnight of the next calendar day, not 24 hours later, so a day of 23 or 25 hours at a clock
    // change is still covered exactly.
    const QDateTime end(day.date().addDays(1), QTime(0, 0));
    qInfo() << "*** startTime:" << day << "endTime:" << end << end.toString(QLatin1String(kDateFormat));
    // A positive startMsecs, from the slot or from the caller, takes precedence over the day's
    // midnight.
    return compact({{QStringLiteral("startTime"), startMsecs > 0 ? startMsecs : day.toMSecsSinceEpoch()},
                    {QStringLiteral("endTime"), end.toMSecsSinceEpoch()}});
}

bool ContactUtils::scheduleTimeMsecsInit(const QString &timeSlot, bool &isSchedule, qint64 &startMsecs)
{
    // Read once, so that the next whole hour and the check for a past start rest on the same
    // moment.
    const QDateTime current = now();
    QDateTime start;
    if (timeSlot.isEmpty()) {
        if (!isSchedule)
            return true; // a meeting now
        // Booking was asked for without a time, so the next whole hour is proposed.
        start = nextWholeHour(current);
        startMsecs = start.toMSecsSinceEpoch();
        qDebug() << "startTime" << start << isSchedule;
        return true;
    }
    QJsonParseError error;
    const QString suggested = suggestedDateTime(timeSlot, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "response ret error.error:" << int(error.error);
        // A slot that cannot be read is not an error: here and in the two similar cases below both
        // flags stay as the caller set them, and the request goes on with those values.
        return true;
    }
    if (suggested.isEmpty()) {
        qWarning() << "strDateTime is not json : " << timeSlot;
        return true;
    }
    if (suggested.contains(QLatin1Char('T'))) {
        start = QDateTime::fromString(suggested, QLatin1String(kDateTimeFormat));
    } else {
        // Asked at 14:25, today's date gives 15:00 and tomorrow's gives 09:00. An unreadable date
        // differs from today, builds an invalid start and is caught below.
        const QDate date = QDate::fromString(suggested, QLatin1String(kDateFormat));
        // 09:00 on the clock, also on a day whose midnight is not 9 hours before it.
        start = date == current.date() ? nextWholeHour(current) : QDateTime(date, QTime(9, 0));
    }
    if (!start.isValid()) {
        qWarning() << "strDateTime is not json : " << timeSlot;
        return true;
    }
    qDebug() << "startTime" << start;
    // Written before the check, so the caller also has the requested start when the result is
    // false.
    startMsecs = start.toMSecsSinceEpoch();
    // A start equal to now counts as past. On this path isSchedule is left alone; it becomes true
    // only for a start still ahead.
    if (start <= current)
        return false;
    isSchedule = true;
    return true;
}

QString ContactUtils::vectorToString(const QVector<QString> &names)
{
    // U+3001 is the ideographic comma. It stands only between names, so one name comes out bare
    // and no names give an empty string.
    return names.toList().join(QString(QChar(0x3001)));
}

// False only when the result holds an "intent" object whose "shouldEndSession" is the JSON value
// false. Anything missing or malformed counts as ended, which makes ContactService run the intent
// instead of answering with the cloud's text.
bool ContactUtils::analyzeIsShouldEndSession(const QString &result)
{
    const QJsonDocument document = QJsonDocument::fromJson(result.toUtf8());
    if (document.isNull() || document.isEmpty()) {
        qDebug() << "doc.isNull()";
        return true;
    }
    const QJsonValue intent = document.object().value(QStringLiteral("intent"));
    if (!intent.isObject()) {
        qDebug() << "intent not exist";
        return true;
    }
    if (intent.toObject().isEmpty()) {
        qDebug() << "intentObject.empty()";
        return true;
    }
    const QJsonValue flag = intent.toObject().value(QStringLiteral("shouldEndSession"));
    // The string "false" is not a boolean and therefore counts as ended.
    if (!flag.isBool()) {
        qDebug() << "shouldEndSession not exist";
        return true;
    }
    return flag.toBool();
}

void ContactUtils::getVoiceAnswerContext(const QString &result, QString &text, QString &ttsText)
{
    const QJsonObject intent
        = QJsonDocument::fromJson(result.toUtf8()).object().value(QStringLiteral("intent")).toObject();
    const QJsonValue answer = intent.value(QStringLiteral("answer")).toObject().value(QStringLiteral("text"));
    // Without an answer text neither output is touched, even if a spoken answer is there.
    if (!answer.isString())
        return;
    text = answer.toString();
    for (const QJsonValue &element : intent.value(QStringLiteral("voice_answer")).toArray()) {
        const QJsonObject voice = element.toObject();
        const QJsonValue content = voice.value(QStringLiteral("content"));
        // The first "TTS" entry with string content wins. If there is none, text is set but
        // ttsText keeps the caller's value.
        if (voice.value(QStringLiteral("type")).toString() == QLatin1String("TTS") && content.isString()) {
            ttsText = content.toString();
            return;
        }
    }
}

int ContactUtils::analyzeReturnContext(const QString &answer)
{
    QJsonObject object;
    if (!parseAnswer(answer, object, "response error.error:"))
        return ERR_CONTACT_FAILED;
    // The same word means different things per action, so each analysis has its own table: "Not
    // Found" is a missing user here, but a missing conference when joining. "True" and "False"
    // have codes of their own, so neither is mistaken for the plain success of 0.
    return codeOf(retOf(object), {{"OK", 0},
                                  {"Success", 0},
                                  {"No Conference", ERR_CONTACT_NO_CONFERENCE},
                                  {"Not Found", ERR_CONTACT_USER_NOT_FOUND},
                                  {"Is Your Friend", ERR_CONTACT_IS_FRIEND},
                                  {"Exceed Friend Limit", ERR_CONTACT_EXCEED_FRIEND_LIMIT},
                                  {"False", ERR_CONTACT_ANSWER_FALSE},
                                  {"True", ERR_CONTACT_ANSWER_TRUE},
                                  {"User Not Login", ERR_CONTACT_NOT_LOGIN},
                                  {"Is Yourself", ERR_CONTACT_IS_YOURSELF}});
}

int ContactUtils::analyzeResultContext(const QString &answer, const QVector<QString> &,
                                       ContactInviteMemberDetail &detail)
{
    QJsonObject object;
    if (!parseAnswer(answer, object, "response ret error.error:"))
        return ERR_CONTACT_FAILED;
    return inviteCode(object, detail);
}

int ContactUtils::analyzeResultContext(const QString &answer, const QVector<QString> &, const bool &isSchedule,
                                       const qint64 &startTime, ContactCreatedConferenceDetail &detail)
{
    QJsonObject object;
    if (!parseAnswer(answer, object, "response ret error.error:"))
        return ERR_CONTACT_FAILED;
    // Stored for every answer that parses, including refusals, so the requested time is at hand
    // whatever the code.
    detail.isSchedule = isSchedule;
    detail.startTime = startTime;
    const QString ret = retOf(object);
    if (ret == QLatin1String("OK")) {
        // Only a booked conference has its list read; for one started at once meetingDetail stays
        // as it was.
        if (isSchedule)
            detail.meetingDetail = listOf(object);
        return 0;
    }
    if (ret == QLatin1String("Time Overlap")) {
        detail.meetingDetail = listOf(object);
        return ERR_CONTACT_TIME_OVERLAP;
    }
    // This answer can carry both the conference list and the member results. The list is taken
    // here because inviteCode is given only the invite part of the record.
    if (ret == QLatin1String("Return"))
        detail.meetingDetail = listOf(object);
    return inviteCode(object, detail.inviteDetail);
}

int ContactUtils::analyzeJoinReturnContext(const QString &answer, QVector<ContactDetailMsg> &list)
{
    QJsonObject object;
    if (!parseAnswer(answer, object, "response error.error:"))
        return ERR_CONTACT_FAILED;
    const QString ret = retOf(object);
    if (ret == QLatin1String("Time Overlap")) {
        // The only path that writes the list; for every other word it keeps what the caller
        // passed.
        list = listOf(object);
        return ERR_CONTACT_TIME_OVERLAP;
    }
    return codeOf(ret, {{"OK", 0},
                        {"Conference Not Start", ERR_CONTACT_NO_CONFERENCE},
                        {"Not Found", ERR_CONTACT_CONFERENCE_NOT_FOUND},
                        {"Invalid Passcode", ERR_CONTACT_INVALID_PASSCODE},
                        {"In Other Conference", ERR_CONTACT_IN_OTHER_CONFERENCE},
                        {"User Not Login", ERR_CONTACT_NOT_LOGIN},
                        {"Participant Out Limit", ERR_CONTACT_PARTICIPANT_OUT_LIMIT}});
}

int ContactUtils::analyzeQueryResultContext(const QString &answer, const qint64 &, QVector<ContactDetailMsg> &list)
{
    QJsonObject object;
    if (!parseAnswer(answer, object, "response error.error:"))
        return ERR_CONTACT_FAILED;
    const QString ret = retOf(object);
    if (ret != QLatin1String("OK"))
        return codeOf(ret, {{"User Not Login", ERR_CONTACT_NOT_LOGIN}, {"Not Found", ERR_CONTACT_CONFERENCE_NOT_FOUND}});
    const QJsonArray conferences = object.value(QStringLiteral("list")).toArray();
    // "OK" with an empty list is reported as not found, so a result of 0 means that the list holds
    // at least one conference.
    if (conferences.isEmpty())
        return ERR_CONTACT_CONFERENCE_NOT_FOUND;
    list = parseContactMsg(conferences);
    return 0;
}

int ContactUtils::analyzeUpdateReturnContext(const QString &answer, ContactCreatedConferenceDetail &detail)
{
    QJsonObject object;
    if (!parseAnswer(answer, object, "response error.error:"))
        return ERR_CONTACT_FAILED;
    const QString ret = retOf(object);
    if (ret == QLatin1String("OK")) {
        // Unlike the query, an empty list still counts as success, so a caller must not assume a
        // first element after 0.
        detail.meetingDetail = listOf(object);
        qDebug() << "MeetingDetail size() =" << detail.meetingDetail.size();
        return 0;
    }
    return codeOf(ret, {{"Not Found", ERR_CONTACT_CONFERENCE_NOT_FOUND}, {"User Not Login", ERR_CONTACT_NOT_LOGIN}});
}

QVector<ContactDetailMsg> ContactUtils::parseContactMsg(const QJsonArray &conferences)
{
    QVector<ContactDetailMsg> list;
    // Each array element yields one record, even if it is not an object; its fields then keep
    // their empty or zero values.
    for (const QJsonValue &element : conferences) {
        const QJsonObject conference = element.toObject();
        ContactDetailMsg msg;
        msg.confId = text(conference, "confId");
        msg.conferenceDialNumber = text(conference, "conferenceDialNumber");
        msg.title = text(conference, "title");
        msg.duration = integerOf(conference.value(QStringLiteral("duration")));
        msg.participantLimit = int(integerOf(conference.value(QStringLiteral("participantLimit"))));
        // Goes through a variant, so a start time sent as a string of digits is accepted as well
        // as a number; integerOf would turn the string into 0.
        msg.startTime = conference.value(QStringLiteral("startTime")).toVariant().toLongLong();
        if (conference.contains(QStringLiteral("status")))
            msg.status = text(conference, "status").toInt();
        if (conference.contains(QStringLiteral("isPayingUser")))
            msg.isPayingUser = conference.value(QStringLiteral("isPayingUser")).toBool();
        for (const QJsonValue &participant : conference.value(QStringLiteral("participants")).toArray()) {
            const QJsonObject user = participant.toObject();
            // Filled by position in the order of UserInfo's fields; the empty second value is
            // remarkName, which is not read for participants.
            msg.participants.append({text(user, "name"), QString(), text(user, "userId"), text(user, "account")});
        }
        list.append(msg);
    }
    return list;
}

// Sorts the members into three lists by "status", keeping the answer's order within each. A member
// with any other status is left out of all three.
ContactInviteMemberDetail ContactUtils::analyzeReturnUsers(const QJsonArray &members, const QVector<QString> &)
{
    ContactInviteMemberDetail detail;
    for (const QJsonValue &element : members) {
        const QJsonObject member = element.toObject();
        const QString status = text(member, "status");
        const QString name = text(member, "name");
        if (status == QLatin1String("OK")) {
            detail.normalUsers.append(
                {name, text(member, "remarkName"), text(member, "userId"), text(member, "account")});
        } else if (status == QLatin1String("Duplicate")) {
            DuplicateUsers group;
            group.name = name;
            for (const QJsonValue &candidate : member.value(QStringLiteral("duplicate_list")).toArray()) {
                const QJsonObject user = candidate.toObject();
                // The candidate's own name goes first, and the spoken name takes the place of
                // remarkName, so each candidate still tells which group it belongs to.
                group.users.append({text(user, "name"), name, text(user, "userId"), text(user, "account")});
            }
            detail.duplicateUsers.append(group);
        } else if (status == QLatin1String("Not Found")) {
            detail.notExistUsers.append(name);
        }
    }
    return detail;
}

void ContactUtils::setClock(std::function<QDateTime()> clock)
{
    std::lock_guard<std::mutex> lock(clockMutex);
    // An empty function is stored as such, and now() then falls back to the system clock.
    clockFunction = std::move(clock);
}

QDateTime ContactUtils::now()
{
    std::lock_guard<std::mutex> lock(clockMutex);
    // The function runs while the lock is held. It must not call now() or setClock itself, because
    // std::mutex is not recursive and the thread would block on its own lock.
    return clockFunction ? clockFunction() : QDateTime::currentDateTime();
}
