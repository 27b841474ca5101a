/*
 * Turns a script step's answers into text frames, and stamps events with the time elapsed on the
 * caller's clock.
 */
#include "peerframes.h"

#include "cloudwspeer.h"

#include <QJsonDocument>
#include <QTime>
#include <QWebSocket>

void sendStepAnswers(QWebSocket *socket, const QJsonArray &answers)
{
    // "%TIME%" in an answer stands for the time of day it is sent at.
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm"));
    for (const QJsonValue &answer : answers) {
        // A value that is neither text nor object becomes an empty object and goes out as "{}".
        QString frame = answer.isString()
                            ? answer.toString()
                            : QString::fromUtf8(QJsonDocument(answer.toObject()).toJson(QJsonDocument::Compact));
        socket->sendTextMessage(frame.replace(QLatin1String("%TIME%"), time));
    }
}

void writeEventSince(QJsonObject event, const QElapsedTimer &clock)
{
    // Dividing nanoseconds keeps fractions: 1500000 ns is reported as 1.5 ms.
    CloudWsPeer::writeEvent(event, double(clock.nsecsElapsed()) / 1e6);
}
