/*
 * Fills a reply and derives from its code whether it failed and ends the session.
 */
#include "reply.h"

Reply::Reply(int code, const QString &text, int type)
    : code(code), text(text), ttsText(text), type(type)
{
}

void Reply::update(int newCode, const QString &newText, int newType)
{
    code = newCode;
    text = newText;
    ttsText = newText;
    type = newType;
}

bool Reply::hasError() const
{
    // The default code -1 is an error; text that is no number converts to 0 and is none.
    return code.isValid() && code.toInt() != 0;
}

void Reply::detectSession(bool cloudShouldEndSession)
{
    shouldEndSession = hasError() ? true : cloudShouldEndSession;
}
