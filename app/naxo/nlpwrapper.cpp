/*
 * Stands between the caller and one NlpInterface back-end, which it owns for its whole life. The
 * default constructor lets selectEngine() choose the back-end and then delegates to the other
 * constructor, so both ways in end at forwardSignals(). Calls go down through m_engine in the
 * caller's thread, and results come back up as signals.
 */
#include "nlpwrapper.h"

#include "kovconfigurationlocalreader.h"
#include "naxowapperwebapi.h"
#include "nlpwrapperprivate.h"

#include <QtDebug>

NlpWrapper::NlpWrapper() : NlpWrapper(selectEngine()) {}

// The engine must not be null, since each call goes straight through the pointer, and must not be
// deleted elsewhere.
NlpWrapper::NlpWrapper(NlpInterface *engine) : NlpInterface(nullptr), m_engine(engine)
{
    forwardSignals();
}

NlpWrapper::~NlpWrapper()
{
    // Done while the connections still stand, so a signal raised during the back-end's shutdown
    // finds a live receiver.
    delete m_engine;
    m_engine = nullptr;
}

NlpInterface *NlpWrapper::selectEngine()
{
    const QString address = KovConfigurationLocalReader::getInstance()->queryServiceAddress(QStringLiteral("nlp"));
    if (address.isEmpty())
        return new NAXOWapperWebapi;
    NlpServerInfo server;
    server.url = address;
    server.type = 1;
    qDebug() << "------------USE PRIVATE CLOUDE:" << address << "----------------";
    return new NlpWrapperPrivate(QString(), server);
}

// An automatic connection would queue signals raised on another thread. A signal added to
// NlpInterface needs a line here, or it is silently lost.
void NlpWrapper::forwardSignals()
{
    // Signal to signal, in the thread the back-end raised its own.
    connect(m_engine, &NlpInterface::onNAXOIatResult, this, &NlpInterface::onNAXOIatResult, Qt::DirectConnection);
    connect(m_engine, &NlpInterface::onNAXONlpResult, this, &NlpInterface::onNAXONlpResult, Qt::DirectConnection);
    connect(m_engine, &NlpInterface::onNAXOTTSResult, this, &NlpInterface::onNAXOTTSResult, Qt::DirectConnection);
    connect(m_engine, &NlpInterface::onNAXOError, this, &NlpInterface::onNAXOError, Qt::DirectConnection);
    connect(m_engine, &NlpInterface::onNAXOEos, this, &NlpInterface::onNAXOEos, Qt::DirectConnection);
    connect(m_engine, &NlpInterface::notifyAutoFreeSession, this, &NlpInterface::notifyAutoFreeSession,
            Qt::DirectConnection);
}

int NlpWrapper::createAgent() { return m_engine->createAgent(); }
int NlpWrapper::destoryAgent(QString destoryReason) { return m_engine->destoryAgent(destoryReason); }
int NlpWrapper::wakeup(QVariantMap param) { return m_engine->wakeup(param); }
int NlpWrapper::sleep() { return m_engine->sleep(); }
void NlpWrapper::clearhistory() { m_engine->clearhistory(); }
int NlpWrapper::appendAudio(QByteArray data) { return m_engine->appendAudio(data); }
int NlpWrapper::nlpPaser(QString text) { return m_engine->nlpPaser(text); }
int NlpWrapper::startTTS(QString text) { return m_engine->startTTS(text); }
void NlpWrapper::cancelTts() { m_engine->cancelTts(); }
