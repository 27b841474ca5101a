/*
 * Hands the service name "capAndRec" to the DesktopActionPlugin base.
 */
#include "capturerecordplugin.h"

CaptureRecordPlugin::CaptureRecordPlugin(QObject *parent)
    : QObject(parent), DesktopActionPlugin(QStringLiteral("capAndRec"))
{
}
