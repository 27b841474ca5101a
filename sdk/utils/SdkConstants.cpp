/*
 * Defines the rename table once for all users of the header, where its size of nine is repeated.
 */
#include "SdkConstants.h"

namespace sdktext {

const KeyRename kWireNames[9] = {
    {"data_status", "dts"},   {"data_type", "dtype"},  {"data_format", "dtf"},
    {"data_encoding", "dte"}, {"data_source", "dsrc"}, {"stream_id", "stmid"},
    {"associate_id", "asid"}, {"client_timestamp", "ctimestamp"}, {"event_id", "evid"},
};

} // namespace sdktext
