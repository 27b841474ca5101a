#include "contactservice.h"

#include <QDebug>

#include "contactutils.h"
#include "semanticparser.h"
#include "systemservice.h"

ContactService::ContactService(const QString &name, IIntentFactory *factory, int priority)
    : m_name(name), m_factory(factory), m_priority(priority)
{
}

ContactService::~ContactService()
{
    delete m_intent;
}

QString ContactService::serviceName()
{
    return m_name;
}

int ContactService::servicePriority()
{
    return m_priority;
}

bool ContactService::canHandle(const QString &name)
{
    return name == m_name;
}

IRet ContactService::service(const QString &data)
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
    if (!ContactUtils::analyzeIsShouldEndSession(data)) {
        qDebug().noquote() << "Parse the semantic json analyzeIsShouldEndSession is false" << data;
        m_semanticJson = data;
        return RET_OK;
    }
    const QVector<CloudIntent> &intents = parser.getSemantic().intents;
    int code;
    if (intents.isEmpty()) {
        // The cloud recognised nothing to run, as the framework answers it.
        qCritical() << "Unsupport this intent: " << "(no intent in the semantic result)";
        m_reply.update(RET_UNSUPPORTED_INTENT, QString::fromUtf8(SystemService::kUnsupportedIntentText), REPLY_TEXT);
        code = RET_UNSUPPORTED_INTENT;
    } else {
        code = handleIntent(intents.first());
    }
    m_reply.code = code;
    if (code != RET_OK) {
        qCritical() << "Handle specify intent failed: " << code;
        return RET_UNSUPPORTED_INTENT;
    }
    return RET_OK;
}

int ContactService::handleIntent(const CloudIntent &intent)
{
    m_cloudIntent = intent;
    m_intent = m_factory->createIntent(intent.name);
    if (!m_intent) {
        qCritical().noquote() << "Unsupport this intent: " + intent.name;
        m_reply.update(RET_UNSUPPORTED_INTENT, QString::fromUtf8(SystemService::kUnsupportedIntentText), REPLY_TEXT);
        return RET_UNSUPPORTED_INTENT;
    }
    const int code = m_intent->action(intent);
    if (code == RET_UNSUPPORTED_PHRASE)
        m_reply.update(RET_UNSUPPORTED_PHRASE, QString::fromUtf8(SystemService::kUnsupportedPhraseText), REPLY_TEXT);
    return code;
}

Reply &ContactService::getServiceReply()
{
    const int code = m_reply.code.toInt();
    if (code == RET_UNSUPPORTED_INTENT || code == RET_UNSUPPORTED_PHRASE) {
        m_reply.type = REPLY_TEXT;
        return m_reply;
    }
    if (!m_semanticJson.isEmpty() && !ContactUtils::analyzeIsShouldEndSession(m_semanticJson)) {
        QString text;
        QString ttsText;
        ContactUtils::getVoiceAnswerContext(m_semanticJson, text, ttsText);
        m_reply.code = RET_OK;
        m_reply.text = text;
        m_reply.ttsText = ttsText;
        m_reply.type = REPLY_TEXT;
        return m_reply;
    }
    if (m_intent) {
        // The intent answers here, on the GUI thread, where its card may be built.
        m_intent->handleReply(code, m_cloudIntent);
        m_reply = m_intent->getReply();
        if (!m_reply.widget)
            m_reply.type = REPLY_TEXT;
        return m_reply;
    }
    // No intent was made (no factory, no semantic result): the reply as it stands.
    m_reply.type = REPLY_TEXT;
    return m_reply;
}
