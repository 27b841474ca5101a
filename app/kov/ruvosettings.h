#pragma once

#include <QString>

#include "settingsstore.h"

// The scheduling service's settings store ("zirarududoz-ruvo" of "sarnova")
// and the paths of its two encrypted cache files. Opened where it is read
// and closed again, so what is written reaches the file at once.
class RuvoSettings : public SettingsStore
{
public:
    RuvoSettings();

    // Writes "private-cloud-force/enable" = false and the five empty address
    // keys when the switch is absent.
    void writeForceDefaults();
    bool forceEnabled() const;
    // "private-cloud-force/<name>-url" ("iat", "tts", "nlp", "trans", "ocr").
    QString forceUrl(const QString &name) const;

    // "ruvo/url", the scheduling server's base address; its build default is
    // written first when the key is absent.
    QString serverUrl();
    static QString defaultServerUrl();

    // "$HOME/.config/sarnova/" and the cache's file name.
    static QString baseCachePath();
    static QString customCachePath();
};
