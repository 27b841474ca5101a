// A stream of dictation results, one a line, through one PgsParser: each line
// as the text of a result ({"text": {...}}) and, when it is an object, as the
// result object itself.
#include "fuzzsupport.h"
#include "pgsparser.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PgsParser wrapped;
    PgsParser plain;
    for (const QByteArray &line : Fuzz::split(data, size, "\n")) {
        wrapped.appendResult(QString::fromUtf8(line));
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            plain.appendResult(document.object());
    }
    return 0;
}
