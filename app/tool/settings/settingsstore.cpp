/*
 * Opens the QSettings named after the store and owns it until the destructor deletes it.
 */
#include "settingsstore.h"

#include "appinfo.h"

SettingsStore::SettingsStore(const char *storeName)
    : m_settings(new QSettings(QSettings::NativeFormat, QSettings::UserScope,
                               QString::fromLatin1(AppInfo::kOrganizationName), QString::fromLatin1(storeName)))
{
}

SettingsStore::~SettingsStore()
{
    delete m_settings;
}
