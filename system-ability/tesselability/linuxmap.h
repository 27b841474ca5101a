#pragma once

#include <QObject>
#include <QString>

#include "imap.h"
#include "tesselability_global.h"

class TESSEL_ABILITY_EXPORT LinuxMap : public QObject, public IMap
{
    Q_OBJECT
    Q_INTERFACES(IMap)
public:
    explicit LinuxMap(QObject *parent = nullptr);
    ~LinuxMap() override;

    int markLocation(const QString &location) override;
    int navigation(const QString &from, const QString &to) override;
};
