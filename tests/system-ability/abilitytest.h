#pragma once

#include <QStringList>
#include <QTest>

#include "messagelog.h"

// A failure writes exactly one critical message, starting with its fixed text
// (the D-Bus error's own text after it is the bus's).
#define QVERIFY_ONE_CRITICAL(log, text)                                                                    \
    do {                                                                                                   \
        const QStringList criticals = (log).messages(QtCriticalMsg);                                       \
        QVERIFY2(criticals.size() == 1 && criticals.first().startsWith(text),                              \
                 qPrintable(QStringLiteral("expected one critical \"%1\", got: %2")                        \
                                .arg(text, criticals.join(QStringLiteral(" | ")))));                       \
    } while (false)

#define QVERIFY_NO_CRITICAL(log)                                                                           \
    QVERIFY2((log).messages(QtCriticalMsg).isEmpty(),                                                      \
             qPrintable((log).messages(QtCriticalMsg).join(QStringLiteral(" | "))))
