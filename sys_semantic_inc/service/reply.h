#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

class QWidget;

// Bits of Reply::type, as the host's reply handler acts on them.
enum ReplyType {
    REPLY_SHOW_TEXT = 1,
    REPLY_SPEAK_TEXT = 2,
    REPLY_TRANS_WIDGET = 4,
    REPLY_SHOW_WIDGET = 8,

    REPLY_TEXT = REPLY_SHOW_TEXT | REPLY_SPEAK_TEXT,                      // 3
    REPLY_CARD = REPLY_SHOW_TEXT | REPLY_SPEAK_TEXT | REPLY_SHOW_WIDGET,  // 11
    REPLY_TRANSLATION = REPLY_TRANS_WIDGET,                               // 4
    REPLY_WEATHER = REPLY_SPEAK_TEXT | REPLY_SHOW_WIDGET,                 // 10
};

// The answer record of the assistant. A plain value: copies share the widget
// pointer, never the widget, and destroying a record leaves the widget alone.
struct Reply
{
    QVariant code = -1;
    QVariant text;
    QVariant ttsText;
    QWidget *widget = nullptr;
    int type = 0;
    bool shouldEndSession = true;

    Reply() = default;
    Reply(int code, const QString &text, int type);
    Reply(const Reply &) = default;
    Reply &operator=(const Reply &) = default;
    ~Reply() = default;

    // Replaces code, both texts and type; widget and shouldEndSession stay.
    void update(int code, const QString &text, int type);

    // True when code holds a value that converts to a non-zero integer; an
    // invalid code counts as no error.
    bool hasError() const;

    // Session detection for plugins that leave it to the host: an error ends
    // the session, otherwise the cloud's flag decides.
    void detectSession(bool cloudShouldEndSession);
};

Q_DECLARE_METATYPE(Reply)
