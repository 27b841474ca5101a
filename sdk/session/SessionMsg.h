#ifndef NAXO_SESSIONMSG_H
#define NAXO_SESSIONMSG_H

// The messages of the session thread, posted by the network workers.
enum SessionMsg {
    MSG_PUSH_STATUS = 1,
    MSG_RECV_RESULT = 2,
    MSG_PUSH_ERROR = 3,
    MSG_UP_STATUS = 4,
    MSG_UP_ERROR = 5,
    MSG_STREAM_ERROR = 6,
    MSG_SYNC_RESULT = 7,
    MSG_PUSH_READY = 8,
    MSG_RESET_CONNECTION = 9,
    MSG_HEARTBEAT = 10,
};

#endif
