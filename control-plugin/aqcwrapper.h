#pragma once

#include "iatwapper.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class AudioRecorder;
class ComSarnovaRuvovozirAqcInterface;
class QTimer;

// One microphone test at a time: records for 10000 ms and streams the same
// chunks to the speech service's audio-quality check ("aqc" session) and to
// a dictation, reporting the level, the dictation's words and the verdict.
class AqcWrapper : public QObject
{
    Q_OBJECT
public:
    explicit AqcWrapper(QObject *parent = nullptr);
    ~AqcWrapper() override;

    // 0 when the test runs; else the session's error code, or -1 when the
    // microphone could not be opened (then nothing keeps running).
    int start();
    void stop();

    // The recording limit (10000 ms); tests shorten it.
    void setTestDuration(int ms);
    int testDuration() const;
    bool isTesting() const;

public slots:
    void recAudioData(QByteArray data);

signals:
    void signalUpdateAudioLevel(double level);
    void signalAqcResult(const QString &result);
    void signaleIatResult(QString result, IatWapper::IatResultType type, bool finish);

private:
    void releaseProxy();
    void disconnectRecorder();

    ComSarnovaRuvovozirAqcInterface *m_aqc = nullptr;
    AudioRecorder *m_recorder;
    QTimer *m_timer;
    std::shared_ptr<IatWapper> m_iat;
};
