#pragma once

class RUVovozirSession;

// The settings module's speech-service sessions: application id
// "ovd-control-center", strict answers, and a create that waits at most
// kControlSessionTimeoutMs, since the pages wait for it on the GUI thread.
constexpr int kControlSessionTimeoutMs = 500;
RUVovozirSession &controlSession();
