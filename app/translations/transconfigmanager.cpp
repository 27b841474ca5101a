/*
 * Holds the translation switch, status and language pair as three keys behind one process-wide
 * instance. Setters write through m_settings of the SettingsStore base. Getters read through
 * stored() and pass it a lambda that calls the matching setter with the default, so a default
 * takes the same path as a value set by a caller.
 */
#include "transconfigmanager.h"

#include <QDebug>

namespace {
const QString kEnable = QStringLiteral("base/enable");
const QString kStatus = QStringLiteral("base/status");
const QString kLanguage = QStringLiteral("base/language");
} // namespace

TransConfigManager *TransConfigManager::getInstance()
{
    static TransConfigManager instance;
    return &instance;
}

TransConfigManager::TransConfigManager()
    : SettingsStore("zirarududoz-trans")
{
}

void TransConfigManager::setTransEnable(bool enable)
{
    m_settings->setValue(kEnable, enable);
}

bool TransConfigManager::getTransEnable()
{
    const bool enable = stored(kEnable, [this] { setTransEnable(true); }).toBool();
    qInfo() << "getTransEnable" << enable;
    return enable;
}

void TransConfigManager::setTransStatus(bool status)
{
    m_settings->setValue(kStatus, status);
}

bool TransConfigManager::getTransStatus()
{
    const bool status = stored(kStatus, [this] { setTransStatus(true); }).toBool();
    qInfo() << "getTransStatus" << status;
    return status;
}

void TransConfigManager::setTransLanguage(const QString &language)
{
    m_settings->setValue(kLanguage, language);
}

QString TransConfigManager::getTransLanguage()
{
    // The default pair has "en" as its source and "cn" as its target.
    return stored(kLanguage, [this] { setTransLanguage(QStringLiteral("en|cn")); }).toString();
}
