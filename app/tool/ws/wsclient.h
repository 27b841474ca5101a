#pragma once

#include <QMetaType>
#include <QString>
#include <QThread>

#include <memory>

// One secure websocket connection, run by the thread of this object: the
// websocket library's network loop runs in run() and its callbacks become
// the two signals. A client opens one connection once and never reconnects;
// owners call endSession() and wait for isRunFinished() before deleting it.
class WsClient : public QThread
{
    Q_OBJECT
public:
    enum NetworkState { WS_OPENED = 0, WS_FAILED = 1, WS_CLOSED = 2 };
    Q_ENUM(NetworkState)

    explicit WsClient(QObject *parent = nullptr);
    ~WsClient() override;

    // PEM file of the authorities trusted instead of the system's (empty:
    // the system's). Set before beginSession.
    void setCaFile(const QString &caFile);

    // Opens url ("wss://..."); host is the service's host name, checked
    // against the certificate and sent as "Origin". 0 once under way, -1
    // when no connection can be made (then no signal follows).
    int beginSession(QString url, QString host);
    void endSession();
    void sendData(QString text);
    void sendData(const char *data, int len);
    bool isRunFinished() const;
    // 0 connecting, 1 open, 2 closing, 3 closed; -1 without a connection.
    int connectionState() const;

    static quint32 accessLevelFromString(const QString &level);
    static quint32 errorLevelFromString(const QString &level);
    // The library's log channels switched on.
    quint32 accessChannels() const;
    quint32 errorChannels() const;

signals:
    void signalNetworkState(WsClient::NetworkState state);
    void signalSendMessage(QString text);

protected:
    void run() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(WsClient::NetworkState)
