/*
 * Opens web sites and runs web searches through a browser object made for each request and freed
 * afterwards. Both intents take one path: action() calls a virtual method that reads its slot and
 * calls the browser, then gives the code to handleReply(). The reply quotes what spokenWords()
 * yields for the slot, not the value sent to the browser.
 */
#include "browserintents.h"

#include <QDebug>

#include <memory>

#include "abilitycode.h"
#include "desktopanswer.h"
#include "ibrowser.h"
#include "tesselabilitymanager.h"

namespace {
const QString kWebsite = QStringLiteral("website");
const QString kContent = QStringLiteral("content");
} // namespace

WebOpenIntent::WebOpenIntent(QObject *parent) : QObject(parent) {}

int WebOpenIntent::action(const CloudIntent &intent)
{
    return handleReply(launchWebPage(intent), intent);
}

int WebOpenIntent::launchWebPage(const CloudIntent &intent)
{
    QString address;
    // An absent slot and an empty one end differently: the first returns RET_SLOT_MISSING, which
    // has no text in the table of handleReply(), the second ERR_NO_KEYWORD, which asks the user
    // for the site.
    if (!intent.getSlotValueByName(kWebsite, address)) {
        qCritical().noquote() << "Open web page browser open must contain: " + QStringLiteral("normValue");
        return RET_SLOT_MISSING;
    }
    if (address.isEmpty()) {
        qDebug().noquote() << "You must specify the web page!\n";
        return ERR_NO_KEYWORD;
    }
    std::unique_ptr<IBrowser> browser(TesselAbilityManager::instance()->createBrowser());
    return browser->openWebPage(address);
}

int WebOpenIntent::handleReply(int code, const CloudIntent &intent)
{
    return DesktopAnswer::answer(m_reply, code,
                                 {
                                     {ERR_NO_KEYWORD, "我的小脑瓜不够用，您要告诉我您想要打开那个网站。"},
                                     {RET_OK, "好的，正在为您打开%1。"},
                                     {ERR_BROWSER_FAILED, "对不起，打开%1失败，请检查浏览器默认配置。"},
                                 },
                                 {IntentAnswer::spokenWords(intent, kWebsite)});
}

WebSearchIntent::WebSearchIntent(QObject *parent) : QObject(parent) {}

int WebSearchIntent::action(const CloudIntent &intent)
{
    return handleReply(searchKeyword(intent), intent);
}

int WebSearchIntent::searchKeyword(const CloudIntent &intent)
{
    QString keywords;
    // A failed lookup is only logged here, where launchWebPage() would return RET_SLOT_MISSING. If
    // keywords is still empty, the next check returns ERR_NO_KEYWORD, so the user is asked what to
    // search for.
    if (!intent.getSlotValueByName(kContent, keywords))
        qWarning().noquote() << "Cannot find browser search required slot: " + kContent;
    if (keywords.isEmpty()) {
        qDebug().noquote() << "You must specify the keywords!\n";
        return ERR_NO_KEYWORD;
    }
    std::unique_ptr<IBrowser> browser(TesselAbilityManager::instance()->createBrowser());
    return browser->searchKeyword(keywords);
}

int WebSearchIntent::handleReply(int code, const CloudIntent &intent)
{
    return DesktopAnswer::answer(m_reply, code,
                                 {
                                     {ERR_NO_KEYWORD, "我的小脑瓜不够用，您要告诉我您想要搜索什么。"},
                                     {RET_OK, "好的，正在为您搜索%1。"},
                                     {ERR_BROWSER_FAILED, "对不起，搜索%1失败，请检查浏览器默认配置。"},
                                 },
                                 {IntentAnswer::spokenWords(intent, kContent)});
}
