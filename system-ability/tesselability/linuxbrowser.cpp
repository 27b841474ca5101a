/*
 * Opens pages and searches by building a URL and handing it to the desktop on the GUI thread,
 * while the calling worker waits. Success means the desktop accepted the URL, not that the page
 * loaded.
 */
#include "linuxbrowser.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

#include "abilitycode.h"
#include "guithread.h"

namespace {
// The host macro must be a string literal, as it is joined to its neighbours at compile time.
const QString kSearchPage = QStringLiteral("https://" TZ_WEB_SEARCH_HOST "/s?ie=UTF-8&wd=");
} // namespace

LinuxBrowser::LinuxBrowser(QObject *parent) : QObject(parent) {}

LinuxBrowser::~LinuxBrowser() = default;

int LinuxBrowser::openWebPage(const QString &address)
{
    // An address that names its own web scheme is taken as it is.
    const bool hasScheme = address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
                           || address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    // Without a scheme QUrl would read a bare host name as a relative path.
    const QUrl url(hasScheme ? address : QStringLiteral("http://") + address, QUrl::TolerantMode);
    if (!openUrlOnGuiThread(url)) {
        qCritical() << "Cannot launch web page: " << address;
        return ERR_BROWSER_FAILED;
    }
    return RET_OK;
}

int LinuxBrowser::searchKeyword(const QString &keywords)
{
    // Only an empty text is refused; a single blank is still searched, as %20.
    if (keywords.isEmpty()) {
        qDebug() << "You must specify the keywords!\n";
        return ERR_NO_KEYWORD;
    }
    // Encoded as a whole, so "&", "#", "+" or "%" in spoken words stay words.
    const QUrl url(kSearchPage + QString::fromLatin1(QUrl::toPercentEncoding(keywords)), QUrl::TolerantMode);
    if (!openUrlOnGuiThread(url)) {
        qCritical() << "Cannot search keywords: " << keywords;
        return ERR_BROWSER_FAILED;
    }
    return RET_OK;
}
