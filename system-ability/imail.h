#pragma once


#include <QObject>

#include "tesselability_global.h"

// The mail composer; sending and receiving have no effect.
class TESSEL_ABILITY_EXPORT IMail
{
public:
    virtual ~IMail() = default;
    virtual int writeMail() = 0;
    virtual int sendMail() = 0;
    virtual int recvMail() = 0;
};
Q_DECLARE_INTERFACE(IMail, "IMail")
