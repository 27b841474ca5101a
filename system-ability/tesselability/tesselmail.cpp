/*
 * Starts the system's xdg-email program as a separate process, using a path fixed when the object
 * is built.
 */
#include "tesselmail.h"

#include <QDebug>
#include <QProcess>

#include "abilitycode.h"
#include "programcheck.h"
#include "tzpaths.h"

TesselMail::TesselMail(QObject *parent)
    : QObject(parent), m_execPath(TzPaths::systemPath(QStringLiteral("/usr/bin/xdg-email")))
{
}

TesselMail::~TesselMail() = default;

int TesselMail::writeMail()
{
    // Checked on each call, so a program installed or removed later is noticed; the codes passed
    // in are the ones reported.
    const int checked = checkProgram(m_execPath, ERR_MAIL_CLIENT_MISSING, ERR_MAIL_CLIENT_NOT_EXECUTABLE);
    if (checked != RET_OK)
        return checked;
    if (!QProcess::startDetached(m_execPath, {})) {
        qCritical() << "Cannot launch the email client";
        return ERR_MANUAL_FAILED;
    }
    return RET_OK;
}

int TesselMail::sendMail()
{
    return RET_NOT_IMPLEMENTED;
}

int TesselMail::recvMail()
{
    return RET_NOT_IMPLEMENTED;
}
