#ifndef NAXO_CONNECTION_CHIDANSWER_H
#define NAXO_CONNECTION_CHIDANSWER_H

#include <string>

// The registration service's answer: {"ret", "err"} or {"ret": 0, "chid", "uid"}.
struct ChidAnswer {
    int ret = 0;
    std::string err;
    std::string chid;
    std::string uid;
};

// True for HTTP status 200 with a body that is a JSON object; anything else
// ends the request without a channel id.
bool parseChidAnswer(int httpStatus, const std::string& body, ChidAnswer& out);

#endif
