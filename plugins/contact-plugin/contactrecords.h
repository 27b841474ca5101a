#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

// What the contacts application's answers carry, as the intents and the reply
// cards hold it. Plain copyable values.

// Results of the contacts application's actions: 0 success, then one block.
enum ContactCode : int {
    ERR_CONTACT_FAILED = -16001,
    ERR_CONTACT_MEMBERS_NOT_FOUND = -16002,
    ERR_CONTACT_DUPLICATE_USERS = -16003,
    ERR_CONTACT_PART_NOT_FOUND = -16004,
    ERR_CONTACT_NO_CONFERENCE = -16005,
    ERR_CONTACT_EXCEED_MEMBERS_LIMIT = -16006,
    ERR_CONTACT_CONFERENCE_NOT_FOUND = -16007,
    ERR_CONTACT_TIME_OVERLAP = -16008,
    ERR_CONTACT_IS_FRIEND = -16009,
    ERR_CONTACT_EXCEED_FRIEND_LIMIT = -16010,
    ERR_CONTACT_USER_NOT_FOUND = -16011,
    ERR_CONTACT_PAST_TIME = -16012,
    ERR_CONTACT_IN_OTHER_CONFERENCE = -16013,
    ERR_CONTACT_INVALID_PASSCODE = -16014,
    ERR_CONTACT_ANSWER_TRUE = -16015,
    ERR_CONTACT_ANSWER_FALSE = -16016,
    ERR_CONTACT_NOT_LOGIN = -16017,
    ERR_CONTACT_IS_YOURSELF = -16018,
    ERR_CONTACT_CREATE_TOO_FREQUENTLY = -16019,
    ERR_CONTACT_TIMEOUT = -16020,
    ERR_CONTACT_PARTICIPANT_OUT_LIMIT = -16021,
};

// One contact or participant.
struct UserInfo
{
    QString name;
    QString remarkName; // in a duplicate group: the spoken name the group shares
    QString userId;
    QString account;
};

// One spoken name that matches several contacts.
struct DuplicateUsers
{
    QVector<UserInfo> users;
    QString name;
};

// One conference.
struct ContactDetailMsg
{
    QString title;
    QVector<UserInfo> participants;
    qint64 duration = 0; // ms
    qint64 startTime = 0; // ms since the epoch
    QString confId;
    QString conferenceDialNumber;
    int participantLimit = 0;
    int status = 0; // 0 not started, 2 ended, anything else running
    bool isPayingUser = false;
};

// How the spoken member names came out.
struct ContactInviteMemberDetail
{
    QVector<DuplicateUsers> duplicateUsers;
    QVector<UserInfo> normalUsers;
    QVector<QString> notExistUsers;
    int canInviteNum = 0; // places still free
};

// A conference created (or booked) or updated.
struct ContactCreatedConferenceDetail
{
    bool isSchedule = false;
    qint64 startTime = 0; // requested start, ms since the epoch
    QVector<ContactDetailMsg> meetingDetail;
    ContactInviteMemberDetail inviteDetail;
};

struct ContactQueryConferenceDetail
{
    QVector<ContactDetailMsg> meetingDetail;
};

Q_DECLARE_METATYPE(ContactCreatedConferenceDetail)
Q_DECLARE_METATYPE(ContactInviteMemberDetail)
Q_DECLARE_METATYPE(ContactQueryConferenceDetail)
