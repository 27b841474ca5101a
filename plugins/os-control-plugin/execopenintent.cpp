/*
 * Turns an open request into a launcher call and a spoken answer. action() picks the path by which
 * slot exists, the CloudIntent overloads extract a key, and the static overloads map that key
 * through the configuration before calling the launcher. The resulting code goes to handleReply(),
 * which fills m_reply; a request with other slots only is answered as unsupported without it.
 */
#include "execopenintent.h"

#include <QDebug>

#include <memory>

#include "abilitycode.h"
#include "configmanager.h"
#include "ilauncher.h"
#include "intentanswer.h"
#include "messagedispatcher.h"
#include "oscontrolconfig.h"
#include "tesselabilitymanager.h"

namespace {
const QString kAppName = QStringLiteral("appName");
const QString kCategory = QStringLiteral("category");

// The launcher call for a mapped key, or -10003 without a launcher.
int launchMapped(const QString &prefix, const QString &key, int (ILauncher::*call)(const QString &))
{
    // For the application key "calendar" the lookup is
    // "/OSControl/EXEC_OPEN/AppPathMapping/calendar"; on a miss the function returns before a
    // launcher is created.
    QString target;
    if (!ConfigManager::instance()->query(prefix + key, target))
        return ERR_NO_DEFAULT_APP;
    std::unique_ptr<ILauncher> launcher(TesselAbilityManager::instance()->createLauncher());
    return (launcher.get()->*call)(target);
}
} // namespace

ExecOpenIntent::ExecOpenIntent(QObject *parent) : QObject(parent) {}

int ExecOpenIntent::launch(const QString &appKey)
{
    qDebug() << "launch strAppName:" << appKey;
    return launchMapped(QLatin1String(OSControlConfig::kAppPathMapping), appKey, &ILauncher::launchDesktop);
}

int ExecOpenIntent::launchDefault(const QString &categoryKey)
{
    return launchMapped(QLatin1String(OSControlConfig::kMimeMapping), categoryKey, &ILauncher::launchDefault);
}

int ExecOpenIntent::launch(const CloudIntent &intent)
{
    QString key;
    if (!intent.getSlotValueByName(kAppName, key)) {
        qCritical().noquote() << "Cannot find app launch required slot: " + kAppName;
        return RET_SLOT_MISSING;
    }
    return launch(key);
}

int ExecOpenIntent::launchDefault(const CloudIntent &intent)
{
    QString key;
    if (!intent.getSlotValueByName(kCategory, key)) {
        qCritical().noquote() << "Launch app must contain slot: " + kCategory;
        return RET_SLOT_MISSING;
    }
    return launchDefault(key);
}

int ExecOpenIntent::launchAppSelection(const CloudIntent &)
{
    return ERR_NEED_APP_SELECTION;
}

int ExecOpenIntent::action(const CloudIntent &intent)
{
    // Presence picks the branch, not content: an appName slot without a usable value still goes to
    // launch() and ends as RET_SLOT_MISSING instead of falling through to category.
    if (IntentAnswer::hasSlot(intent, kAppName))
        return handleReply(launch(intent), intent);
    if (IntentAnswer::hasSlot(intent, kCategory))
        return handleReply(launchDefault(intent), intent);
    if (intent.slotList.isEmpty())
        return handleReply(launchAppSelection(intent), intent);
    qCritical() << "NEVER REACH HERE, unsupport intent";
    return IntentAnswer::answerUnsupportedIntent(m_reply);
}

int ExecOpenIntent::handleReply(int code, const CloudIntent &intent)
{
    // RET_SLOT_MISSING (-102) lies in the generic band and ends here; -10003 and -10006 lie below
    // -9999 and reach the switch.
    if (IntentAnswer::answerGenericFailure(m_reply, code))
        return code;
    QString name;
    if (!intent.getValueOnlyByName(kAppName, name) && !intent.getValueOnlyByName(kCategory, name))
        name.clear();
    switch (code) {
    case RET_OK:
        IntentAnswer::answer(m_reply, code, QStringLiteral("好的，已为您打开%1。").arg(name));
        break;
    case ERR_FILE_NOT_EXIST:
        IntentAnswer::answer(m_reply, code, QStringLiteral("应用不存在，请先安装%1。").arg(name));
        break;
    case ERR_NO_DEFAULT_APP:
        IntentAnswer::answer(m_reply, code, QStringLiteral("未知应用，我不知道怎么打开%1。").arg(name));
        break;
    case ERR_NEED_APP_SELECTION:
        IntentAnswer::answer(m_reply, code, QStringLiteral("请问您要打开哪个app?"));
        // The reply now says RET_OK while the method still returns -10006, so the two codes differ
        // in this case.
        m_reply.code = RET_OK;
        // Blocks this worker until the GUI thread has put the card into the reply.
        emit MessageDispatcher::instance()->actionSignal(0, &m_reply);
        break;
    default:
        break;
    }
    return code;
}
