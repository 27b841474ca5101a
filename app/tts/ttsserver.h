#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// A speech synthesis back-end of the read-aloud panel: the audio of one
// reading leaves through appendAudioData, tagged with the reading's id.
class TtsServer : public QObject
{
    Q_OBJECT
public:
    TtsServer(const QString &id, QObject *parent) : QObject(parent), m_id(id) {}

    QString id() const { return m_id; }

    virtual void stop() = 0;
    virtual void start() = 0;
    virtual void sendText(const QString &text, bool restart, bool isLast) = 0;

signals:
    void error(int code, QString errorString);
    void appendAudioData(QString id, QByteArray data, bool isLast);

protected:
    const QString m_id;
};
