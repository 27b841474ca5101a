#pragma once

#include <QString>
#include <QStringList>

// Starts program with arguments as a detached process whose standard output
// goes nowhere (what it prints, such as a D-Bus reply, would otherwise land
// on the starter's terminal); its errors still reach the starter's. Returns
// whether it started.
bool startDetachedQuietly(const QString &program, const QStringList &arguments);
