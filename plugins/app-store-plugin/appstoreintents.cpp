/*
 * Carries out app store requests and words the replies. An intent's action() reaches storeApp(),
 * which opens a category page or makes the store call held in m_call, and the resulting code goes
 * to handleReply(). The three subclasses supply the store call, the verb and the codes that fit
 * them.
 */
#include "appstoreintents.h"

#include <memory>

#include "abilitycode.h"
#include "iappstore.h"
#include "tesselabilitymanager.h"

namespace {
const char kMissingSlot[] = "App store must contain slot: ";
const QString kAppName = QStringLiteral("appName");
const QString kCategory = QStringLiteral("category");
} // namespace

// The codes are copied into m_answered, because the array behind an initializer_list does not
// outlive the constructor call.
AppStoreIntent::AppStoreIntent(QObject *parent, StoreCall call, const char *verb, std::initializer_list<int> answered)
    : QObject(parent), m_call(call), m_verb(QString::fromUtf8(verb)), m_answered(answered)
{
}

int AppStoreIntent::storeApp(const CloudIntent &intent)
{
    // The category wins when both slots are present: a request with appName and category opens the
    // page, and m_call is not used.
    if (IntentAnswer::hasSlot(intent, kCategory))
        return showCategory(intent);
    QString app;
    if (!DesktopAnswer::requiredSlot(intent, kAppName, app, kMissingSlot))
        return RET_SLOT_MISSING;
    std::unique_ptr<IAppStore> store(TesselAbilityManager::instance()->createAppStore());
    return ((*store).*m_call)(app);
}

int AppStoreIntent::showCategory(const CloudIntent &intent)
{
    QString category;
    if (!DesktopAnswer::requiredSlot(intent, kCategory, category, kMissingSlot))
        return RET_SLOT_MISSING;
    std::unique_ptr<IAppStore> store(TesselAbilityManager::instance()->createAppStore());
    return store->showCategory(category);
}

int AppStoreIntent::handleReply(int code, const CloudIntent &intent)
{
    // The application's spoken name, else the category's.
    QString name;
    if (!intent.getValueOnlyByName(kAppName, name))
        intent.getValueOnlyByName(kCategory, name);
    // A store answer that does not fit the request (-15006 to an install) gets none.
    if (code < 0 && !IntentAnswer::isGenericFailure(code) && code != ERR_APPSTORE_FAILED && !m_answered.contains(code))
        return code;
    // The name and the verb fill %1 and %2: RET_OK for an install of "X" reads 好的，已为您转到X安装页面。
    // ERR_APPSTORE_FAILED is passed apart from the table, which holds no text for it.
    return DesktopAnswer::answer(m_reply, code,
                                 {
                                     {RET_OK, "好的，已为您转到%1%2页面。"},
                                     {ERR_APP_MULTIPLE, "好的，找到多个%1应用，请选择%2。"},
                                     {ERR_APP_NOT_FOUND, "抱歉，应用商店中没有找到%1。"},
                                     {ERR_APP_NOT_INSTALLED, "%1应用未安装。"},
                                     {ERR_APP_INSTALLED, "%1应用已安装。"},
                                     {ERR_APP_IS_LATEST, "%1应用已是最新的了。"},
                                     {ERR_APPSTORE_NETWORK, "抱歉，连接应用商店服务器失败，请检查网络及服务器配置。"},
                                 },
                                 {name, m_verb}, {ERR_APPSTORE_FAILED});
}

InstallIntent::InstallIntent(QObject *parent)
    : AppStoreIntent(parent, &IAppStore::installApp, "安装",
                     {ERR_APP_MULTIPLE, ERR_APP_NOT_FOUND, ERR_APP_INSTALLED, ERR_APPSTORE_NETWORK})
{
}

UninstallIntent::UninstallIntent(QObject *parent)
    : AppStoreIntent(parent, &IAppStore::uninstallApp, "卸载",
                     {ERR_APP_MULTIPLE, ERR_APP_NOT_FOUND, ERR_APP_NOT_INSTALLED, ERR_APPSTORE_NETWORK})
{
}

// ERR_APP_IS_LATEST is listed for updates alone, while ERR_APP_INSTALLED is left to installs.
UpdateIntent::UpdateIntent(QObject *parent)
    : AppStoreIntent(parent, &IAppStore::updateApp, "更新",
                     {ERR_APP_MULTIPLE, ERR_APP_NOT_FOUND, ERR_APP_NOT_INSTALLED, ERR_APP_IS_LATEST,
                      ERR_APPSTORE_NETWORK})
{
}
