/*
 * Provides one session for the whole process, set up for "tts", "iat" and "trans" and created by
 * the first instance() call.
 */
#include "transruvovozirsession.h"

TransRUVovozirSession::TransRUVovozirSession()
    : RUVovozirSession(Options {QStringLiteral("TesselZIRarududoz"),
                                {QStringLiteral("tts"), QStringLiteral("iat"), QStringLiteral("trans")}, -1, false})
{
}

TransRUVovozirSession *TransRUVovozirSession::instance()
{
    static TransRUVovozirSession session;
    return &session;
}
