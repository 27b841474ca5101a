#include "linuxmap.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

#include "abilitycode.h"
#include "guithread.h"

namespace {
const QString kSearchPage = QStringLiteral("https://" TZ_WEB_MAP_HOST "/search?query=");

// Places are spoken text: encoded as a whole they cannot add or cut query keys.
int openSearch(const QString &query, const QString &suffix, const QString &logged)
{
    const QUrl url(kSearchPage + QString::fromLatin1(QUrl::toPercentEncoding(query)) + suffix, QUrl::TolerantMode);
    if (!openUrlOnGuiThread(url)) {
        qCritical() << "Cannot map location keywords: " << logged;
        return ERR_MAP_FAILED;
    }
    return RET_OK;
}
} // namespace

LinuxMap::LinuxMap(QObject *parent) : QObject(parent) {}

LinuxMap::~LinuxMap() = default;

int LinuxMap::markLocation(const QString &location)
{
    return openSearch(location, QStringLiteral("&city=0"), location);
}

int LinuxMap::navigation(const QString &from, const QString &to)
{
    // Both places in one substitution: a "%1" inside a place stays text.
    const QString route = QStringLiteral("从%1到%2").arg(from, to);
    return openSearch(route, QString(), route);
}
