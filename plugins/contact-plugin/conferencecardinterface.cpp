/*
 * Runs conference and buddy actions through a contact object and turns the answers into codes and
 * details. A method picks an action name and a parameter text and goes through invoke(), which
 * executes the action and hands the answer to a ContactUtils analysis. Overloads without a detail
 * parameter run the same analysis and drop what it fills in. noticeSentActionSignals() stands
 * apart and only relays its arguments as a signal.
 */
#include "conferencecardinterface.h"

#include <QDebug>

#include <functional>
#include <memory>

#include "contactutils.h"
#include "icontact.h"
#include "tesselabilitymanager.h"

namespace {

// One action: its answer goes to the analysis only when the call gave one.
int invoke(const QString &action, const QString &param, const std::function<int(const QString &)> &analyse)
{
    QString result;
    std::unique_ptr<IContact> contact(TesselAbilityManager::instance()->createContact());
    // The contact object is new on each call, so the timeout has to be set each time, before the
    // action runs.
    contact->setWaitTimeOut(ContactUtils::timeoutInit());
    const int code = contact->executeInvokeAction(action, param, result);
    // With a code other than 0 the analysis is skipped, so the callers' output parameters stay as
    // they were.
    return code == 0 ? analyse(result) : code;
}

int invokePlain(const QString &action, const QString &param)
{
    return invoke(action, param, [](const QString &answer) { return ContactUtils::analyzeReturnContext(answer); });
}

} // namespace

ConferenceCardInterface::ConferenceCardInterface()
{
    // Qt must know these types by name at run time before a queued signal can carry them as
    // arguments.
    qRegisterMetaType<ContactCreatedConferenceDetail>("ContactCreatedConferenceDetail");
    qRegisterMetaType<ContactInviteMemberDetail>("ContactInviteMemberDetail");
    qRegisterMetaType<ContactQueryConferenceDetail>("ContactQueryConferenceDetail");
}

ConferenceCardInterface *ConferenceCardInterface::instance()
{
    static ConferenceCardInterface bridge;
    return &bridge;
}

int ConferenceCardInterface::createVideoConference(const QString &param, const QVector<QString> &members,
                                                   const bool &isSchedule, const qint64 &startTime,
                                                   ContactCreatedConferenceDetail &detail)
{
    // Capturing by reference works because invoke() runs the lambda before it returns; kept for
    // later, it would hold dangling references.
    return invoke(QStringLiteral("Create Conference"), param, [&](const QString &answer) {
        return ContactUtils::analyzeResultContext(answer, members, isSchedule, startTime, detail);
    });
}

int ConferenceCardInterface::createVideoConference(const QString &param, const qint64 &startTime)
{
    ContactCreatedConferenceDetail dropped;
    // The start time alone decides whether the conference is scheduled: 0 passes false, 1700000000
    // passes true.
    return createVideoConference(param, {}, startTime > 0, startTime, dropped);
}

int ConferenceCardInterface::inviteVideoConference(const QString &param, const QVector<QString> &members,
                                                   ContactInviteMemberDetail &detail)
{
    return invoke(QStringLiteral("Invite Members"), param, [&](const QString &answer) {
        return ContactUtils::analyzeResultContext(answer, members, detail);
    });
}

int ConferenceCardInterface::inviteVideoConference(const QString &param)
{
    ContactInviteMemberDetail dropped;
    return inviteVideoConference(param, {}, dropped);
}

int ConferenceCardInterface::JoinMyVideoConference(QVector<ContactDetailMsg> &list)
{
    return invoke(QStringLiteral("Join My Conference"), QString(), [&](const QString &answer) {
        return ContactUtils::analyzeJoinReturnContext(answer, list);
    });
}

int ConferenceCardInterface::JoinVideoConference(const QString &conferenceId, const QString &password)
{
    QVector<ContactDetailMsg> dropped;
    return invoke(QStringLiteral("Join Conference"), ContactUtils::joinParamInit(conferenceId, password),
                  [&](const QString &answer) { return ContactUtils::analyzeJoinReturnContext(answer, dropped); });
}

int ConferenceCardInterface::QueryVideoConference(const QString &param, const qint64 &momentStart,
                                                  QVector<ContactDetailMsg> &conferences)
{
    return invoke(QStringLiteral("Search Conference"), param, [&](const QString &answer) {
        return ContactUtils::analyzeQueryResultContext(answer, momentStart, conferences);
    });
}

int ConferenceCardInterface::UpdateVideoConference(const QString &param)
{
    ContactCreatedConferenceDetail dropped;
    return invoke(QStringLiteral("Update Conference"), param, [&](const QString &answer) {
        return ContactUtils::analyzeUpdateReturnContext(answer, dropped);
    });
}

int ConferenceCardInterface::deleteVideoConference(const QString &conferenceId)
{
    return invokePlain(QStringLiteral("Delete Conference"), ContactUtils::deleteParamInit(conferenceId));
}

int ConferenceCardInterface::addBuddy(const QString &account)
{
    return invokePlain(QStringLiteral("Add Friends"), ContactUtils::addbuddyParamInit(account));
}

int ConferenceCardInterface::closeVideoConference()
{
    return invokePlain(QStringLiteral("Exit Conference"), QString());
}

int ConferenceCardInterface::openConferenceList()
{
    return invokePlain(QStringLiteral("Open Conference List"), QString());
}

bool ConferenceCardInterface::isInMeetingCheck()
{
    // Without a running application there can be no meeting, and no action is sent.
    if (!ContactUtils::contactAppIsRunning())
        return false;
    // Tells apart the two sources of a code: a failed call never runs the lambda, so its code,
    // though different from ERR_CONTACT_NO_CONFERENCE, still gives false.
    bool answered = false;
    const int code = invoke(QStringLiteral("Is Conference Host"), QString(), [&](const QString &answer) {
        answered = true;
        return ContactUtils::analyzeReturnContext(answer);
    });
    // Once the application has answered, any analysis code but ERR_CONTACT_NO_CONFERENCE counts as
    // being in a meeting, so a participant who is not the host can count too.
    return answered && code != ERR_CONTACT_NO_CONFERENCE;
}

void ConferenceCardInterface::noticeSentActionSignals(const ActionType &type, const QVariant &qVarData, Reply *reply)
{
    qDebug() << "Signals: ActionType" << type;
    // Directly connected slots finish before emit returns; queued ones run later, so reply must
    // stay valid until then.
    emit sentActionSignals(type, qVarData, reply);
}
