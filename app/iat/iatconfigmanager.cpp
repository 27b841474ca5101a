/*
 * Keeps the dictation settings and builds the session parameters from them. Each getter hands
 * stored() a callback that writes the default through the matching setter, so defaults pass the
 * same range check as values from outside. Reading a setting can therefore write to the store.
 */
#include "iatconfigmanager.h"

#include <QDebug>

namespace {
const QString kEnable = QStringLiteral("base/enable");
const QString kLanguage = QStringLiteral("base/language");
const QString kEos = QStringLiteral("base/eos");
const QString kBos = QStringLiteral("base/bos");
// The keys name the saved values, capitals included; changing the spelling would leave a user's
// saved value unread.
const QString kBosWarning = QStringLiteral("base/BosWarning");
// The limit itself is allowed: 10000 is stored and 10001 refused. Lowering it below a default,
// such as the 10000 of getEos, would make the callback's own write fail.
const unsigned kMaxTimeoutMs = 10000;
} // namespace

// Created on the first call and kept until the program ends; callers must not delete it.
IatConfigManager *IatConfigManager::getInstance()
{
    static IatConfigManager instance;
    return &instance;
}

IatConfigManager::IatConfigManager()
    : SettingsStore("zirarududoz-iat")
{
}

void IatConfigManager::setIatEnable(bool enable)
{
    qInfo() << "setIatEnable" << enable;
    m_settings->setValue(kEnable, enable);
}

bool IatConfigManager::getIatEnable()
{
    const bool enable = stored(kEnable, [this] { setIatEnable(true); }).toBool();
    qInfo() << "getIatEnable" << enable;
    return enable;
}

void IatConfigManager::setIatLanguage(const QString &language)
{
    m_settings->setValue(kLanguage, language);
}

QString IatConfigManager::getIatLanguage()
{
    return stored(kLanguage, [this] { setIatLanguage(QStringLiteral("zh_cn")); }).toString();
}

bool IatConfigManager::setTimeout(const QString &key, int value)
{
    // Taken as unsigned, so a negative value is refused as too large.
    if (static_cast<unsigned>(value) > kMaxTimeoutMs)
        return false;
    m_settings->setValue(key, value);
    return true;
}

bool IatConfigManager::setEos(int eos)
{
    return setTimeout(kEos, eos);
}

int IatConfigManager::getEos()
{
    return stored(kEos, [this] { setEos(10000); }).toInt();
}

bool IatConfigManager::setBos(int bos)
{
    return setTimeout(kBos, bos);
}

int IatConfigManager::getBos()
{
    return stored(kBos, [this] { setBos(10000); }).toInt();
}

bool IatConfigManager::setBosWarning(int warningTime)
{
    return setTimeout(kBosWarning, warningTime);
}

int IatConfigManager::getBosWarning()
{
    return stored(kBosWarning, [this] { setBosWarning(5000); }).toInt();
}

// Reads the language and both time-outs at call time, so a changed setting counts from the next
// session on. The time-outs go in as text, such as "10000". The enable switch and the BosWarning
// time are not part of the parameters.
QVariantMap IatConfigManager::getIatParams()
{
    QVariantMap params;
    params.insert(QStringLiteral("sub"), QStringLiteral("iat"));
    params.insert(QStringLiteral("dwa"), QStringLiteral("wpgs"));
    params.insert(QStringLiteral("language"), getIatLanguage());
    params.insert(QStringLiteral("accent"), QStringLiteral("mandarin"));
    params.insert(QStringLiteral("sample_rate"), QStringLiteral("16000"));
    params.insert(QStringLiteral("vad_eos"), QString::number(getEos()));
    params.insert(QStringLiteral("vad_bos"), QString::number(getBos()));
    params.insert(QStringLiteral("result_type"), QStringLiteral("json"));
    params.insert(QStringLiteral("result_encoding"), QStringLiteral("utf8"));
    return params;
}
