#include "iserviceplugin.h"

IServicePlugin::~IServicePlugin() = default;

void IServicePlugin::setMessageHandle(MessageHandle handle)
{
    m_messageHandle = std::move(handle);
}
