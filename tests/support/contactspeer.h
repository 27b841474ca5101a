#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "peerprocess.h"

// The contacts-peer process (tests/peers/contacts): the desktop's contacts
// application, answering each action as the test scripts it.
class ContactsPeer
{
public:
    explicit ContactsPeer(const QStringList &arguments = QStringList());

    bool start();
    void stop() { m_process.stop(); }
    // How the action is answered from now on (keys at the top of the peer's main.cpp).
    bool script(const QString &action, const QJsonObject &script);
    // Every invoke received, as "action|parameter".
    QStringList calls() const;
    bool clearCalls();

private:
    PeerProcess m_process;
};

// Processes named "parlix", as the conference check sees the conference
// program; ended when this goes. Tests that start them share the CTest lock
// "parlix-processes".
class ConferencePrograms
{
public:
    ConferencePrograms() = default;
    ConferencePrograms(const ConferencePrograms &) = delete;
    ConferencePrograms &operator=(const ConferencePrograms &) = delete;
    ~ConferencePrograms();

    bool start(int count);

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
