/*
 * Serves four session requests, each of which comes down to one call on a desktop ability. In each
 * class action() runs the ability method and passes its code to handleReply(), which fills m_reply
 * through answerFixed() and returns the code. The ability object is created per request and
 * destroyed when the method returns.
 */
#include "sessionintents.h"

#include <QDebug>

#include <memory>

#include "abilitycode.h"
#include "idesktop.h"
#include "ilauncher.h"
#include "intentanswer.h"
#include "ishutdownrequest.h"
#include "tesselabilitymanager.h"

namespace {
const QString kOperation = QStringLiteral("operation");
} // namespace

ShutdownFrontIntent::ShutdownFrontIntent(QObject *parent) : QObject(parent) {}

int ShutdownFrontIntent::action(const CloudIntent &intent)
{
    return handleReply(switchToShutdownFront(intent), intent);
}

int ShutdownFrontIntent::switchToShutdownFront(const CloudIntent &intent)
{
    QString operation;
    // The value is not used past this check, so whichever operation was named leads to the same
    // confirm request; without the slot no request is made.
    if (!intent.getSlotValueByName(kOperation, operation)) {
        qCritical().noquote() << "Shutdown action must contain slot: " + kOperation;
        return RET_SLOT_MISSING;
    }
    std::unique_ptr<IShutdownRequest> request(TesselAbilityManager::instance()->createShutdownRequest());
    return request->requestConfirm();
}

int ShutdownFrontIntent::handleReply(int code, const CloudIntent &intent)
{
    // The success text is built before the code is looked at, so on a failure such as -102 it is
    // discarded for the generic one.
    IntentAnswer::answerFixed(m_reply, code,
                              QStringLiteral("若要执行%1，请手动选择。").arg(IntentAnswer::spokenWords(intent, kOperation)));
    return code;
}

ScreenLockIntent::ScreenLockIntent(QObject *parent) : QObject(parent) {}

int ScreenLockIntent::action(const CloudIntent &intent)
{
    return handleReply(showScreenLock(), intent);
}

int ScreenLockIntent::showScreenLock()
{
    std::unique_ptr<IShutdownRequest> request(TesselAbilityManager::instance()->createShutdownRequest());
    return request->requestLockScreen();
}

int ScreenLockIntent::handleReply(int code, const CloudIntent &)
{
    // A successful lock still goes through answer(), which sets the code and type in m_reply.
    IntentAnswer::answerFixed(m_reply, code, QString(""));
    return code;
}

StarterSetIntent::StarterSetIntent(QObject *parent) : QObject(parent) {}

int StarterSetIntent::action(const CloudIntent &intent)
{
    return handleReply(showStarter(), intent);
}

int StarterSetIntent::showStarter()
{
    // Unlike opening an application, this needs no target and so no configuration lookup
    // beforehand.
    std::unique_ptr<ILauncher> launcher(TesselAbilityManager::instance()->createLauncher());
    return launcher->showLauncher();
}

int StarterSetIntent::handleReply(int code, const CloudIntent &)
{
    IntentAnswer::answerFixed(m_reply, code, QStringLiteral("好的。"));
    return code;
}

ShowDesktopIntent::ShowDesktopIntent(QObject *parent) : QObject(parent) {}

int ShowDesktopIntent::action(const CloudIntent &intent)
{
    return handleReply(showDesktop(), intent);
}

int ShowDesktopIntent::showDesktop()
{
    std::unique_ptr<IDesktop> desktop(TesselAbilityManager::instance()->createDesktop());
    return desktop->showDesktop();
}

int ShowDesktopIntent::handleReply(int code, const CloudIntent &)
{
    // Any nonzero code outside the generic band leaves m_reply as it was.
    IntentAnswer::answerFixed(m_reply, code, QStringLiteral("好的。"));
    return code;
}
