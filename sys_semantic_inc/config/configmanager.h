#pragma once

#include <QMap>
#include <QObject>

#include "iconfig.h"
#include "jsonconfigloader.h"

// A plugin's JSON configuration flattened into "/"-separated path keys with
// text values. One singleton per plugin module.
class ConfigManager : public QObject, public IConfig
{
    Q_OBJECT
public:
    // Defined out of line: an inline accessor's static would be shared by
    // every plugin loaded into the process.
    static ConfigManager *instance();

    ConfigManager();
    ~ConfigManager() override;

    virtual bool contains(const QString &key) override;
    virtual bool query(const QString &key, QString &value) override;
    virtual bool query(const QString &key, QStringList &values) override;
    virtual bool fromJson(const QJsonValue &value) override;
    virtual bool createMap(const QString &prefix, const QJsonValue &value);
    // Adds the file's keys to the table (never clears it).
    virtual bool init(const QString &path);
    virtual void dump();

private:
    JsonConfigLoader m_loader;
    QMap<QString, QString> m_table;
};
