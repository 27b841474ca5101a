// The speech-service daemon's dictation signals through the handlers of
// IatWapper (dictation) and IatHandle (the one-shot after a wake-up; a new one
// per input, as per wake-up). One signal a line: "result:TEXT", "error:TEXT" or
// "end"; "pgs:TEXT" is a recogniser result for IatWapper::paserIatResultPgs.
#include "fuzzsupport.h"
#include "iathandle.h"
#include "iatwapper.h"

namespace {

class Dictation : public IatWapper
{
public:
    using IatWapper::handleEnd;
    using IatWapper::handleError;
    using IatWapper::handleResult;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Dictation *const dictation = new Dictation;
    IatHandle oneShot;
    for (const QByteArray &line : Fuzz::split(data, size, "\n")) {
        const int colon = line.indexOf(':');
        const QByteArray kind = line.left(colon);
        const QByteArray body = colon < 0 ? QByteArray() : line.mid(colon + 1);
        if (kind == "result") {
            dictation->handleResult(QString::fromUtf8(body));
            oneShot.handleResult(QString::fromUtf8(body));
        } else if (kind == "error") {
            dictation->handleError(QString::fromUtf8(body));
            oneShot.handleError(QString::fromUtf8(body));
        } else if (kind == "pgs") {
            QString words;
            IatWapper::IatResultType type = IatWapper::IAT_RESULT_NONE;
            bool last = false;
            dictation->paserIatResultPgs(body.constData(), words, type, last);
        } else if (line == "end") {
            dictation->handleEnd();
            oneShot.handleEnd();
        }
    }
    return 0;
}
