#pragma once

#include "idesktopselection.h"

// The selection sources of the desktop integration: the accessibility-bus
// listener, the X primary-selection memory and the Wayland selection reader's
// last text.
class DesktopSelection : public IDesktopSelection
{
public:
    int getFocusPid() override;
    bool isCaptureTextSuccess() override;
    QString getSelectedContext() override;
    void startSelectionMonitor() override;
    QString getMonitoredSelection() override;
    QString lastWaylandSelection() override;
};
