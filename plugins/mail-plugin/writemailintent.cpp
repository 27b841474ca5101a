/*
 * Opens the mail composer and turns the resulting code into an answer. The steps run in one line:
 * action calls writeMail, and handleReply words its code.
 */
#include "writemailintent.h"

#include <memory>

#include "abilitycode.h"
#include "desktopanswer.h"
#include "imail.h"
#include "tesselabilitymanager.h"

WriteMailIntent::WriteMailIntent(QObject *parent) : QObject(parent) {}

int WriteMailIntent::action(const CloudIntent &intent)
{
    return handleReply(writeMail(), intent);
}

int WriteMailIntent::writeMail()
{
    // Held only for this call; the object is destroyed as soon as the code is known.
    std::unique_ptr<IMail> mail(TesselAbilityManager::instance()->creatMail());
    return mail->writeMail();
}

int WriteMailIntent::handleReply(int code, const CloudIntent &)
{
    // One text for both client errors, so the user hears no difference, while the returned code
    // still tells them apart.
    const char *unusable = "抱歉，邮件程序不存在或没有执行权限。";
    return DesktopAnswer::answer(m_reply, code,
                                 {
                                     {ERR_MAIL_CLIENT_MISSING, unusable},
                                     {ERR_MAIL_CLIENT_NOT_EXECUTABLE, unusable},
                                     {RET_OK, "好的，已为您打开邮件撰写页面。"},
                                 },
                                 {}, {ERR_MANUAL_FAILED});
}
