/*
 * Opens or searches the manual for a topic and words the result. searchManual first looks for a
 * configured category and falls back to a search; its code tells handleReply which of the two
 * happened.
 */
#include "searchhelpintent.h"

#include <memory>

#include "abilitycode.h"
#include "configmanager.h"
#include "desktopanswer.h"
#include "imanual.h"
#include "tesselabilitymanager.h"

namespace {
const QString kContent = QStringLiteral("content");
} // namespace

// Before C++17 this definition is needed once the array is used through a pointer, as when it is
// passed to loadConfig.
constexpr char SearchHelpIntent::kConfigFile[];

SearchHelpIntent::SearchHelpIntent(QObject *parent) : QObject(parent) {}

int SearchHelpIntent::action(const CloudIntent &intent)
{
    return handleReply(searchManual(intent), intent);
}

int SearchHelpIntent::searchManual(const CloudIntent &intent)
{
    QString topic;
    if (!DesktopAnswer::requiredSlot(intent, kContent, topic, "Cannot find helper required slot: "))
        return RET_SLOT_MISSING;
    std::unique_ptr<IManual> manual(TesselAbilityManager::instance()->createManual());
    QString category;
    if (ConfigManager::instance()->query(QStringLiteral("/helpDoc/Search/Manual/") + topic, category))
        return manual->showCategory(category);
    // The words as spoken; the normalised topic only when there are none.
    intent.getValueOnlyByName(kContent, topic);
    const int code = manual->searchKeywork(topic);
    // A successful search gets its own code, so the answer says searched and not opened; action
    // then returns -11002, not 0. Failures pass through unchanged.
    return code == RET_OK ? int(RET_MANUAL_SEARCHED) : code;
}

// The spoken words, not the normalised topic, fill %1.
int SearchHelpIntent::handleReply(int code, const CloudIntent &intent)
{
    return DesktopAnswer::answer(m_reply, code,
                                 {
                                     {RET_MANUAL_SEARCHED, "已为您搜索%1的帮助页面，供您参考。"},
                                     {RET_OK, "已为您打开%1的帮助页面，供您参考。"},
                                 },
                                 {IntentAnswer::spokenWords(intent, kContent)}, {ERR_MANUAL_FAILED});
}
