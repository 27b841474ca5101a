// Log sites of the front end: each names the source and line its readers
// know it by, and costs one level check when its severity is off.
#pragma once

#include "wkx_log.h"

#define FEA_LOG_AT(sev, src, line)                                                            \
    if (!::WKX::google::log_on(::WKX::google::sev))                                           \
        ;                                                                                     \
    else                                                                                      \
        ::WKX::google::LogMessage(src, line, ::WKX::google::sev).stream()
#define FEA_LOG_INFO(src, line) FEA_LOG_AT(INFO, src, line)
#define FEA_LOG_ERROR(src, line) FEA_LOG_AT(ERROR, src, line)
