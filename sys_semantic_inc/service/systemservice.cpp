#include "systemservice.h"

#include <QDebug>
#include <QWidget>

#include <memory>

#include "semanticparser.h"

const char *const SystemService::kUnsupportedIntentText = "对不起，暂不支持该功能。";
const char *const SystemService::kUnsupportedPhraseText = "对不起，暂不支持该说法。";

SystemService::SystemService(const QString &serviceName, IIntentFactory *factory, int priority)
    : m_serviceName(serviceName), m_factory(factory), m_priority(priority)
{
}

SystemService::~SystemService() = default;

QString SystemService::serviceName()
{
    return m_serviceName;
}

bool SystemService::canHandle(const QString &serviceName)
{
    return serviceName == m_serviceName;
}

int SystemService::servicePriority()
{
    return m_priority;
}

IRet SystemService::service(const QString &data)
{
    SemanticParser parser;
    const IRet parsed = parseSemantic(data, parser);
    if (parsed != RET_OK)
        return parsed;
    const IRet ret = runFirstIntent(parser);
    if (ret != RET_OK)
        qCritical() << "Handle specify intent failed: " << ret;
    return ret;
}

IRet SystemService::parseSemantic(const QString &data, SemanticParser &parser)
{
    if (!m_factory) {
        qCritical() << "This service cannot do anything.";
        return RET_NO_FACTORY;
    }
    if (!parser.parseCloudResult(data)) {
        qDebug().noquote() << "Parse the semantic json error:" << data;
        return RET_BAD_SEMANTIC;
    }
    return RET_OK;
}

IRet SystemService::runFirstIntent(SemanticParser &parser)
{
    const QVector<CloudIntent> &intents = parser.getSemantic().intents;
    // The cloud recognised nothing this service could run.
    if (intents.isEmpty())
        return unsupportedIntent(QStringLiteral("(no intent in the semantic result)"));
    return handleIntent(intents.first());
}

IRet SystemService::unsupportedIntent(const QString &intentName)
{
    qCritical().noquote() << "Unsupport this intent: " + intentName;
    m_reply.update(RET_UNSUPPORTED_INTENT, QString::fromUtf8(kUnsupportedIntentText), REPLY_TEXT);
    return RET_UNSUPPORTED_INTENT;
}

void SystemService::unsupportedPhrase()
{
    m_reply.update(RET_UNSUPPORTED_PHRASE, QString::fromUtf8(kUnsupportedPhraseText), REPLY_TEXT);
}

IRet SystemService::handleIntent(const CloudIntent &intent)
{
    std::unique_ptr<IBusinessIntent> handler(m_factory->createIntent(intent.name));
    if (!handler)
        return unsupportedIntent(intent.name);
    if (handler->action(intent) == RET_UNSUPPORTED_PHRASE) {
        unsupportedPhrase();
        // The answer is dropped, so a widget the intent made would leak. It
        // lives on the GUI thread, while this may run on a dispatch worker.
        if (QWidget *widget = handler->getReply().widget)
            widget->deleteLater();
        handler->getReply().widget = nullptr;
        return RET_UNSUPPORTED_PHRASE;
    }
    m_reply = handler->getReply();
    return RET_OK;
}

Reply &SystemService::getServiceReply()
{
    return m_reply;
}
