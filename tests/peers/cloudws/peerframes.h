#pragma once

// What the dialogue and private-cloud peers share of their script steps.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

class QWebSocket;

// Sends a step's answers, one text frame each: a text as it is, an object
// as compact JSON.
void sendStepAnswers(QWebSocket *socket, const QJsonArray &answers);
// Writes the event line with its time in milliseconds since clock started.
void writeEventSince(QJsonObject event, const QElapsedTimer &clock);
