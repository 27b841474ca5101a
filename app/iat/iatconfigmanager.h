#pragma once

#include "settingsstore.h"

#include <QString>
#include <QVariantMap>

// The dictation store "zirarududoz-iat".
class IatConfigManager : private SettingsStore
{
public:
    static IatConfigManager *getInstance();

    void setIatEnable(bool enable);
    bool getIatEnable();
    void setIatLanguage(const QString &language);
    QString getIatLanguage();
    // The time-outs are milliseconds from 0 to 10000; anything else is
    // refused with false and nothing is written.
    bool setEos(int eos);
    int getEos();
    bool setBos(int bos);
    int getBos();
    bool setBosWarning(int warningTime);
    int getBosWarning();

    // Parameters of a local dictation session, built fresh on each call.
    QVariantMap getIatParams();

private:
    IatConfigManager();
    ~IatConfigManager() = default;

    bool setTimeout(const QString &key, int value);
};
