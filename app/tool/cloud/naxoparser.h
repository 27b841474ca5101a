#pragma once

#include <QString>

// Reads the routing values of one dialogue result of the cloud: service,
// intent and whether the dialogue ends with this turn. The rest of the result
// is left to the plugin that serves it.
class NaxoParser
{
public:
    enum ParseResult {
        PARSE_OK = 0,
        PARSE_NO_INTENT = 1, // the result carries no usable intent content
        PARSE_INVALID = 2, // the text is not a result of the expected form
    };

    // Fills the members; those not reached keep their initial values.
    ParseResult parse(const QString &json);

    QString service;
    QString intent;
    bool shouldEndSession = true;
};
