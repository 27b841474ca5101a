#include "ChidAnswer.h"

#include "JsonUtil.h"

bool parseChidAnswer(int httpStatus, const std::string& body, ChidAnswer& out)
{
    out = ChidAnswer();
    if (httpStatus != 200) {
        return false;
    }
    Json::Value answer;
    if (!JsonUtil::parse(body, answer) || !answer.isObject()) {
        return false;
    }
    out.ret = JsonUtil::getInt(answer, "ret", 0);
    out.err = JsonUtil::getString(answer, "err", "");
    out.chid = JsonUtil::getString(answer, "chid", "");
    out.uid = JsonUtil::getString(answer, "uid", "");
    return true;
}
