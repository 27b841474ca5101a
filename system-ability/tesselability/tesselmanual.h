/*
 * Declares the manual ability, a QObject reached through IManual, with one call for categories and
 * one for keywords.
 */
#pragma once

#include <QObject>
#include <QString>

#include "imanual.h"
#include "tesselability_global.h"

class TESSEL_ABILITY_EXPORT TesselManual : public QObject, public IManual
{
    Q_OBJECT
    Q_INTERFACES(IManual)
public:
    explicit TesselManual(QObject *parent = nullptr);
    ~TesselManual() override;

    int showCategory(const QString &category) override;
    int searchKeywork(const QString &keyword) override;
};
