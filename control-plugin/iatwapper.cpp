/*
 * Runs a dictation on the speech service: opens a session, starts recognition on its object,
 * forwards audio and emits the parsed results. startIat wraps startSession so that audio arriving
 * during the start waits in m_pending until the service has accepted. stopIat, also called on
 * destruction, cuts off results and closes the session.
 */
#include "iatwapper.h"

#include "com_sarnova_ruvovozir_iat_interface.h"
#include "controlanswers.h"
#include "controlsession.h"
#include "guiblockingcall.h"
#include "ruvovozirsession.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace {
const QString kIat = QStringLiteral("iat");
}

IatWapper::IatWapper(QObject *parent) : QObject(parent) {}

IatWapper::~IatWapper()
{
    stopIat();
}

bool IatWapper::startIat()
{
    m_pending.clear();
    // Set before startSession because m_iat exists there before the service has accepted the
    // start.
    m_starting = true;
    const bool started = startSession();
    m_starting = false;
    if (started) {
        // Queued audio goes out in the order it arrived; after a refused start it is dropped.
        for (const QByteArray &data : qAsConst(m_pending))
            m_iat->putAudio(data, false);
    }
    m_pending.clear();
    return started;
}

bool IatWapper::startSession()
{
    RUVovozirSession *session = &controlSession();
    // Clears a session left from an earlier run before a new one is opened.
    session->destroySession(kIat);
    if (session->openSession(kIat) != 0) {
        qCritical("Iat createSession failed");
        return false;
    }
    m_iat = new ComSarnovaRuvovozirIatInterface(QStringLiteral("com.sarnova.ruvovozir"), session->queryObjectPath(kIat),
                                                QDBusConnection::sessionBus(), this);
    // Started on the GUI thread: a silent speech service must not freeze the page.
    m_iat->setTimeout(kGuiCallBoundMs);
    const QVariantMap params {{"sub", "iat"},
                              {"dwa", "wpgs"},
                              {"language", "zh_cn"},
                              {"accent", "mandarin"},
                              {"sample_rate", "16000"},
                              {"vad_eos", 10000},
                              {"vad_bos", 10000},
                              {"result_type", "json"},
                              {"result_encoding", "utf8"}};
    QDBusPendingReply<QString> reply = m_iat->startIat(params);
    reply.waitForFinished();
    const QJsonValue status = QJsonDocument::fromJson(reply.argumentAt<0>().toUtf8()).object().value(QStringLiteral("status"));
    // isDouble is needed because toInt gives 0 for a missing or non-numeric status, which would
    // look like success: {} and {"status":"0"} are both refused.
    if (reply.isError() || !status.isDouble() || status.toInt() != 0) {
        qWarning() << "IatWapper startIat refused:" << reply.error().message() << reply.argumentAt<0>();
        delete m_iat;
        // A null m_iat is what makes appendAudio and stopIat treat the dictation as not running.
        m_iat = nullptr;
        session->destroySession(kIat);
        return false;
    }
    connect(m_iat, &ComSarnovaRuvovozirIatInterface::onResult, this, &IatWapper::handleResult);
    return true;
}

// Audio that comes with neither a start under way nor a running dictation is discarded.
void IatWapper::appendAudio(QByteArray data)
{
    if (m_starting)
        m_pending.append(data);
    else if (m_iat)
        m_iat->putAudio(data, false);
}

int IatWapper::stopIat()
{
    if (!m_iat)
        return 0;
    qInfo("IatWapper stop iat");
    m_iat->stopIat();
    // Disconnected first so that no late result is emitted after the stop. Deletion is deferred
    // because a receiver of onIatResult may call this while m_iat is still emitting.
    m_iat->disconnect(this);
    m_iat->deleteLater();
    m_iat = nullptr;
    controlSession().destroySession(kIat);
    return 0;
}

void IatWapper::handleResult(const QString &result)
{
    QString words;
    bool replace;
    bool finish;
    // A result without recognition content is dropped; replace and finish hold values only when
    // this is true.
    if (ControlAnswers::iatResult(result, &words, &replace, &finish))
        emit onIatResult(words, replace ? IAT_RESULT_REPLACE : IAT_RESULT_APPEND, finish);
}
