/*
 * Opens the file manager and words the outcome. The code returned by launch goes straight into
 * handleReply, which sets the matching text and returns the code as the result of action.
 */
#include "filemanagerintents.h"

#include <memory>

#include "abilitycode.h"
#include "desktopanswer.h"
#include "ilauncher.h"
#include "tesselabilitymanager.h"
#include "tzpaths.h"

FileSearchIntent::FileSearchIntent(QObject *parent) : QObject(parent) {}

int FileSearchIntent::action(const CloudIntent &intent)
{
    return handleReply(launch(intent), intent);
}

int FileSearchIntent::launch(const CloudIntent &)
{
    // Owned here and destroyed on return, once the launch has given its code.
    std::unique_ptr<ILauncher> launcher(TesselAbilityManager::instance()->createLauncher());
    return launcher->launchDesktop(TzPaths::systemPath(QStringLiteral("/usr/share/applications/ovd-file-manager.desktop")));
}

// Ignores the intent, since none of the texts quotes the user.
int FileSearchIntent::handleReply(int code, const CloudIntent &)
{
    return DesktopAnswer::answer(m_reply, code,
                                 {
                                     {ERR_FILE_NOT_EXIST, "应用不存在，请先安装文件管理器。"},
                                     {ERR_NO_DEFAULT_APP, "未知应用，我不知道怎么打开文件管理器。"},
                                     {RET_OK, "好的，已为您打开文件管理器。"},
                                 });
}
