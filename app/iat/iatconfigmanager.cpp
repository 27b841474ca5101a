#include "iatconfigmanager.h"

// STAND-IN, see iatconfigmanager.h.
IatConfigManager *IatConfigManager::getInstance()
{
    static IatConfigManager instance;
    return &instance;
}

QVariantMap IatConfigManager::getIatParams() const
{
    return {
        {QStringLiteral("sub"), QStringLiteral("iat")},
        {QStringLiteral("dwa"), QStringLiteral("wpgs")},
        {QStringLiteral("language"), QStringLiteral("zh_cn")},
        {QStringLiteral("accent"), QStringLiteral("mandarin")},
        {QStringLiteral("sample_rate"), QStringLiteral("16000")},
        {QStringLiteral("vad_eos"), QString::number(10000)},
        {QStringLiteral("vad_bos"), QString::number(10000)},
        {QStringLiteral("result_type"), QStringLiteral("json")},
        {QStringLiteral("result_encoding"), QStringLiteral("utf8")},
    };
}
