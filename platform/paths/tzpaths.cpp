/*
 * Prefixes absolute paths with a configurable root.
 */
#include "tzpaths.h"

namespace TzPaths {

QString root()
{
    QString r = qEnvironmentVariable("TESSEL_ZIR_ROOT", QStringLiteral(TESSEL_ZIR_DEFAULT_ROOT));
    // The appended path brings its own slash: "/opt/" becomes "/opt", and "/" becomes empty.
    while (r.endsWith(QLatin1Char('/')))
        r.chop(1);
    return r;
}

QString systemPath(const QString &absolutePath)
{
    return root() + absolutePath;
}

} // namespace TzPaths
