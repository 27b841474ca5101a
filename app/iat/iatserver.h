#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// A dictation back-end of the dictation panel: audio goes in, the whole text
// assembled so far comes out after every result.
class IatServer : public QObject
{
    Q_OBJECT
public:
    explicit IatServer(QObject *parent) : QObject(parent) {}

    virtual void stop() = 0;
    virtual void start() = 0;
    virtual void appendAudio(const QByteArray &data) = 0;

signals:
    void error(int code, QString errorString);
    void textReceived(QString text, bool isEnd);
    // The session's connection has ended: no answer comes any more.
    void closed();
};
