/*
 * Creates a daemon session for each dictation, drives it through a D-Bus proxy and passes on the
 * messages that carry its session id. startIat blocks for the daemon's answer, remembers the id
 * and then connects the proxy's signals; handleResult and handleError compare each message with
 * that id before they emit. stopIat tears down in the opposite order. m_iat doubles as the running
 * flag: while it is null, putAudio and stopIat do nothing and still return 0.
 */
#include "iatwapper.h"

#include "com_sarnova_ruvovozir_iat_interface.h"
#include "iatconfigmanager.h"
#include "ruvovozirsession.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace {
const QString kIat = QStringLiteral("iat");
}

IatWapper::IatWapper() = default;

IatWapper::~IatWapper()
{
    delete m_iat;
}

// Disconnects first, so that signals still on their way no longer reach this object. deleteLater
// keeps the proxy alive until the event loop runs, because stopIat may be called from a slot that
// is handling one of the proxy's own signals.
void IatWapper::dropProxy()
{
    if (!m_iat)
        return;
    m_iat->disconnect(this);
    m_iat->deleteLater();
    m_iat = nullptr;
}

bool IatWapper::startIat()
{
    RUVovozirSession &session = RUVovozirSession::instance();
    if (!session.createSession(kIat)) {
        qCritical("Iat createSession failed");
        return false;
    }
    // The proxy of an earlier start goes only after the new session exists, so a failed
    // createSession leaves it in place.
    dropProxy();
    m_iat = new ComSarnovaRuvovozirIatInterface(QStringLiteral("com.sarnova.ruvovozir"), session.queryObjectPath(kIat),
                                                QDBusConnection::sessionBus(), this);
    const QVariantMap params = IatConfigManager::getInstance()->getIatParams();
    qInfo("IatWapper start iat");
    QDBusPendingReply<QString> reply = m_iat->startIat(params);
    reply.waitForFinished();

    // A failed call, a reply that is no JSON object or one without "status"
    // did not start dictation: the session is freed like on a refusal.
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(reply.argumentAt<0>().toUtf8(), &error).object();
    m_sessionId = object.value(QStringLiteral("session_id")).toString();
    const QJsonValue status = object.value(QStringLiteral("status"));
    // toInt gives 0 for a missing status, which would read as success, so isDouble is tested
    // first: {"session_id":"a"} is refused, {"status":0,"session_id":"a"} is accepted.
    if (reply.isError() || error.error != QJsonParseError::NoError || !status.isDouble() || status.toInt() != 0) {
        if (reply.isError())
            qWarning() << "IatWapper startIat failed:" << reply.error();
        dropProxy();
        session.destroySession(kIat);
        return false;
    }
    connect(m_iat, &ComSarnovaRuvovozirIatInterface::onEnd, this, &IatWapper::handleEnd);
    connect(m_iat, &ComSarnovaRuvovozirIatInterface::onError, this, &IatWapper::handleError);
    connect(m_iat, &ComSarnovaRuvovozirIatInterface::onResult, this, &IatWapper::handleResult);
    return true;
}

int IatWapper::putAudio(const QByteArray &data, bool finish)
{
    if (m_iat)
        m_iat->putAudio(data, finish);
    return 0;
}

int IatWapper::stopIat()
{
    if (!m_iat)
        return 0;
    qInfo("IatWapper stop iat");
    m_iat->stopIat();
    dropProxy();
    RUVovozirSession::instance().destroySession(kIat);
    return 0;
}

void IatWapper::handleEnd() {}

void IatWapper::handleResult(QString rlt)
{
    if (m_firstResult) {
        qInfo("[time measurement] iat first data received");
        m_firstResult = false;
    }
    const QJsonObject object = QJsonDocument::fromJson(rlt.toUtf8()).object();
    const QString id = object.value(QStringLiteral("session_id")).toString();
    // Text that is no JSON object yields an empty id, so it is dropped here like a result of
    // another session as long as m_sessionId is not empty.
    if (id != m_sessionId) {
        qCritical().noquote() << QStringLiteral("Iat handleResult error! ") + id + QLatin1Char(':') + m_sessionId;
        return;
    }
    emit onIatResult(object.value(QStringLiteral("text")).toString(), object.value(QStringLiteral("finish")).toBool());
}

void IatWapper::handleError(QString err)
{
    qCritical().noquote() << QStringLiteral("IatWapper::handleError=") + err;
    const QJsonObject object = QJsonDocument::fromJson(err.toUtf8()).object();
    if (object.value(QStringLiteral("session_id")).toString() != m_sessionId)
        return;
    const int code = object.value(QStringLiteral("errCode")).toInt();
    // toInt turns a missing or non-numeric errCode into 0, so such a message is logged but not
    // emitted.
    if (code != 0)
        emit onIatError(code, object.value(QStringLiteral("errInfo")).toString());
}

// Takes the first candidate of each slot and ignores the others:
// {"pgs":"rpl","ws":[{"cw":[{"w":"good"},{"w":"hood"}]},{"cw":[{"w":" day"}]}]} adds "good day" to
// text, sets type to IAT_RESULT_REPLACE and last to false. text is not cleared first, so the
// caller decides what it starts from.
int IatWapper::paserIatResultPgs(const char *json, QString &text, IatResultType &type, bool &last)
{
    const QByteArray bytes(json);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isNull()) {
        qDebug().noquote() << QStringLiteral("paserPgs pgs: ") + QString::fromUtf8(bytes);
        return -1;
    }
    const QJsonObject object = document.object();
    last = object.value(QStringLiteral("ls")).toBool();
    if (!object.contains(QStringLiteral("pgs")))
        type = IAT_RESULT_NONE;
    else if (object.value(QStringLiteral("pgs")).toString() == QLatin1String("rpl"))
        type = IAT_RESULT_REPLACE;
    else
        type = IAT_RESULT_APPEND;
    for (const QJsonValue &slot : object.value(QStringLiteral("ws")).toArray()) {
        const QJsonArray candidates = slot.toObject().value(QStringLiteral("cw")).toArray();
        if (!candidates.isEmpty())
            text += candidates.first().toObject().value(QStringLiteral("w")).toString();
    }
    return 0;
}
