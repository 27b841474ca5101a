#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>
#include <QVariantMap>

// A dialogue engine: it understands a spoken or typed request, synthesises
// answers and reports back through its signals. The controller calls every
// operation on the GUI thread; an engine may emit from a thread of its own,
// so receivers connect automatically and get the signals queued. Deleting an
// engine releases its back-end.
class NlpInterface : public QThread
{
    Q_OBJECT
public:
    using QThread::QThread;

public slots:
    // Prepares the engine once after construction.
    virtual int createAgent() = 0;
    // Ends the request in progress; the reason is only logged.
    virtual int destoryAgent(QString destoryReason = QString()) = 0;
    // Opens a spoken interaction; 0 means it was opened.
    virtual int wakeup(QVariantMap param) = 0;
    // Stops accepting and sending audio.
    virtual int sleep() = 0;
    virtual void clearhistory() = 0;
    // 16 kHz mono signed 16-bit little-endian PCM of the spoken interaction.
    virtual int appendAudio(QByteArray data) = 0;
    // Understands a typed text.
    virtual int nlpPaser(QString text) = 0;
    virtual int startTTS(QString text) = 0;
    // Abandons the synthesis (or any request) in progress.
    virtual void cancelTts() = 0;

signals:
    // The compact JSON of one recognition result; its "text" member is the result object.
    void onNAXOIatResult(QString result);
    // The compact JSON of the semantic result; its "intent" member is the semantic JSON.
    void onNAXONlpResult(QString result);
    // One piece of synthesised PCM (16 kHz mono s16le); last marks the final one.
    void onNAXOTTSResult(QByteArray audio, bool last);
    // errcode is -1 for errors the engine found itself.
    void onNAXOError(long errcode, QString errInfo);
    void onNAXOEos();
    // The private cloud freed a session by itself.
    void notifyAutoFreeSession(QString ability, QString appid);
};
