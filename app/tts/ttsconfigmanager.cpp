/*
 * Keeps the read-aloud switch, the window switch and the speaker name for the whole process in one
 * instance. Each setter writes its key at once through m_settings. Each getter asks stored() for
 * the key and supplies a lambda that writes the default with the setter, so both paths use the
 * same key and type.
 */
#include "ttsconfigmanager.h"

#include "appinfo.h"

#include <QDebug>

namespace {
const QString kEnable = QStringLiteral("base/enable");
const QString kEnableWindow = QStringLiteral("base/enableWindow");
const QString kSpeaker = QStringLiteral("base/ttsspeaker");
} // namespace

TtsConfigManager *TtsConfigManager::getInstance()
{
    static TtsConfigManager instance;
    return &instance;
}

TtsConfigManager::TtsConfigManager()
    : SettingsStore("zirarududoz-tts")
{
}

void TtsConfigManager::setTTSEnable(bool enable)
{
    m_settings->setValue(kEnable, enable);
}

bool TtsConfigManager::getTTSEnable()
{
    const bool enable = stored(kEnable, [this] { setTTSEnable(true); }).toBool();
    qInfo() << "getTTSEnable" << enable;
    return enable;
}

void TtsConfigManager::setEnableWindow(bool enable)
{
    m_settings->setValue(kEnableWindow, enable);
}

bool TtsConfigManager::getEnableWindow()
{
    return stored(kEnableWindow, [this] { setEnableWindow(true); }).toBool();
}

void TtsConfigManager::setSpeaker(const QString &speaker)
{
    m_settings->setValue(kSpeaker, speaker);
}

QString TtsConfigManager::getSpeaker()
{
    // The default speaker comes from AppInfo and is converted from Latin-1.
    return stored(kSpeaker, [this] {
               setSpeaker(QString::fromLatin1(AppInfo::kDefaultSpeaker));
           }).toString();
}
