#pragma once

#include "nlpinterface.h"

// The dialogue engine the controller sees: it picks the back-end once, the
// private-cloud client when the scheduling configuration names a private
// "nlp" address, else the web-API client, and forwards every call and every
// signal unchanged.
class NlpWrapper : public NlpInterface
{
    Q_OBJECT
public:
    NlpWrapper();
    // Takes over engine as the back-end (tests hand it one of their own).
    explicit NlpWrapper(NlpInterface *engine);
    ~NlpWrapper() override;

    NlpInterface *engine() const { return m_engine; }

public slots:
    int createAgent() override;
    int destoryAgent(QString destoryReason = QString()) override;
    int wakeup(QVariantMap param) override;
    int sleep() override;
    void clearhistory() override;
    int appendAudio(QByteArray data) override;
    int nlpPaser(QString text) override;
    int startTTS(QString text) override;
    void cancelTts() override;

private:
    static NlpInterface *selectEngine();
    void forwardSignals();

    NlpInterface *m_engine = nullptr;
};
