#include "peerframes.h"

#include "cloudwspeer.h"

#include <QJsonDocument>
#include <QWebSocket>

void sendStepAnswers(QWebSocket *socket, const QJsonArray &answers)
{
    for (const QJsonValue &answer : answers) {
        socket->sendTextMessage(answer.isString()
                                    ? answer.toString()
                                    : QString::fromUtf8(QJsonDocument(answer.toObject()).toJson(QJsonDocument::Compact)));
    }
}

void writeEventSince(QJsonObject event, const QElapsedTimer &clock)
{
    CloudWsPeer::writeEvent(event, double(clock.nsecsElapsed()) / 1e6);
}
