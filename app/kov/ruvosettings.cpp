/*
 * Reads and writes the scheduling service's settings through the m_settings store inherited from
 * SettingsStore, and builds the paths of its cache files. Defaults are written only where their
 * key is absent, so existing values stay.
 */
#include "ruvosettings.h"

#include <QSettings>

#ifndef TZ_RUVO_URL
#error "the scheduling server's default address comes from the build (TZ_RUVO_URL)"
#endif

namespace {
const QString kForceEnable = QStringLiteral("private-cloud-force/enable");
const QString kServerUrl = QStringLiteral("ruvo/url");
// Each name becomes one key through forceKey: "iat" gives "private-cloud-force/iat-url".
const char *const kForceNames[] = { "iat", "tts", "nlp", "trans", "ocr" };

QString forceKey(const QString &name)
{
    return QStringLiteral("private-cloud-force/") + name + QStringLiteral("-url");
}

QString cachePath(const char *name)
{
    return QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/.config/sarnova/") + QLatin1String(name);
}
} // namespace

RuvoSettings::RuvoSettings() : SettingsStore("zirarududoz-ruvo") {}

void RuvoSettings::writeForceDefaults()
{
    // The switch stands for the whole group: once it exists, no address key is added, even if one
    // is absent.
    if (m_settings->contains(kForceEnable))
        return;
    m_settings->setValue(kForceEnable, false);
    for (const char *name : kForceNames)
        m_settings->setValue(forceKey(QLatin1String(name)), QString());
}

bool RuvoSettings::forceEnabled() const
{
    return m_settings->value(kForceEnable, false).toBool();
}

QString RuvoSettings::forceUrl(const QString &name) const
{
    return m_settings->value(forceKey(name), QString()).toString();
}

QString RuvoSettings::serverUrl()
{
    // Tests for the key and not its value, so an address stored as empty is returned empty and not
    // replaced by the default.
    if (!m_settings->contains(kServerUrl))
        m_settings->setValue(kServerUrl, defaultServerUrl());
    return m_settings->value(kServerUrl, defaultServerUrl()).toString();
}

QString RuvoSettings::defaultServerUrl()
{
    return QStringLiteral(TZ_RUVO_URL);
}

QString RuvoSettings::baseCachePath()
{
    return cachePath("zirarududoz-ruvo-base-sync.dat");
}

QString RuvoSettings::customCachePath()
{
    return cachePath("zirarududoz-ruvo-custom-sync.dat");
}
