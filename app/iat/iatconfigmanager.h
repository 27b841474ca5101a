#pragma once

#include <QVariantMap>

// STAND-IN, to be replaced by the dictation settings store: only the
// parameter map that the local dictation client reads, with the store's
// default values ("base/language" "zh_cn", "base/eos" and "base/bos" 10000).
class IatConfigManager
{
public:
    static IatConfigManager *getInstance();
    QVariantMap getIatParams() const;

private:
    IatConfigManager() = default;
};
