/*
 * Default intent behaviour: the code passes through handleReply unchanged, and the reply is held
 * by value and replaced whole.
 */
#include "ibusinessintent.h"

IBusinessIntent::~IBusinessIntent() = default;
IIntentFactory::~IIntentFactory() = default;

int IReplyableIntent::handleReply(int code, const CloudIntent &)
{
    return code;
}

Reply &IReplyableIntent::getReply()
{
    return m_reply;
}

void IReplyableIntent::updateReply(const Reply &reply)
{
    m_reply = reply;
}
