// The cloud answers the plugins read: the input as the weather result the
// weather card reads, and as a translation answer body as the translation
// widget normalises and reads it.
#include "fuzzsupport.h"
#include "translationrequest.h"
#include "weatheranswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    const WeatherAnswer weather = readWeatherAnswer(QString::fromUtf8(input));
    if (!weather.hasIntent && (!weather.entries.isEmpty() || !weather.ttsText.isEmpty()))
        __builtin_trap();
    const QString normalised = normaliseTranslationAnswer(input);
    const TranslationAnswer answer = readTranslationAnswer(normalised);
    // Whatever came, the widget gets a JSON object.
    if (!answer.json || !normalised.startsWith(QLatin1Char('{')))
        __builtin_trap();
    readTranslationAnswer(QString::fromUtf8(input));
    return 0;
}
