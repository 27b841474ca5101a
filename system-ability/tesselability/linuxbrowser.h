/*
 * Browser ability as a QObject, so that qobject_cast can reach IBrowser; QObject has to stay the
 * first base for moc.
 */
#pragma once

#include <QObject>
#include <QString>

#include "ibrowser.h"
#include "tesselability_global.h"

class TESSEL_ABILITY_EXPORT LinuxBrowser : public QObject, public IBrowser
{
    Q_OBJECT
    Q_INTERFACES(IBrowser)
public:
    explicit LinuxBrowser(QObject *parent = nullptr);
    ~LinuxBrowser() override;

    int openWebPage(const QString &address) override;
    int searchKeyword(const QString &keywords) override;
};
