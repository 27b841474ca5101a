#pragma once

#include <QtGlobal>

// The network manager's state on the system bus, asked by a plain blocking
// call without the event loop, but bounded: a silent network manager must not
// hold the GUI thread for the bus default. False when it cannot be asked (an
// error, or no answer within boundMs); the callers log that at their level.
constexpr int kNetworkStateBoundMs = 500;
bool networkManagerState(quint32 *state, int boundMs = kNetworkStateBoundMs);

// The state of full, global connectivity: what the callers call online.
constexpr quint32 kNetworkConnectedGlobal = 70;
