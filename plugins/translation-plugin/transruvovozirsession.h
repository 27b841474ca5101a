#pragma once

#include "ruvovozirsession.h"

// The plugin's client of the speech-service daemon's sessions, under the
// assistant's application id: it only frees a session of an ability ("tts",
// "iat" or "trans"; any other is ignored), without waiting.
class TransRUVovozirSession : public RUVovozirSession
{
    Q_OBJECT
public:
    static TransRUVovozirSession *instance();

private:
    TransRUVovozirSession();
};
