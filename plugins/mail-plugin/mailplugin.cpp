/*
 * Passes the service name to the base that creates the services.
 */
#include "mailplugin.h"

MailPlugin::MailPlugin(QObject *parent) : QObject(parent), DesktopActionPlugin(QStringLiteral("mail")) {}
