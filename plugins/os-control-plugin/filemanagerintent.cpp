/*
 * Checks the requested operation, looks the folder name up in the configuration and has the file
 * manager show the result. action() stops at the first failed check. Whichever code results goes
 * through handleReply(), which words the answer in m_reply and returns the code unchanged.
 */
#include "filemanagerintent.h"

#include <QDebug>

#include <memory>

#include "abilitycode.h"
#include "configmanager.h"
#include "ifilemanager.h"
#include "intentanswer.h"
#include "oscontrolconfig.h"
#include "tesselabilitymanager.h"

namespace {
const QString kOperation = QStringLiteral("operation");
const QString kObject = QStringLiteral("object");
const QString kMissingSlot = QStringLiteral("Cannot find app launch required slot: ");
} // namespace

FileManagerIntent::FileManagerIntent(QObject *parent) : QObject(parent) {}

int FileManagerIntent::action(const CloudIntent &intent)
{
    QString operation;
    if (!intent.getSlotValueByName(kOperation, operation)) {
        qCritical().noquote() << kMissingSlot + kOperation;
        return handleReply(RET_SLOT_MISSING, intent);
    }
    // The comparison is exact and case-sensitive, and it comes before object is read, so an
    // unsupported operation is reported as such even when object is missing too.
    if (operation != QLatin1String("open"))
        return handleReply(ERR_OPERATION_UNSUPPORTED, intent);
    return handleReply(showFolder(intent), intent);
}

int FileManagerIntent::showFolder(const CloudIntent &intent)
{
    QString object;
    if (!intent.getSlotValueByName(kObject, object)) {
        qCritical().noquote() << kMissingSlot + kObject;
        return RET_SLOT_MISSING;
    }
    QString folder;
    // An object "music" is looked up as "/OSControl/FILE_MANAGER/OpenFileMapping/music"; an
    // unmapped name returns -13002 before a file manager is created.
    if (!ConfigManager::instance()->query(QLatin1String(OSControlConfig::kOpenFileMapping) + object, folder))
        return ERR_FOLDER_NOT_MAPPED;
    std::unique_ptr<IFileManager> fileManager(TesselAbilityManager::instance()->createFileManager());
    return fileManager->showFolder(folder);
}

int FileManagerIntent::handleReply(int code, const CloudIntent &intent)
{
    // -102 is answered here, while -13002 and -13003 lie below the generic band and get the
    // wording further down.
    if (IntentAnswer::answerGenericFailure(m_reply, code))
        return code;
    // The user's own words; both places are filled in one pass, so words
    // that look like "%2" stay as they were said.
    const QString operation = IntentAnswer::spokenWords(intent, kOperation);
    const QString object = IntentAnswer::spokenWords(intent, kObject);
    if (code == ERR_OPERATION_UNSUPPORTED || code == ERR_FOLDER_NOT_MAPPED)
        IntentAnswer::answer(m_reply, code, QStringLiteral("抱歉，不支持%1%2操作。").arg(operation, object));
    else if (code == RET_OK)
        IntentAnswer::answer(m_reply, code, QStringLiteral("好的，已为您%1%2。").arg(operation, object));
    return code;
}
