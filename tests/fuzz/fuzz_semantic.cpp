// A cloud result through SystemService::service (the semantic array cut out
// of "intent", SemanticParser, the first intent's handler and its slots), and
// the input itself as a semantic document.
#include "fuzzsupport.h"
#include "ibusinessintent.h"
#include "semanticparser.h"
#include "systemservice.h"

namespace {

// Reads every slot the way plugins do; "reject" refuses the phrasing.
class SlotReadingIntent : public IReplyableIntent
{
public:
    int action(const CloudIntent &intent) override
    {
        QString text;
        for (const CloudSlot &slot : intent.slotList) {
            const QString name = slot.members.value(QStringLiteral("name")).toString();
            QString value;
            if (intent.getSlotValueByName(name, value))
                text += value;
            if (intent.getValueOnlyByName(name, value))
                text += value;
        }
        if (intent.name == QLatin1String("reject"))
            return RET_UNSUPPORTED_PHRASE;
        m_reply.update(RET_OK, text, REPLY_TEXT);
        return RET_OK;
    }
};

// Every intent but "unknown" has a handler.
class Factory : public IIntentFactory
{
public:
    IBusinessIntent *createIntent(const QString &intentName) override
    {
        return intentName == QLatin1String("unknown") ? nullptr : new SlotReadingIntent;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    Factory factory;
    SystemService service(QStringLiteral("fuzz"), &factory, SERVICE_PRIORITY_SYSTEM);
    service.service(text);
    service.getServiceReply();

    SemanticParser parser;
    parser.parseSemanticJson(text);
    parser.parseSemanticJson(text);
    return 0;
}
