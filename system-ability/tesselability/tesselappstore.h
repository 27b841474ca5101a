#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "iappstore.h"
#include "tesselability_global.h"

class TESSEL_ABILITY_EXPORT TesselAppStore : public QObject, public IAppStore
{
    Q_OBJECT
    Q_INTERFACES(IAppStore)
public:
    explicit TesselAppStore(QObject *parent = nullptr);
    ~TesselAppStore() override;

    int installApp(const QString &app) override;
    int uninstallApp(const QString &app) override;
    int updateApp(const QString &app) override;
    int updateAllApp() override;
    int showCategory(const QString &category) override;

    // The code of the store's answer: its "error_type", none for success.
    int convertErrorMessage(const QVariantMap &reply);
};
