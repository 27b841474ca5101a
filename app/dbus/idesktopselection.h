#pragma once

#include <QString>

// The desktop's selection sources that the selected-text query reads: the
// accessibility-bus listener, the X primary-selection monitor and the last
// Wayland data-control selection. The desktop integration implements it.
class IDesktopSelection
{
public:
    virtual ~IDesktopSelection() = default;

    // Process id owning the focused accessible object.
    virtual int getFocusPid() = 0;
    // Whether a focused accessible text object of that process is known.
    virtual bool isCaptureTextSuccess() = 0;
    // Text of the first selection range of the focused accessible text.
    virtual QString getSelectedContext() = 0;
    // Starts the primary-selection monitor (it starts on first use).
    virtual void startSelectionMonitor() = 0;
    // Primary selection the monitor recorded for the focused process.
    virtual QString getMonitoredSelection() = 0;
    // Text of the most recent Wayland selection; empty before the first.
    virtual QString lastWaylandSelection() = 0;
};
