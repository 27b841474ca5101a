/*
 * Registers one name and creates a plain TestService for each request.
 */
#include "uppersuffixplugin.h"

#include "testservice.h"

UpperSuffixPlugin::UpperSuffixPlugin() : ServicePluginBase({QStringLiteral("UpperSuffix")}) {}

IService *UpperSuffixPlugin::newService(const QString &name)
{
    return new TestService(name);
}
