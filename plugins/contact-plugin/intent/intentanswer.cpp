#include "intentanswer.h"

#include <QString>

const char *const kOpenedContactsText = "已为您打开联系人。";
const char *const kTimeoutText = "抱歉，请求响应超时。";

namespace {
const char *const kFailedText = "已尝试执行，但操作失败，请稍后重试。";
}

void answerCode(Reply &reply, int code, AnswerTable texts)
{
    for (const auto &entry : texts) {
        if (entry.first == code) {
            reply.update(code, QString::fromUtf8(entry.second), REPLY_TEXT);
            return;
        }
    }
    if (code >= -9999 && code <= -1)
        reply.update(code, QString::fromUtf8(kFailedText), REPLY_TEXT);
}
