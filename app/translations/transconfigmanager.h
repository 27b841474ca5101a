#pragma once

#include "settingsstore.h"

#include <QString>

// The translation store "zirarududoz-trans".
class TransConfigManager : private SettingsStore
{
public:
    static TransConfigManager *getInstance();

    void setTransEnable(bool enable);
    bool getTransEnable();
    void setTransStatus(bool status);
    bool getTransStatus();
    // A language pair, source and target separated by "|"; stored as given.
    void setTransLanguage(const QString &language);
    QString getTransLanguage();

private:
    TransConfigManager();
    ~TransConfigManager() = default;
};
