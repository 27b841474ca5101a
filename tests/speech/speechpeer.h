#pragma once

#include "messagelog.h"

#include "peerprocess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

// The speech-service daemon peer (tests/peers/speechservice) for one test:
// started, given its script and asked what it received.
class SpeechPeer
{
public:
    SpeechPeer();
    bool start();
    void stop() { m_process.stop(); }
    bool configure(const QJsonObject &script);
    // The calls the daemon received, optionally only those of one member.
    QJsonArray calls(const QString &member = QString()) const;
    void clearCalls();

    // A recogniser result whose word slots hold the given candidates.
    static QString recognition(const QList<QStringList> &wordSlots);
    static QJsonObject result(const QList<QStringList> &wordSlots, bool finish);

private:
    PeerProcess m_process;
};


