#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

// What the settings stores share: one QSettings of the organisation "sarnova"
// in native format and user scope, named after the store.
class SettingsStore
{
protected:
    explicit SettingsStore(const char *storeName);
    // Deleting the settings at exit writes what is still pending.
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // A getter writes a missing key's default back through its own setter
    // (so the setter's log line appears too), then reads the key with an
    // invalid fallback so that QVariant's conversion rules apply.
    template<typename WriteDefault>
    QVariant stored(const QString &key, WriteDefault writeDefault)
    {
        if (!m_settings->contains(key))
            writeDefault();
        return m_settings->value(key, QVariant());
    }

    QSettings *m_settings;
};
