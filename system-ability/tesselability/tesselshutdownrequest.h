#pragma once

#include <QObject>

#include "ishutdownrequest.h"
#include "tesselability_global.h"

// Only asks the front ends to show themselves; the user decides there.
class TESSEL_ABILITY_EXPORT TesselShutdownRequest : public QObject, public IShutdownRequest
{
    Q_OBJECT
    Q_INTERFACES(IShutdownRequest)
public:
    explicit TesselShutdownRequest(QObject *parent = nullptr);
    ~TesselShutdownRequest() override;

    int requestConfirm() override;
    int requestLockScreen() override;
};
