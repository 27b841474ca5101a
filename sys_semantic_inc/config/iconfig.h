/*
 * Abstract configuration lookup: text or list queries by key over content filled from a JSON
 * value, with success reported as a bool.
 */
#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

class IConfig
{
public:
    virtual ~IConfig() = default;
    virtual bool query(const QString &key, QString &value) = 0;
    virtual bool query(const QString &key, QStringList &values) = 0;
    virtual bool fromJson(const QJsonValue &value) = 0;
    virtual bool contains(const QString &key) = 0;
};
