#pragma once

#include <QObject>
#include <QString>

#include "imail.h"
#include "tesselability_global.h"

// Starts the mail launcher (under the root prefix), detached; sending and
// receiving have no effect.
class TESSEL_ABILITY_EXPORT TesselMail : public QObject, public IMail
{
    Q_OBJECT
    Q_INTERFACES(IMail)
public:
    explicit TesselMail(QObject *parent = nullptr);
    ~TesselMail() override;

    int writeMail() override;
    int sendMail() override;
    int recvMail() override;

private:
    QString m_execPath;
};
