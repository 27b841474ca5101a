#pragma once

#include <initializer_list>
#include <utility>

#include <QObject>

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
extern const char *const kTimeoutText;        // -16020
