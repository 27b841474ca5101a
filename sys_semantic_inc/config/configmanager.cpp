/*
 * Loads nested JSON objects into one flat table and answers lookups from it. init has the loader
 * parse the file, then fromJson starts at the prefix "/" and createMap walks the tree, adding one
 * entry per text member. Queries return false for an unknown key and leave the output argument
 * unchanged.
 */
#include "configmanager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

ConfigManager *ConfigManager::instance()
{
    static ConfigManager manager;
    return &manager;
}

ConfigManager::ConfigManager() = default;

ConfigManager::~ConfigManager() = default;

bool ConfigManager::contains(const QString &key)
{
    return m_table.contains(key);
}

bool ConfigManager::query(const QString &key, QString &value)
{
    if (!contains(key)) {
        qDebug().noquote() << "Cannot find config: " + key;
        return false;
    }
    // Read through a const reference: concurrent queries must not detach.
    const auto &table = m_table;
    value = table.value(key);
    return true;
}

bool ConfigManager::query(const QString &key, QStringList &values)
{
    QString text;
    if (!query(key, text))
        return false;
    // Empty parts are kept: "a||b" gives three items, and an empty text gives one empty item.
    values = text.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    return true;
}

bool ConfigManager::fromJson(const QJsonValue &value)
{
    return createMap(QStringLiteral("/"), value);
}

bool ConfigManager::createMap(const QString &prefix, const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonValue member = it.value();
        if (member.isObject()) {
            // {"a":{"b":"x"}} recurses with the prefix "/a/" and stores "x" under "/a/b".
            if (!createMap(prefix + it.key() + QLatin1Char('/'), member))
                return false;
        } else if (member.isString()) {
            // Inserting a path that is already present replaces its value, so a later init
            // overrides an earlier one.
            m_table.insert(prefix + it.key(), member.toString());
        } else {
            // Numbers, booleans, arrays and null end the walk; entries added before that stay in
            // the table.
            qCritical() << "This config can only contain string&dict";
            return false;
        }
    }
    return true;
}

bool ConfigManager::init(const QString &path)
{
    // The document stays the loader's; it must not be deleted here.
    QJsonDocument *document = m_loader.load(path);
    if (!document || !document->isObject()) {
        qCritical() << "config root must be a object.";
        return false;
    }
    const bool ok = fromJson(document->object());
    if (ok)
        qInfo().noquote() << "Load config successfully: " + path;
    else
        qCritical().noquote() << "Parse Config failed: " + path;
    return ok;
}

void ConfigManager::dump()
{
    for (auto it = m_table.constBegin(); it != m_table.constEnd(); ++it)
        qCritical().noquote() << "{" + it.key() + ", " + it.value() + "}";
}
