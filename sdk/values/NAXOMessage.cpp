/*
 * Builds messages and ends them in two separate steps: releaseData gives up the buffer reference,
 * destroy deletes the message alone. create returns null when the nothrow new gets no memory for
 * the object.
 */
#include "NAXOMessage.h"

#include <new>

namespace naxo {

INAXOMessage::~INAXOMessage() = default;

INAXOMessage* INAXOMessage::create(int msgType, int arg1, int arg2, const char* params, Buffer* data)
{
    return new (std::nothrow) NAXOMessage(msgType, arg1, arg2, params, data);
}

NAXOMessage::NAXOMessage(int msgType)
    : NAXOMessage(msgType, 0, 0, nullptr, nullptr)
{
}

NAXOMessage::NAXOMessage(int msgType, int arg1, int arg2, const char* params, Buffer* data)
    : mMsgType(msgType), mArg1(arg1), mArg2(arg2), mParams(params != nullptr ? params : ""), mData(data)
{
}

NAXOMessage::~NAXOMessage() = default;

void NAXOMessage::releaseData()
{
    if (mData != nullptr) {
        mData->release(0);
        // Cleared so that a second call releases nothing.
        mData = nullptr;
    }
}

void NAXOMessage::destroy()
{
    delete this;
}

} // namespace naxo
