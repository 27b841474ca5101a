#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// What one answer frame of the private-cloud server asks the engine to raise.
struct PrivateAnswerEvent
{
    enum Kind { Iat, Eos, Nlp, Tts, Error };
    Kind kind;
    QString text; // the result JSON, or the error's text
    QByteArray audio;
    bool last = false;
};

// The events of one answer frame (its payload up to the first NUL byte), in
// the order they are raised. An Error is always the last one: the rest of
// the frame is dropped, and the session is reported freed.
QVector<PrivateAnswerEvent> parsePrivateAnswer(const QByteArray &payload);
