/*
 * Declares a command message of a type, two arguments, a parameter text and an optional buffer;
 * after construction only releaseData changes it.
 */
#ifndef NAXO_NAXOMESSAGE_H
#define NAXO_NAXOMESSAGE_H

#include <string>

#include "naxo/INAXOMessage.h"

namespace naxo {

// The SDK's command message; the destructor leaves the buffer alone.
class NAXOMessage : public INAXOMessage {
public:
    explicit NAXOMessage(int msgType);
    NAXOMessage(int msgType, int arg1, int arg2, const char* params, Buffer* data);
    ~NAXOMessage() override;

    int getMsgType() const override { return mMsgType; }
    int getArg1() const override { return mArg1; }
    int getArg2() const override { return mArg2; }
    const char* getParams() const override { return mParams.c_str(); }
    // Lends the buffer without acquiring it; null after releaseData.
    Buffer* getData() const override { return mData; }
    void releaseData() override;
    void destroy() override;

private:
    int mMsgType;
    int mArg1;
    int mArg2;
    // Own copy of the text; null params become empty, so getParams never returns null.
    std::string mParams;
    Buffer* mData;
};

} // namespace naxo

#endif
