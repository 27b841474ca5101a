#pragma once

#include "wsclient.h"

#include <QObject>
#include <QString>

// The client side of one dialogue connection: one request, one TLS
// websocket. Created and connected on the GUI thread, fed audio by the
// sender thread, closed and deleted on a disposal thread.
class NaxoWapperAgent : public QObject
{
    Q_OBJECT
public:
    explicit NaxoWapperAgent(QObject *parent = nullptr);
    ~NaxoWapperAgent() override;

    // "wss://" + host + "/v1/naxo?appid=..&checksum=..&curtime=..&param=..", param
    // being the Base64 of the Latin-1 parameter JSON, checksum the MD5 of
    // appkey + curtime + that Base64; nothing percent-encoded.
    static QString signedUrl(const QString &host, const QString &appId, const QString &appKey, qint64 curtime,
                             const QString &paramJson);

    // closeConnect polls the network loop this often (200 ms) and returns
    // after the tenth poll that finds it ended (tests shorten it).
    static void setClosePollInterval(int ms);

    WsClient *client() const { return m_client; }

public slots:
    virtual void sendText(QString text);
    virtual int sendAudio(const char *data, int len);
    virtual void createConnect(QString param);
    // Blocks for at least ten polls: never on the GUI thread.
    virtual void closeConnect();

signals:
    void signalSendMessage(QString result);
    void signalNetworkState(WsClient::NetworkState state);

private:
    WsClient *m_client = nullptr;
    bool m_clientCreated = false;
};
