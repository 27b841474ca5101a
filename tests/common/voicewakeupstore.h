#ifndef TZ_TESTS_VOICEWAKEUPSTORE_H
#define TZ_TESTS_VOICEWAKEUPSTORE_H

// Qt tests only.
#include <QDir>
#include <QFile>
#include <QString>

// Voice wake-up on (one-shot off) in the wake-up store of XDG_CONFIG_HOME, as
// the settings module leaves it. Whether the store was written.
inline bool writeVoiceWakeupOn()
{
    const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/sarnova");
    QFile store(settings + QStringLiteral("/TesselVoiceWakeuper.conf"));
    return QDir().mkpath(settings) && store.open(QIODevice::WriteOnly)
        && store.write("[base]\nenable=true\nenableOneshot=false\n") > 0;
}

#endif
