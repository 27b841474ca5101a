#pragma once

#include <QMetaType>
#include <QString>
#include <QThread>

#include <memory>

// The websocket library's and OpenSSL's types the callbacks name, declared
// here so that users of the client need none of their headers.
namespace websocketpp {
namespace message_buffer {
namespace alloc {
template <typename message>
class con_msg_manager;
} // namespace alloc
template <template <class> class con_msg_manager>
class message;
} // namespace message_buffer
} // namespace websocketpp
namespace boost {
namespace asio {
namespace ssl {
class context;
class verify_context;
} // namespace ssl
} // namespace asio
} // namespace boost
struct x509_st;

// One secure websocket connection, run by the thread of this object: the
// websocket library's network loop runs in run() and its callbacks become
// the two signals. A client opens one connection once and never reconnects;
// owners call endSession() and wait for isRunFinished() before deleting it.
class WsClient : public QThread
{
    Q_OBJECT
public:
    // The library's connection handle and received message.
    using ConnectionHandle = std::weak_ptr<void>;
    using MessagePtr = std::shared_ptr<
        websocketpp::message_buffer::message<websocketpp::message_buffer::alloc::con_msg_manager>>;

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

    // The three "wss/…" settings, mapped and applied to the library's logs.
    void readLogLevels();

    // The library's callbacks, on the client's thread; client is bound when
    // they are registered.
    static void onMessageHandle(WsClient *client, ConnectionHandle hdl, MessagePtr message);
    static void onOpenHandle(WsClient *client, ConnectionHandle hdl);
    static void onCloseHandle(WsClient *client, ConnectionHandle hdl);
    static void onFailHandle(WsClient *client, ConnectionHandle hdl);
    static std::shared_ptr<boost::asio::ssl::context> onTlsInit(WsClient *client, const char *hostname,
                                                                ConnectionHandle hdl);
    static bool verifyCertificate(const char *hostname, bool preverified, boost::asio::ssl::verify_context &ctx);
    static bool verifySubjectAlternativeName(const char *hostname, x509_st *cert);
    static bool verifyCommonName(const char *hostname, x509_st *cert);

    std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(WsClient::NetworkState)
