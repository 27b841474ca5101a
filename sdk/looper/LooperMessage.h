/*
 * A plain value passed by copy: each copy owns its string and holds a strong reference to obj,
 * which keeps that object alive until the last holder lets go.
 */
#ifndef NAXO_LOOPERMESSAGE_H
#define NAXO_LOOPERMESSAGE_H

#include <cstdint>
#include <string>

#include <utils/RefBase.h>

// The record every SDK worker thread receives; copies share obj.
struct LooperMessage {
    int32_t what = 0;
    int32_t arg1 = 0;
    int32_t arg2 = 0;
    std::string str;
    android::sp<android::RefBase> obj;

    LooperMessage() = default;
    explicit LooperMessage(int32_t w, int32_t a1 = 0, int32_t a2 = 0, std::string s = std::string(),
                           const android::sp<android::RefBase>& o = nullptr)
        : what(w), arg1(a1), arg2(a2), str(std::move(s)), obj(o)
    {
    }
};

#endif
