/*
 * Fixes the numeric values of commands, events, agent states and log levels. Each value is written
 * out, so inserting an entry does not shift the others under an already built client.
 */
#ifndef NAXO_DEFS_H
#define NAXO_DEFS_H

// The numbers the application and the SDK share.
namespace naxo {

// The numbers have gaps: 11, 12 and 26 are not assigned.
enum CommandType {
    CMD_GET_STATE = 1,
    CMD_WRITE = 2,
    CMD_STOP_WRITE = 3,
    CMD_RESET = 4,
    CMD_START = 5,
    CMD_STOP = 6,
    CMD_WAKEUP = 7,
    CMD_RESET_WAKEUP = 8,
    CMD_SET_BEAM = 9,
    CMD_SET_PARAMS = 10,
    CMD_SYNC = 13,
    CMD_START_SAVE = 14,
    CMD_STOP_SAVE = 15,
    CMD_BUILD_GRAMMAR = 16,
    CMD_UPDATE_LOCAL_LEXICON = 17,
    CMD_START_THROW_AUDIO = 18,
    CMD_STOP_THROW_AUDIO = 19,
    CMD_RESULT_VALIDATION_ACK = 20,
    CMD_CLEAN_DIALOG_HISTORY = 21,
    CMD_START_RECORD = 22,
    CMD_STOP_RECORD = 23,
    CMD_QUERY_SYNC_STATUS = 24,
    CMD_QUERY_PARAMS = 25,
    CMD_TTS = 27,
};

enum EventType {
    EVENT_RESULT = 1,
    EVENT_ERROR = 2,
    EVENT_STATE = 3,
    EVENT_WAKEUP = 4,
    EVENT_SLEEP = 5,
    EVENT_VAD = 6,
    EVENT_CMD_RETURN = 8,
    EVENT_CONNECTED_TO_SERVER = 13,
    EVENT_SERVER_DISCONNECTED = 14,
};

enum AgentState {
    STATE_IDLE = 1,
    STATE_READY = 2,
    STATE_WORKING = 3,
};

// A record is kept when its level is at least the threshold.
enum LogLevel {
    // Info ranks below debug here: a threshold of LOG_DEBUG (1) drops info records (0).
    LOG_INFO = 0,
    LOG_DEBUG = 1,
    LOG_WARN = 2,
    LOG_ERROR = 3,
    // As a threshold this exceeds the four levels above, so it drops them all.
    LOG_NONE = 4,
};

} // namespace naxo

#endif
