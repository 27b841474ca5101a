/*
 * Creates the module's single speech-service session object on the first call and returns that
 * same object to every caller.
 */
#include "controlsession.h"

#include "ruvovozirsession.h"

RUVovozirSession &controlSession()
{
    static RUVovozirSession session(RUVovozirSession::Options {
        QStringLiteral("ovd-control-center"),
        {QStringLiteral("tts"), QStringLiteral("iat"), QStringLiteral("trans"), QStringLiteral("record"),
         QStringLiteral("aqc")},
        kControlSessionTimeoutMs, true});
    return session;
}
