#pragma once

#include <initializer_list>

#include <QString>
#include <QStringList>

#include "intentanswer.h"
#include "reply.h"
#include "semantic.h"

// How every desktop-action intent answers and reads its slots, beside the
// OS-control plugin's intentanswer.* that they share.
namespace DesktopAnswer {

struct Text {
    int code;
    const char *text; // UTF-8; %1 and %2 take the quoted words
};

// The generic band and the codes in alsoGeneric get the generic text; a code
// of texts gets its text, the quoted words filled in one pass; any other code
// leaves the reply as constructed. Returns the code.
int answer(Reply &reply, int code, std::initializer_list<Text> texts, const QStringList &quoted = {},
           std::initializer_list<int> alsoGeneric = {});

// The slot's normalised value, else its value; false with the critical log
// `missingLog` + slot name when the slot has neither.
bool requiredSlot(const CloudIntent &intent, const QString &slot, QString &value, const char *missingLog);

} // namespace DesktopAnswer
