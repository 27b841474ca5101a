#pragma once

#include <QObject>
#include <QString>

#include "icapture.h"
#include "tesselability_global.h"

// Starts the screen recorder (under the root prefix), detached.
class TESSEL_ABILITY_EXPORT TesselCapture : public QObject, public ICapture
{
    Q_OBJECT
    Q_INTERFACES(ICapture)
public:
    explicit TesselCapture(QObject *parent = nullptr);
    ~TesselCapture() override;

    int startCapture() override;
    int startRecord() override;

    int checkExec();

private:
    QString m_execPath;
};
