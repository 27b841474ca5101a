/*
 * Takes one contact request from the cloud's result to a reply. runsIntents decides whether an
 * intent runs at all; handleIntent then makes the intent and runs its action, serviceResult puts
 * the code into the reply, and getServiceReply lets that same intent turn the code into an answer.
 * The intent and the copy of its cloud data are members because they must outlast the action until
 * the reply is fetched.
 */
#include "contactservice.h"

#include <QDebug>

#include "contactutils.h"

ContactService::ContactService(const QString &name, IIntentFactory *factory, int priority)
    : SystemService(name, factory, priority)
{
}

ContactService::~ContactService()
{
    delete m_intent;
}

bool ContactService::runsIntents(const QString &data)
{
    if (ContactUtils::analyzeIsShouldEndSession(data))
        return true;
    qDebug().noquote() << "Parse the semantic json analyzeIsShouldEndSession is false" << data;
    m_semanticJson = data;
    return false;
}

IRet ContactService::serviceResult(IRet ret)
{
    reply().code = ret;
    if (ret != RET_OK) {
        qCritical() << "Handle specify intent failed: " << ret;
        return RET_UNSUPPORTED_INTENT;
    }
    return RET_OK;
}

int ContactService::handleIntent(const CloudIntent &intent)
{
    m_cloudIntent = intent;
    m_intent = factory()->createIntent(intent.name);
    if (!m_intent)
        return unsupportedIntent(intent.name);
    const int code = m_intent->action(intent);
    if (code == RET_UNSUPPORTED_PHRASE)
        unsupportedPhrase();
    return code;
}

Reply &ContactService::getServiceReply()
{
    Reply &answer = reply();
    const int code = answer.code.toInt();
    // Checked before all else: an unsupported request keeps the text already in the reply, and the
    // intent is not asked.
    if (code == RET_UNSUPPORTED_INTENT || code == RET_UNSUPPORTED_PHRASE) {
        answer.type = REPLY_TEXT;
        return answer;
    }
    if (!m_semanticJson.isEmpty() && !ContactUtils::analyzeIsShouldEndSession(m_semanticJson)) {
        QString text;
        QString ttsText;
        ContactUtils::getVoiceAnswerContext(m_semanticJson, text, ttsText);
        answer.code = RET_OK;
        answer.text = text;
        answer.ttsText = ttsText;
        answer.type = REPLY_TEXT;
        return answer;
    }
    if (m_intent) {
        // The intent answers here, on the GUI thread, where its card may be built.
        m_intent->handleReply(code, m_cloudIntent);
        answer = m_intent->getReply();
        // Only an answer without a card is forced to text; with one, the intent's own type stays.
        if (!answer.widget)
            answer.type = REPLY_TEXT;
        return answer;
    }
    // No intent was made (no factory, no semantic result): the reply as it stands.
    answer.type = REPLY_TEXT;
    return answer;
}
