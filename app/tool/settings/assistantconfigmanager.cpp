/*
 * Typed access to the main settings store through one static instance. Each getter hands stored()
 * a lambda that calls the matching setter, so the first read of a missing key also writes its
 * default. The speaker is the one value checked before it is written, because getTtsParamString()
 * joins it into a comma-separated string.
 */
#include "assistantconfigmanager.h"

#include "appinfo.h"

#include <QDebug>

namespace {
const QString kBootUp = QStringLiteral("base/bootup");
const QString kLanguage = QStringLiteral("base/language");
const QString kSpeaker = QStringLiteral("tts/speaker");
} // namespace

AssistantConfigManager *AssistantConfigManager::getInstance()
{
    static AssistantConfigManager instance;
    return &instance;
}

AssistantConfigManager::AssistantConfigManager()
    : SettingsStore("zirarududoz")
{
}

void AssistantConfigManager::setBootUp(bool enable)
{
    m_settings->setValue(kBootUp, enable);
}

bool AssistantConfigManager::getBootUp()
{
    return stored(kBootUp, [this] { setBootUp(true); }).toBool();
}

void AssistantConfigManager::setLanguage(const QString &language)
{
    m_settings->setValue(kLanguage, language);
}

QString AssistantConfigManager::getLanguage()
{
    return stored(kLanguage, [this] { setLanguage(QStringLiteral("zh_cn")); }).toString();
}

bool AssistantConfigManager::isVoiceIdentifier(const QString &speaker)
{
    if (speaker.isEmpty())
        return false;
    for (const QChar c : speaker) {
        const ushort u = c.unicode();
        // Plain ASCII ranges, not QChar::isLetter(), which accepts letters of other scripts. A
        // comma or an equals sign would start another parameter.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
                        || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

void AssistantConfigManager::setSpeaker(const QString &speaker)
{
    if (!isVoiceIdentifier(speaker)) {
        qWarning() << "setSpeaker: refused, not a voice identifier:" << speaker;
        return;
    }
    m_settings->setValue(kSpeaker, speaker);
}

QString AssistantConfigManager::getSpeaker()
{
    // The default passes through the same check; were it refused, nothing would be stored and the
    // result would be an empty string.
    return stored(kSpeaker, [this] {
               setSpeaker(QString::fromLatin1(AppInfo::kDefaultSpeaker));
           }).toString();
}

QString AssistantConfigManager::getTtsParamString()
{
    return QStringLiteral("ent=xtts,vcn=") + getSpeaker() + QStringLiteral(",speed=50,pitch=50,volume=60");
}
