#pragma once

#include <QString>

// The installed system paths ("/usr/lib/...", "/etc/xdg/...", "/usr/share/...")
// are looked up under one root: the environment variable TESSEL_ZIR_ROOT when
// set, else the root configured at build time (empty: the real root).
namespace TzPaths {

QString root();

// absolutePath as seen under the root; absolutePath starts with "/".
QString systemPath(const QString &absolutePath);

} // namespace TzPaths
