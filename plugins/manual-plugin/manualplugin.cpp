#include "manualplugin.h"

#include "searchhelpintent.h"

ManualPlugin::ManualPlugin(QObject *parent) : QObject(parent), DesktopActionPlugin(QStringLiteral("helpDoc")) {}

int ManualPlugin::init()
{
    loadConfig(SearchHelpIntent::kConfigFile); // a failed load is logged by the loader
    return RET_OK;
}
