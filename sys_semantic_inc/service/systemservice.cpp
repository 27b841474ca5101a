/*
 * Runs one cloud result through an intent and keeps the answer. service parses the text, picks the
 * first intent and passes it to handleIntent, which gets a handler from the factory, runs it and
 * copies its reply into m_reply. Refused intents and phrasings write their own text into the same
 * m_reply, so getServiceReply is to be read after service returns. Without a factory, or when
 * parsing fails, m_reply stays as it was, on a fresh object with code -1.
 */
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
    if (!m_factory) {
        qCritical() << "This service cannot do anything.";
        return RET_NO_FACTORY;
    }
    SemanticParser parser;
    if (!parser.parseCloudResult(data)) {
        qDebug().noquote() << "Parse the semantic json error:" << data;
        return RET_BAD_SEMANTIC;
    }
    // Skipping the intents still counts as success, and m_reply is not written here.
    if (!runsIntents(data))
        return RET_OK;
    // The reference points into the local parser, so it is valid only until service returns.
    const QVector<CloudIntent> &intents = parser.getSemantic().intents;
    // The cloud recognised nothing this service could run.
    const IRet ret = intents.isEmpty() ? unsupportedIntent(QStringLiteral("(no intent in the semantic result)"))
                                       : handleIntent(intents.first());
    return serviceResult(ret);
}

bool SystemService::runsIntents(const QString &)
{
    return true;
}

IRet SystemService::serviceResult(IRet ret)
{
    if (ret != RET_OK)
        qCritical() << "Handle specify intent failed: " << ret;
    return ret;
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
    // The caller owns what the factory makes, so the handler is deleted on every return path.
    std::unique_ptr<IBusinessIntent> handler(m_factory->createIntent(intent.name));
    if (!handler)
        return unsupportedIntent(intent.name);
    // Only -24 is singled out; after any other code the handler's reply is taken over and RET_OK
    // returned.
    if (handler->action(intent) == RET_UNSUPPORTED_PHRASE) {
        unsupportedPhrase();
        // The answer is dropped, so a widget the intent made would leak. It
        // lives on the GUI thread, while this may run on a dispatch worker.
        if (QWidget *widget = handler->getReply().widget)
            widget->deleteLater();
        handler->getReply().widget = nullptr;
        return RET_UNSUPPORTED_PHRASE;
    }
    // Copies the widget pointer too, so the widget survives the end of the handler's own Reply.
    m_reply = handler->getReply();
    return RET_OK;
}

Reply &SystemService::getServiceReply()
{
    return m_reply;
}
