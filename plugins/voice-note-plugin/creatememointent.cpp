/*
 * Answers one cloud intent in two steps: action() takes the code from handleCreateMemo() and gives
 * it to handleReply(), which passes it with m_reply to DesktopAnswer.
 */
#include "creatememointent.h"

#include <memory>

#include "abilitycode.h"
#include "desktopanswer.h"
#include "ivoicememo.h"
#include "tesselabilitymanager.h"

CreateMemoIntent::CreateMemoIntent(QObject *parent) : QObject(parent) {}

int CreateMemoIntent::action(const CloudIntent &intent)
{
    return handleReply(handleCreateMemo(intent), intent);
}

int CreateMemoIntent::handleCreateMemo(const CloudIntent &)
{
    // The unique_ptr owns the memo object, which is deleted when this method returns.
    std::unique_ptr<IVoiceMemo> memo(TesselAbilityManager::instance()->createVoiceNote());
    return memo->createMemo();
}

int CreateMemoIntent::handleReply(int code, const CloudIntent &)
{
    return DesktopAnswer::answer(m_reply, code, {{RET_OK, "好的，已为您新建语音备忘录。"}}, {}, {ERR_VOICE_MEMO_FAILED});
}
