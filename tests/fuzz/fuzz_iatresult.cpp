// Result and error texts of the speech-service daemon, one a line, through the
// handlers of IatWapper (dictation) and IatHandle (the one-shot after a
// wake-up; a new one per input, as per wake-up).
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
    static Dictation *const s_dictation = new Dictation;
    IatHandle oneShot;
    for (const QByteArray &line : Fuzz::split(data, size, "\n")) {
        const QString text = QString::fromUtf8(line);
        s_dictation->handleResult(text);
        s_dictation->handleError(text);
        QString words;
        IatWapper::IatResultType type = IatWapper::IAT_RESULT_NONE;
        bool last = false;
        s_dictation->paserIatResultPgs(line.constData(), words, type, last);
        oneShot.handleResult(text);
        oneShot.handleError(text);
    }
    s_dictation->handleEnd();
    oneShot.handleEnd();
    return 0;
}
