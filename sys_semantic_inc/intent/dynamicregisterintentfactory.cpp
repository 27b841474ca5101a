/*
 * Maps intent names to creator functions and runs the matching one on request; registration must
 * finish before concurrent lookups begin, since no lock is taken.
 */
#include "dynamicregisterintentfactory.h"

DynamicRegisterIntentFactory::DynamicRegisterIntentFactory(QObject *parent) : QObject(parent) {}

DynamicRegisterIntentFactory::~DynamicRegisterIntentFactory() = default;

IBusinessIntent *DynamicRegisterIntentFactory::createIntent(const QString &name)
{
    // Read-only lookup: services on several worker threads share the registry.
    const auto &registry = m_registry;
    auto it = registry.constFind(name);
    if (it == registry.constEnd())
        return nullptr;
    // Runs the creator anew on each call; creators from the registerIntent template make a new
    // T(nullptr) each time.
    return (*it)();
}

bool DynamicRegisterIntentFactory::registerIntent(const QString &name, Creator creator)
{
    if (m_registry.contains(name))
        return false;
    m_registry.insert(name, std::move(creator));
    return true;
}
