#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include "peerprocess.h"

// The desktop-peer process (tests/peers/desktop) and its control object: the
// desktop services the system-ability library calls, with the calls they got
// and the answers the test scripts.
class DesktopPeer
{
public:
    // absent: short names of the services left off the bus ("wm", "appearance", ...).
    explicit DesktopPeer(const QStringList &absent = QStringList());

    bool start();
    // Each call as "name.Member" and its arguments as a compact JSON array,
    // e.g. wm.SetCurrentWorkspace [4].
    QStringList calls() const;
    bool clearCalls();
    // The next calls of "name.Member" answer the value as it is ("value"), an
    // error with the value as its message ("error"), or as the service would ("").
    bool script(const QString &call, const QString &kind, const QVariant &value = QString());
    // State the services answer from: "count", "current", "background",
    // "wallpapers", "defaultApp".
    bool setState(const QString &name, const QVariant &value);

private:
    PeerProcess m_process;
};
