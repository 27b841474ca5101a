/*
 * Abstract schedule operations that take their details as a JSON object and return an int status.
 * querySchedule alone also hands data back, through its QVariant reference.
 */
#pragma once

#include <QJsonObject>
#include <QVariant>
#include <QObject>

#include "tesselability_global.h"

// The calendar's schedules.
class TESSEL_ABILITY_EXPORT ISchedule
{
public:
    virtual ~ISchedule() = default;
    virtual int createSchedule(const QJsonObject &schedule) = 0;
    virtual int viewSchedule(const QJsonObject &schedule) = 0;
    virtual int querySchedule(const QJsonObject &schedule, QVariant &result) = 0;
    virtual int cancelSchedule(const QJsonObject &schedule) = 0;
};
Q_DECLARE_INTERFACE(ISchedule, "ISchedule")
