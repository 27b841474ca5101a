#pragma once

#include <QObject>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include "ischedule.h"
#include "tesselability_global.h"

// The calendar application's exported interface; the schedule data is its own business.
class TESSEL_ABILITY_EXPORT TesselCalendar : public QObject, public ISchedule
{
    Q_OBJECT
    Q_INTERFACES(ISchedule)
public:
    explicit TesselCalendar(QObject *parent = nullptr);
    ~TesselCalendar() override;

    int createSchedule(const QJsonObject &data) override;
    int viewSchedule(const QJsonObject &data) override;
    int querySchedule(const QJsonObject &data, QVariant &result) override;
    int cancelSchedule(const QJsonObject &data) override;

    // result is written only when the call succeeded.
    virtual int invoke(const QString &action, const QJsonObject &data, QVariant &result);
};
