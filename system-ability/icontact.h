#pragma once

#include <QString>
#include <QObject>

#include "tesselability_global.h"

// Actions of the contacts application, answered by its signal.
class TESSEL_ABILITY_EXPORT IContact
{
public:
    virtual ~IContact() = default;
    virtual int setWaitTimeOut(const int &milliseconds) = 0;
    virtual int executeInvokeAction(const QString &action, const QString &parameter, QString &result) = 0;
};
Q_DECLARE_INTERFACE(IContact, "IContact")
