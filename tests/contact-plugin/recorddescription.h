/*
 * Builds one string for a whole contact record, so that a single comparison covers every field
 * printed in it. The functions nest: user() feeds users(), which conferences() and members()
 * embed, and created() embeds both of those. The separators are fixed and expected strings in
 * tests spell them out, so changing one here changes each string that is compared with it.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "contactrecords.h"

// The contact records as one line of text each, so that a table row can say
// what an analysis must leave in them.
namespace RecordDescription {

inline QString user(const UserInfo &u)
{
    // Empty fields keep their separators: name 张三, no remark name, id u1 and account a1 give
    // "张三()/u1/a1".
    return u.name + '(' + u.remarkName + ")/" + u.userId + '/' + u.account;
}

inline QString users(const QVector<UserInfo> &list)
{
    QStringList parts;
    for (const UserInfo &u : list)
        parts << user(u);
    return parts.join(',');
}

inline QString conferences(const QVector<ContactDetailMsg> &list)
{
    QStringList parts;
    for (const ContactDetailMsg &m : list) {
        parts << QStringLiteral("%1/%2/%3 start %4 dur %5 limit %6 status %7 paying %8 [%9]")
                     .arg(m.title, m.confId, m.conferenceDialNumber)
                     .arg(m.startTime)
                     .arg(m.duration)
                     .arg(m.participantLimit)
                     .arg(m.status)
                     .arg(m.isPayingUser)
                     .arg(users(m.participants));
    }
    return parts.join(QStringLiteral(" | "));
}

inline QString members(const ContactInviteMemberDetail &d)
{
    QStringList duplicates;
    for (const DuplicateUsers &group : d.duplicateUsers)
        duplicates << group.name + '{' + users(group.users) + '}';
    // Labels stay when a part is empty, so an empty detail with no free places reads "dup ; ok ;
    // missing ; free 0". The three texts go in as one arg() call, so a "%2" inside a duplicate's
    // name is not taken for a marker.
    return QStringLiteral("dup %1; ok %2; missing %3; free %4")
        .arg(duplicates.join(','), users(d.normalUsers), QStringList(d.notExistUsers.toList()).join(','))
        .arg(d.canInviteNum);
}

inline QString created(const ContactCreatedConferenceDetail &d)
{
    return QStringLiteral("schedule %1 at %2; meetings %3; members %4")
        .arg(d.isSchedule)
        .arg(d.startTime)
        .arg(conferences(d.meetingDetail), members(d.inviteDetail));
}

// Records a caller passes in, so that "untouched" can be seen.
inline ContactDetailMsg staleConference()
{
    ContactDetailMsg m;
    m.title = QStringLiteral("stale");
    return m;
}

inline ContactInviteMemberDetail staleMembers()
{
    ContactInviteMemberDetail d;
    d.notExistUsers << QStringLiteral("stale");
    d.canInviteNum = 99;
    return d;
}

inline ContactCreatedConferenceDetail staleCreated()
{
    ContactCreatedConferenceDetail d;
    d.startTime = 7;
    d.meetingDetail << staleConference();
    d.inviteDetail = staleMembers();
    return d;
}

} // namespace RecordDescription
