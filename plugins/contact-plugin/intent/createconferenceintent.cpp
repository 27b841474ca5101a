/*
 * Turns a spoken wish for a video conference into a JSON request and later words the outcome.
 * action builds the request from the "name", "datetime" and "open" slots and sends it, while the
 * call fills m_createdDetail with what the application answered. handleReply then reads that
 * detail beside the code to choose between plain text and a card, so it must run after action on
 * the same object. A failed time check ends action before any request is sent.
 */
#include "createconferenceintent.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "conferencecardinterface.h"
#include "contactutils.h"

CreateConferenceIntent::CreateConferenceIntent(QObject *parent) : QObject(parent) {}

int CreateConferenceIntent::action(const CloudIntent &intent)
{
    return handleCreateVideoMeeting(intent);
}

int CreateConferenceIntent::handleCreateVideoMeeting(const CloudIntent &intent)
{
    qDebug() << "handleCreateVideoMeeting" << thread() << QThread::currentThreadId();
    const QVector<QString> names = slotValues(intent, QStringLiteral("name"));
    // Neither missing slot stops the request: without names the member list is built from an empty
    // vector, and the time text still goes on to the time check.
    if (names.isEmpty())
        qWarning() << "Create Conference not contain slot: " << "name";
    QString timeSlot;
    if (!intent.getSlotValueByName(QStringLiteral("datetime"), timeSlot))
        qWarning() << "Create Conference not contain slot: " << "datetime";

    // The members as an invitation names them: each name once, in order.
    QJsonObject request = QJsonDocument::fromJson(ContactUtils::inviteParamInit(names).toUtf8()).object();

    QString verb;
    // With an "open" slot the conference starts now; without one it is a booking. The slot's text
    // itself is not used until handleReply.
    bool isSchedule = !intent.getSlotValueByName(QStringLiteral("open"), verb);
    qint64 startTime = 0;
    // startTime is filled here; a refusal returns ERR_CONTACT_PAST_TIME, which handleReply words
    // through its default table.
    if (!ContactUtils::scheduleTimeMsecsInit(timeSlot, isSchedule, startTime)) {
        qCritical() << "Invalid Schedule Conference time ...";
        return ERR_CONTACT_PAST_TIME;
    }
    // Only a booking with a known time carries "startTime"; a start of 0 leaves the key out of the
    // request.
    if (startTime > 0 && isSchedule) {
        request.insert(QStringLiteral("startTime"), startTime);
        qInfo() << "startTime:" << QDateTime::fromMSecsSinceEpoch(startTime);
    }
    const QString param = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    return ConferenceCardInterface::createVideoConference(param, names, isSchedule, startTime, m_createdDetail);
}

// cardFirst decides whether the card request or update works on the reply last. The card's data is
// the whole m_createdDetail.
void CreateConferenceIntent::answerCard(int code, const QString &answer, int kind, bool cardFirst)
{
    const QVariant data = QVariant::fromValue(m_createdDetail);
    if (cardFirst)
        requestCard(kind, data, getReply());
    getReply().update(code, answer, REPLY_CARD);
    if (!cardFirst)
        requestCard(kind, data, getReply());
}

int CreateConferenceIntent::handleReply(int code, const CloudIntent &intent)
{
    QString verb;
    // A booking has no "open" slot, so verb is used just in the texts for a conference started
    // now.
    intent.getSlotValueByName(QStringLiteral("open"), verb);
    Reply &reply = getReply();
    const ContactCreatedConferenceDetail &detail = m_createdDetail;
    const ContactInviteMemberDetail &members = detail.inviteDetail;
    const QString missing = ContactUtils::vectorToString(members.notExistUsers);
    // Two places are filled in one substitution: a "%2" in a name stays as spoken.
    switch (code) {
    case 0:
        if (!detail.isSchedule)
            reply.update(code, utf8Text("好的，现在为您%1视频会议。").arg(verb), REPLY_TEXT);
        else if (!detail.meetingDetail.isEmpty())
            answerCard(code, utf8Text("好的，为您预约如下。"), SIGNAL_ACTION_CREATE_CONFERENCE, true);
        else
            reply.update(code, utf8Text("好的，已成功为您预约。"), REPLY_TEXT);
        break;
    case ERR_CONTACT_MEMBERS_NOT_FOUND:
        // More than one missing name is answered as a conference made without them, a single one
        // as a failure. With two missing and a booking, a card is shown; with one, the user hears
        // that the contact was not found.
        if (members.notExistUsers.size() > 1 && detail.isSchedule)
            answerCard(code, utf8Text("已为您预约视频会议，未找到%1。").arg(missing), SIGNAL_ACTION_CREATE_CONFERENCE,
                       true);
        else if (members.notExistUsers.size() > 1)
            reply.update(code, utf8Text("已为您%1视频会议，未找到%2。").arg(verb, missing), REPLY_TEXT);
        else if (detail.isSchedule)
            reply.update(code, utf8Text("抱歉，没有找到该联系人。"), REPLY_TEXT);
        else
            reply.update(code, utf8Text("抱歉,无法为您%1视频会议。").arg(verb), REPLY_TEXT);
        break;
    case ERR_CONTACT_DUPLICATE_USERS:
        answerCard(code, chooseFriendText(!members.notExistUsers.isEmpty(), missing), SIGNAL_ACTION_CREATE_DUPLICATE,
                   false);
        break;
    case ERR_CONTACT_PART_NOT_FOUND: {
        const QString found = foundNames(members.normalUsers);
        qInfo() << "strNormalUsers" << found << "strNotExistUsers" << missing;
        if (!detail.meetingDetail.isEmpty() && detail.isSchedule)
            answerCard(code, utf8Text("好的，已为您预约和%1的视频会议，未找到%2。").arg(found, missing),
                       SIGNAL_ACTION_CREATE_CONFERENCE, true);
        else
            reply.update(code, utf8Text("好的，已为您发起和%1的视频会议，未找到%2。").arg(found, missing), REPLY_TEXT);
        break;
    }
    case ERR_CONTACT_EXCEED_MEMBERS_LIMIT:
        reply.update(code,
                     detail.isSchedule ? utf8Text("已为您预约视频会议，会议人数已达上限。")
                                       : utf8Text("已为您%1视频会议，会议人数已达上限。").arg(verb),
                     REPLY_TEXT);
        break;
    case ERR_CONTACT_TIME_OVERLAP:
        // The card needs meetingDetail; when it is empty the same words go out as plain text.
        if (!detail.meetingDetail.isEmpty())
            answerCard(code, utf8Text("您已有重复时间会议。"), SIGNAL_ACTION_CREATE_OVERLAP, false);
        else
            reply.update(code, utf8Text("您已有重复时间会议。"), REPLY_TEXT);
        break;
    case ERR_CONTACT_IN_OTHER_CONFERENCE:
        answerInConference(reply);
        break;
    default:
        answerCode(reply, code,
                   {{ERR_CONTACT_PAST_TIME, "抱歉，无法为您预约过去的视频会议。"},
                    {ERR_CONTACT_NOT_LOGIN, kOpenedContactsText},
                    {ERR_CONTACT_CREATE_TOO_FREQUENTLY, "抱歉，操作太频繁，请稍候重试。"},
                    {ERR_CONTACT_TIMEOUT, kTimeoutText}});
    }
    return code;
}
