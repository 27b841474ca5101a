/*
 * Declares the read-aloud settings; private inheritance and a private constructor leave
 * getInstance() and these accessors as the way in for callers.
 */
#pragma once

#include "settingsstore.h"

#include <QString>

// The read-aloud store "zirarududoz-tts".
class TtsConfigManager : private SettingsStore
{
public:
    static TtsConfigManager *getInstance();

    void setTTSEnable(bool enable);
    bool getTTSEnable();
    void setEnableWindow(bool enable);
    bool getEnableWindow();
    void setSpeaker(const QString &speaker);
    QString getSpeaker();

private:
    TtsConfigManager();
    ~TtsConfigManager() = default;
};
