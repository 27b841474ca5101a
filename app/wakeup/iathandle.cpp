/*
 * Runs one dictation through a D-Bus session: the constructor opens the session and connects the
 * proxy, start sends the parameters, and putAudio streams the chunks. Results come back as JSON
 * signals whose words are gathered in m_text until one is marked final. The text is never cleared,
 * so a handle serves a single dictation and a new one needs a new handle.
 */
#include "iathandle.h"

#include "com_sarnova_ruvovozir_iat_interface.h"
#include "ruvovozirsession.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <QtDebug>

namespace {

const QString kIat = QStringLiteral("iat");

// Numbers travel as strings too, like the other values of the map.
QVariantMap oneShotParams()
{
    return {
        {QStringLiteral("sub"), QStringLiteral("iat")},
        {QStringLiteral("domain"), QStringLiteral("iat")},
        {QStringLiteral("language"), QStringLiteral("zh_cn")},
        {QStringLiteral("accent"), QStringLiteral("mandarin")},
        {QStringLiteral("sample_rate"), QStringLiteral("16000")},
        {QStringLiteral("vad_eos"), QStringLiteral("600")},
        {QStringLiteral("vad_bos"), QStringLiteral("2000")},
        {QStringLiteral("result_type"), QStringLiteral("json")},
        {QStringLiteral("result_encoding"), QStringLiteral("utf8")},
    };
}

// Tells only whether the text is JSON. A valid array still returns true but leaves the object
// empty, so callers read default values for their keys.
bool parseObject(const QString &text, QJsonObject &object)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    object = document.object();
    return error.error == QJsonParseError::NoError;
}

} // namespace

IatHandle::IatHandle()
{
    RUVovozirSession &session = RUVovozirSession::instance();
    if (!session.createSession(kIat)) {
        // Without a session m_iat stays null: start then returns false, and putAudio and stopIat
        // do nothing.
        qCritical("wakeup createSession failed");
        return;
    }
    m_sessionOpen = true;
    m_iat = new ComSarnovaRuvovozirIatInterface(QStringLiteral("com.sarnova.ruvovozir"), session.queryObjectPath(kIat),
                                                QDBusConnection::sessionBus(), this);
    connect(m_iat, &ComSarnovaRuvovozirIatInterface::onEnd, this, &IatHandle::handleEnd);
    connect(m_iat, &ComSarnovaRuvovozirIatInterface::onError, this, &IatHandle::handleError);
    connect(m_iat, &ComSarnovaRuvovozirIatInterface::onResult, this, &IatHandle::handleResult);
}

IatHandle::~IatHandle()
{
    RUVovozirSession::instance().destroySession(kIat);
    delete m_iat;
}

bool IatHandle::start()
{
    if (!m_sessionOpen)
        return false;
    QDBusPendingReply<QString> reply = m_iat->startIat(oneShotParams());
    // Blocks the calling thread until the daemon answers. A failed call yields an empty string,
    // which does not parse, so it ends in the same false as a malformed reply.
    reply.waitForFinished();
    const QString text = reply.argumentAt<0>();
    qDebug() << "start:" << text;
    QJsonObject object;
    if (!parseObject(text, object)) {
        qDebug() << "start" << "json error!";
        return false;
    }
    if (object.value(QStringLiteral("status")).toInt() != 0) {
        qCritical("start IatHandle failed!");
        return false;
    }
    return true;
}

void IatHandle::putAudio(QByteArray data)
{
    if (m_iat)
        m_iat->putAudio(data, false);
}

void IatHandle::stopIat()
{
    if (m_iat)
        m_iat->stopIat();
}

// The "text" member is itself a string of JSON, hence the two parses. An outer text whose inner
// JSON is {"ws":[{"cw":[{"w":"open "}]},{"cw":[{"w":"mail"}]}]} adds "open mail" to m_text. An
// invalid result adds nothing and is not reported as final, whatever its "finish" says.
void IatHandle::handleResult(QString result)
{
    qDebug().noquote() << result;
    QJsonObject outer;
    QJsonObject inner;
    const bool valid = parseObject(result, outer) && outer.contains(QStringLiteral("text"))
        && parseObject(outer.value(QStringLiteral("text")).toString(), inner)
        && inner.value(QStringLiteral("ws")).isArray();
    if (!valid) {
        qCritical().noquote() << QStringLiteral("invalid iat result : ") + result;
        return;
    }
    QString sentence;
    for (const QJsonValue &slot : inner.value(QStringLiteral("ws")).toArray()) {
        // The words of all candidates of a slot are joined, not just those of the first.
        for (const QJsonValue &candidate : slot.toObject().value(QStringLiteral("cw")).toArray())
            sentence += candidate.toObject().value(QStringLiteral("w")).toString();
    }
    m_text += sentence;
    if (outer.value(QStringLiteral("finish")).toBool())
        emit notifyText(m_text);
}

void IatHandle::handleError(QString errInfo)
{
    QJsonObject object;
    if (!parseObject(errInfo, object)) {
        qDebug() << "handleError" << "json error!";
        return;
    }
    // A missing or non-numeric errCode reads as 0. Code 0 is emitted as well, so the receiver has
    // to tell it from a failure, as WkxWrapper::handleError does.
    const int code = object.value(QStringLiteral("errCode")).toInt();
    if (code != 0)
        qCritical().noquote() << QStringLiteral("IatHandle:") + errInfo;
    emit iatError(code);
}

void IatHandle::handleEnd()
{
    qInfo("IatHandle end");
    emit iatEnd();
}
