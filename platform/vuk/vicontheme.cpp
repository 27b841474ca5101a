/*
 * Takes an icon from the desktop theme when it has the name, and otherwise gathers the matching
 * built-in files of all kinds into one icon with several sizes. The result is a null icon when
 * nothing matches.
 */
#include "vicontheme.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>

QIcon VIconTheme::findIcon(const QString &name)
{
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    QIcon icon;
    // Escaping keeps special characters in the name literal, and the anchor stops "voice" from
    // matching "nav_voice_42px.svg".
    const QRegularExpression file(QStringLiteral("^%1_(\\d+)px\\.svg$").arg(QRegularExpression::escape(name)));
    QDirIterator kinds(QStringLiteral(":/icons/tessel/builtin"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (kinds.hasNext()) {
        const QDir kind(kinds.next());
        for (const QString &entry : kind.entryList(QDir::Files, QDir::Name)) {
            const QRegularExpressionMatch match = file.match(entry);
            if (match.hasMatch()) {
                const int side = match.captured(1).toInt();
                icon.addFile(kind.filePath(entry), QSize(side, side));
            }
        }
    }
    return icon;
}
