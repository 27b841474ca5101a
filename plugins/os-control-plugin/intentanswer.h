#pragma once

#include <QString>

#include "reply.h"
#include "semantic.h"

// What every OS-control intent shares: its codes besides the abilities' own,
// the generic failure answer and the reading of slots. Plain functions, so
// that another plugin compiling an intent of this folder in needs only this
// file pair beside it.
enum IntentCode : int {
    RET_SLOT_MISSING = -102,        // a required slot is missing or empty
    RET_GENERIC_FAILURE_MIN = -9999, // -9999 to -1: answered with the generic text
};

namespace IntentAnswer {

extern const char kGenericFailureText[];

bool isGenericFailure(int code);

// Code, text and spoken text (the same string), type REPLY_TEXT; the widget
// and shouldEndSession stay.
void answer(Reply &reply, int code, const QString &text);

// The generic failure answer for a code of the band; false, reply untouched,
// for any other code.
bool answerGenericFailure(Reply &reply, int code);

// An intent with one success text: 0 answers it, the band the generic
// text, any other code nothing.
void answerFixed(Reply &reply, int code, const QString &successText);

// The framework's answer to an intent it does not support: -21 with its
// text. Returns -21.
int answerUnsupportedIntent(Reply &reply);

// Whether a slot of that name exists, whatever it carries.
bool hasSlot(const CloudIntent &intent, const QString &slot);

// The words the user spoke for a slot (its "value"), empty when the slot or
// its value is absent. Answers quote these, never the normalised value.
QString spokenWords(const CloudIntent &intent, const QString &slot);

} // namespace IntentAnswer
