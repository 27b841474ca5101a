#pragma once

#include <QIcon>
#include <QString>

// The toolkit's icon lookup: the desktop icon theme first, then the icons
// built into the program or module under ":/icons/tessel/builtin/", one
// subfolder per kind, each file named by the icon's name, an underscore and
// its size ("vcc_nav_voice_42px.svg").
namespace VIconTheme {

QIcon findIcon(const QString &name);

} // namespace VIconTheme
