#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class ComSarnovaRuvovozirIatInterface;

// One dictation of the speech-service daemon for the command spoken right
// after the wake phrase: collects the words of every result and reports the
// whole text when a result is final.
class IatHandle : public QObject
{
    Q_OBJECT
public:
    IatHandle();
    ~IatHandle() override;

    bool start();
    void putAudio(QByteArray data);
    void stopIat();

signals:
    void notifyText(QString txt);
    void iatEnd();
    void iatError(int code);

public slots:
    void handleEnd();
    void handleError(QString errInfo);
    void handleResult(QString result);

private:
    ComSarnovaRuvovozirIatInterface *m_iat = nullptr;
    QString m_text;
    bool m_sessionOpen = false;
};
