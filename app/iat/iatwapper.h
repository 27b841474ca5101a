#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

class ComSarnovaRuvovozirIatInterface;

// Dictation through the local speech-service daemon with the user's dictation
// settings: forwards the results and errors of its own session as signals.
// Its work runs on the thread it belongs to (run is not overridden).
class IatWapper : public QThread
{
    Q_OBJECT
public:
    enum IatResultType { IAT_RESULT_NONE = 0, IAT_RESULT_REPLACE = 1, IAT_RESULT_APPEND = 2 };

    IatWapper();
    ~IatWapper() override;

public slots:
    virtual bool startIat();
    virtual int putAudio(const QByteArray &data, bool finish);
    virtual int stopIat();
    // Words of one recogniser result appended to text; -1 (outputs untouched)
    // when json is no JSON document.
    virtual int paserIatResultPgs(const char *json, QString &text, IatResultType &type, bool &last);

signals:
    void onIatResult(QString result, bool finish);
    void onIatError(long errcode, QString errInfo);

protected slots:
    // The session's signals (the fuzz target calls them without a daemon).
    void handleEnd();
    void handleError(QString err);
    void handleResult(QString rlt);

private:
    void dropProxy();

    bool m_firstResult = true;
    ComSarnovaRuvovozirIatInterface *m_iat = nullptr;
    QString m_sessionId;
};
