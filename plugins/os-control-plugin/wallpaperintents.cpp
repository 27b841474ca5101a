/*
 * Carries out the wallpaper and screensaver intents on an IDesktop and words the answer to the
 * user. In both classes action() runs the handler first and hands its result code to handleReply,
 * which fills m_reply and returns the same code, so the caller sees the handler's result
 * unchanged.
 */
#include "wallpaperintents.h"

#include <QDebug>

#include <memory>

#include "abilitycode.h"
#include "idesktop.h"
#include "intentanswer.h"
#include "tesselabilitymanager.h"

namespace {
const QString kOperation = QStringLiteral("operation");
const QString kWallpaper = QStringLiteral("壁纸");
} // namespace

WallPaperSetIntent::WallPaperSetIntent(QObject *parent) : QObject(parent) {}

int WallPaperSetIntent::action(const CloudIntent &intent)
{
    return handleReply(handleWallPaper(intent), intent);
}

// The operation is resolved to a member function pointer before a desktop is created, so a missing
// or unknown operation returns RET_SLOT_MISSING without touching the desktop.
int WallPaperSetIntent::handleWallPaper(const CloudIntent &intent)
{
    QString operation;
    if (!intent.getSlotValueByName(kOperation, operation)) {
        qCritical().noquote() << "Wall paper operation must contain: " + kOperation;
        return RET_SLOT_MISSING;
    }
    int (IDesktop::*call)() = nullptr;
    if (operation == QLatin1String("set"))
        call = &IDesktop::showWallPaperSetting;
    else if (operation == QLatin1String("next"))
        call = &IDesktop::switchToNextWallPaper;
    else if (operation == QLatin1String("previous"))
        call = &IDesktop::switchToPrevWallPaper;
    else if (operation == QLatin1String("switch"))
        call = &IDesktop::switchRandomeWallPaper;
    else
        return RET_SLOT_MISSING;
    // createDesktop hands over a raw pointer; the unique_ptr owns it and frees it once the call
    // has returned its code.
    std::unique_ptr<IDesktop> desktop(TesselAbilityManager::instance()->createDesktop());
    return (desktop.get()->*call)();
}

int WallPaperSetIntent::handleReply(int code, const CloudIntent &intent)
{
    // True means the reply has already been written, so the wallpaper texts below must not replace
    // it.
    if (IntentAnswer::answerGenericFailure(m_reply, code))
        return code;
    // The slot is read again because the success text depends on it: "set" has opened a chooser,
    // while "next", "previous" and "switch" have changed the picture.
    QString operation;
    intent.getSlotValueByName(kOperation, operation);
    if (code == ERR_WALLPAPER_LIST_INVALID)
        IntentAnswer::answer(m_reply, code, QStringLiteral("抱歉，系统中没有可用%1。").arg(kWallpaper));
    else if (code == RET_OK && operation == QLatin1String("set"))
        IntentAnswer::answer(m_reply, code, QStringLiteral("好的，已打开%1设置。").arg(kWallpaper));
    else if (code == RET_OK)
        IntentAnswer::answer(m_reply, code, QStringLiteral("好的，已为您切换%1。").arg(kWallpaper));
    else if (code == ERR_WALLPAPER_SWITCH_FAILED)
        IntentAnswer::answer(m_reply, code, QStringLiteral("抱歉，系统中仅有一张%1。").arg(kWallpaper));
    return code;
}

ScreenSaverSetIntent::ScreenSaverSetIntent(QObject *parent) : QObject(parent) {}

int ScreenSaverSetIntent::action(const CloudIntent &intent)
{
    return handleReply(handleScreenSaver(intent), intent);
}

int ScreenSaverSetIntent::handleScreenSaver(const CloudIntent &)
{
    // A desktop is created for this one call and freed on return.
    std::unique_ptr<IDesktop> desktop(TesselAbilityManager::instance()->createDesktop());
    return desktop->showScreenSaverSetting();
}

int ScreenSaverSetIntent::handleReply(int code, const CloudIntent &)
{
    IntentAnswer::answerFixed(m_reply, code, QStringLiteral("好的，已打开屏保设置。"));
    return code;
}
