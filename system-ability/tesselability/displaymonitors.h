#pragma once

#include <QObject>
#include <QStringList>

// The display daemon's monitors by their "Name", in its order (an unreadable
// name gives an empty entry). False when the list itself cannot be read.
bool readDisplayMonitorNames(QObject *parent, QStringList &names);
