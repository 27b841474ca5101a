#pragma once

// The plugin's own network check: asks the network manager on the system bus.
class NetworkMonitor
{
public:
    // True exactly when the network manager reports state 70 (connected with
    // global connectivity); false when it cannot be asked.
    static bool checkNetworkState();
};
