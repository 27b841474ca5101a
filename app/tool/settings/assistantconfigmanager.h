#pragma once

#include "settingsstore.h"

#include <QString>

// The assistant's main store "zirarududoz".
class AssistantConfigManager : private SettingsStore
{
public:
    static AssistantConfigManager *getInstance();

    void setBootUp(bool enable);
    bool getBootUp();
    void setLanguage(const QString &language);
    QString getLanguage();
    // The voice is pasted into the synthesis parameter string, so only a
    // voice identifier (ASCII letters, digits, "_" and "-") is stored;
    // anything else is refused with a warning.
    void setSpeaker(const QString &speaker);
    QString getSpeaker();

    // "ent=xtts,vcn=<speaker>,speed=50,pitch=50,volume=60"
    QString getTtsParamString();

    static bool isVoiceIdentifier(const QString &speaker);

private:
    AssistantConfigManager();
    ~AssistantConfigManager() = default;
};
