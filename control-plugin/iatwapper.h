#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class ComSarnovaRuvovozirIatInterface;

// The microphone test's dictation through the speech-service daemon, with
// fixed Mandarin parameters; each result's words as a signal.
class IatWapper : public QObject
{
    Q_OBJECT
public:
    enum IatResultType { IAT_RESULT_APPEND = 0, IAT_RESULT_REPLACE = 1 };
    Q_ENUM(IatResultType)

    explicit IatWapper(QObject *parent = nullptr);
    ~IatWapper() override;

    bool startIat();
    int stopIat();

public slots:
    void appendAudio(QByteArray data);

signals:
    void onIatResult(QString result, IatWapper::IatResultType type, bool finish);

private:
    bool startSession();
    void handleResult(const QString &result);

    ComSarnovaRuvovozirIatInterface *m_iat = nullptr;
    // Audio recorded while the start waits on the bus, sent once it is up.
    bool m_starting = false;
    QList<QByteArray> m_pending;
};
