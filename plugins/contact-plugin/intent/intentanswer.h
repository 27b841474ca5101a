#pragma once

#include <initializer_list>
#include <utility>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include "contactrecords.h"
#include "ibusinessintent.h"
#include "reply.h"

// Casts by name reach the intents' interface part.
Q_DECLARE_INTERFACE(IReplyableIntent, "IReplyableIntent")

// The contact intents' answer texts by code.
using AnswerTable = std::initializer_list<std::pair<int, const char *>>;

// Answers the code with the intent's own text, else codes -9999 to -1 with
// the generic failure; any other code leaves the reply as it is. Text and
// spoken text alike, type 3; widget and session flag stay.
void answerCode(Reply &reply, int code, AnswerTable texts);

extern const char *const kOpenedContactsText; // -16017
extern const char *const kTimeoutText; // -16020
extern const char *const kNoConferenceText; // -16007
extern const char *const kInConferenceText; // -16013
extern const char *const kChooseFriendText; // -16003
extern const char *const kJoinedText; // a join: 0
extern const char *const kPasscodeText; // a join: -16014

// Every slot of the name, in order: its "normValue" when present (even
// empty), else its "value"; empty values are left out, repeats kept.
QVector<QString> slotValues(const CloudIntent &intent, const QString &slotName);

inline QString utf8Text(const char *text)
{
    return QString::fromUtf8(text);
}

// Found friends as the answers name them: the remark name, else the name,
// joined with "、".
QString foundNames(const QVector<UserInfo> &users);

// The question among same-named friends, after the names not found (joined)
// when there are any.
QString chooseFriendText(bool anyMissing, const QString &missing);

// Has the card builder put a card of this kind with this data into reply.
void requestCard(int kind, const QVariant &data, Reply &reply);

// "正在会议中。", then the contacts application shows its conference list
// (from the GUI thread, whose events go on while it answers).
void answerInConference(Reply &reply);
