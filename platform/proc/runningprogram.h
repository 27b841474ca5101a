#pragma once

#include <QString>

// How many processes run the program name: those whose command's first word
// is name or a path ending in "/name" (the kernel's name of the program when
// the command line is empty). Read from the process folders under procRoot;
// nothing is started. A name that merely begins or ends the same way does
// not count.
int runningProgramCount(const QString &name, const QString &procRoot = QStringLiteral("/proc"));
