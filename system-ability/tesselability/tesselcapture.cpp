#include "tesselcapture.h"

#include <QDebug>
#include <QProcess>

#include "abilitycode.h"
#include "programcheck.h"
#include "tzpaths.h"

TesselCapture::TesselCapture(QObject *parent)
    : QObject(parent), m_execPath(TzPaths::systemPath(QStringLiteral("/usr/bin/tessel-screen-recorder")))
{
}

TesselCapture::~TesselCapture() = default;

int TesselCapture::checkExec()
{
    return checkProgram(m_execPath, ERR_RECORDER_MISSING, ERR_RECORDER_NOT_EXECUTABLE);
}

int TesselCapture::startCapture()
{
    const int checked = checkExec();
    if (checked != RET_OK)
        return checked;
    if (!QProcess::startDetached(m_execPath, {})) {
        qCritical() << "Cannot start screen capture";
        return ERR_CAPTURE_FAILED;
    }
    return RET_OK;
}

int TesselCapture::startRecord()
{
    const int checked = checkExec();
    if (checked != RET_OK)
        return checked;
    if (!QProcess::startDetached(m_execPath, {QStringLiteral("screenRecord")})) {
        qCritical() << "Cannot start screen record";
        return ERR_CAPTURE_FAILED;
    }
    return RET_OK;
}
