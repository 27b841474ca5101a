// What the settings module's peers answer: each line once as the keybinding
// daemon's shortcut JSON and once as a dictation result of the speech service.
#include "controlanswers.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const QByteArray &line : Fuzz::split(data, size, "\n")) {
        const QString text = QString::fromUtf8(line);
        bool missing = false;
        ControlAnswers::shortcutText(text, &missing);
        QString words;
        bool replace = false;
        bool finish = false;
        ControlAnswers::iatResult(text, &words, &replace, &finish);
    }
    return 0;
}
