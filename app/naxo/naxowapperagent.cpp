/*
 * Carries one request over one websocket. createConnect() makes the client, relays its signals and
 * starts a session on a signed address; sendText() and sendAudio() pass data on and do nothing
 * before that. closeConnect() ends the session and waits for the client's loop, and has to come
 * before the destructor, which simply deletes the client.
 */
#include "naxowapperagent.h"

#include "cloudauthmanager.h"
#include "cloudwebapi.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// Atomic because disposal threads read it while another thread may set it.
std::atomic<int> closePollMs{200};
constexpr int kClosePolls = 10;
const QString kCredential = QStringLiteral("nlp-webapi");
} // namespace

NaxoWapperAgent::NaxoWapperAgent(QObject *parent) : QObject(parent)
{
    qDebug() << "NaxoWapperAgent";
}

NaxoWapperAgent::~NaxoWapperAgent()
{
    qDebug() << "~NaxoWapperAgent"
             << "begin...";
    delete m_client;
    qDebug() << "~NaxoWapperAgent"
             << "end";
}

void NaxoWapperAgent::setClosePollInterval(int ms)
{
    closePollMs = ms;
}

QString NaxoWapperAgent::signedUrl(const QString &host, const QString &appId, const QString &appKey, qint64 curtime,
                                   const QString &paramJson)
{
    const QString time = QString::number(curtime);
    // The same time and param strings go into the checksum and the address, so they must not be
    // altered in between. For "{}" and 100, the digest is taken over appKey + "100" + "e30=", and
    // the address ends in "&curtime=100&param=e30=".
    const QString param = QString::fromLatin1(paramJson.toLatin1().toBase64());
    const QString checksum = QString::fromLatin1(
        QCryptographicHash::hash((appKey + time + param).toLatin1(), QCryptographicHash::Md5).toHex());
    return QStringLiteral("wss://") + host
        + QStringLiteral("/v1/naxo?appid=%1&checksum=%2&curtime=%3&param=%4").arg(appId, checksum, time, param);
}

void NaxoWapperAgent::createConnect(QString param)
{
    qDebug() << "createConnect"
             << "begin..." << param;
    // Made without a parent, because a QObject with a parent cannot be moved to another thread by
    // itself. Call this once per agent: the pointer is overwritten.
    m_client = new WsClient(nullptr);
    m_clientCreated = true;
    connect(m_client, &WsClient::signalSendMessage, this, &NaxoWapperAgent::signalSendMessage);
    connect(m_client, &WsClient::signalNetworkState, this, &NaxoWapperAgent::signalNetworkState);

    const CloudWebApiSettings settings = CloudWebApiSettings::load();
    CloudAuthManager *auth = CloudAuthManager::getInstance();
    const QString url = signedUrl(settings.nlpHost, auth->getAppId(kCredential), auth->getAppKey(kCredential),
                                  QDateTime::currentSecsSinceEpoch(), param);
    m_client->setCaFile(settings.caFile);
    if (m_client->beginSession(url, settings.nlpHostName()) != 0) {
        // A refused start is a failed connection: report it, after the
        // caller has returned, rather than leave the request silent.
        QMetaObject::invokeMethod(
            this, [this] { emit signalNetworkState(WsClient::WS_FAILED); }, Qt::QueuedConnection);
    }
    qDebug() << "createConnect"
             << "end";
}

void NaxoWapperAgent::sendText(QString text)
{
    if (m_clientCreated && m_client)
        m_client->sendData(text);
}

int NaxoWapperAgent::sendAudio(const char *data, int len)
{
    if (m_clientCreated && m_client)
        m_client->sendData(data, len);
    return 0;
}

void NaxoWapperAgent::closeConnect()
{
    if (!m_clientCreated)
        return;
    // Cut off first, so that signals from the closing session are no longer relayed.
    disconnect(m_client, nullptr, this, nullptr);
    m_client->endSession();
    // The client's destructor must not meet its loop still running.
    int finished = 0;
    // Polls that find the loop running do not count, so there is no upper bound; at 200 ms the
    // shortest stay is 10 x 200 ms = 2 s.
    while (finished < kClosePolls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(closePollMs.load()));
        if (m_client->isRunFinished())
            ++finished;
    }
}
