/*
 * Forwards each query to one of three process-wide sources and keeps no state of its own, so every
 * instance reports the same selection.
 */
#include "desktopselection.h"

#include "atspidesktop.h"
#include "qselectionmonitor.h"
#include "waylandcopyselection.h"

int DesktopSelection::getFocusPid()
{
    return AtspiDesktop::getInstance()->getFocusPid();
}

bool DesktopSelection::isCaptureTextSuccess()
{
    return AtspiDesktop::getInstance()->isCaptureTextSuccess();
}

QString DesktopSelection::getSelectedContext()
{
    return AtspiDesktop::getInstance()->getSelectedContext();
}

void DesktopSelection::startSelectionMonitor()
{
    // The returned pointer is dropped on purpose: asking for the instance is what brings the
    // monitor up.
    QSelectionMonitor::getInstance();
}

QString DesktopSelection::getMonitoredSelection()
{
    return QSelectionMonitor::getInstance()->getSelectedText();
}

QString DesktopSelection::lastWaylandSelection()
{
    return WaylandCopySelection::lastSelectedText();
}
