/*
 * Reads the network manager's state and counts only kNetworkConnectedGlobal as online; a failed
 * query counts as offline.
 */
#include "networkmonitor.h"

#include <QDebug>

#include "networkstate.h"

bool NetworkMonitor::checkNetworkState()
{
    quint32 state = 0;
    if (!networkManagerState(&state)) {
        qDebug() << "dbus call network manager state failed";
        return false;
    }
    return state == kNetworkConnectedGlobal;
}
