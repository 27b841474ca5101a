#include "wsclient.h"

#include "threadhandoff.h"

#include <QDebug>
#include <QHash>
#include <QSettings>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

#include <openssl/x509v3.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <type_traits>

namespace {

using Client = websocketpp::client<websocketpp::config::asio_tls_client>;
using MessagePtr = Client::message_ptr;
using ContextPtr = std::shared_ptr<boost::asio::ssl::context>;
using Handle = websocketpp::connection_hdl;

bool equalsIgnoringAsciiCase(const char *a, size_t aLength, const char *b)
{
    const size_t bLength = std::strlen(b);
    if (aLength != bLength)
        return false;
    for (size_t i = 0; i < aLength; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Walks the DNS names of the certificate's subjectAltName. Sets *anyDns when
// it holds at least one; true when one equals hostname.
bool matchDnsNames(const char *hostname, X509 *cert, bool *anyDns)
{
    *anyDns = false;
    auto *names = static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (!names)
        return false;
    bool matched = false;
    const int count = sk_GENERAL_NAME_num(names);
    for (int i = 0; i < count; ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(names, i);
        if (name->type != GEN_DNS)
            continue;
        *anyDns = true;
        const char *dns = reinterpret_cast<const char *>(ASN1_STRING_get0_data(name->d.dNSName));
        const size_t length = size_t(ASN1_STRING_length(name->d.dNSName));
        // An embedded NUL would let "good.host\0.evil" pass for "good.host".
        if (length != std::strlen(dns))
            break;
        if (equalsIgnoringAsciiCase(dns, length, hostname)) {
            matched = true;
            break;
        }
    }
    GENERAL_NAMES_free(names);
    return matched;
}

} // namespace

struct WsClient::Private
{
    Client m_endpoint;
    mutable std::mutex m_conMutex; // m_con is used by the owner's, the sender's and the disposal thread
    Client::connection_ptr m_con;
    std::string m_tlsHost;
    std::string m_caFile;
    std::atomic<bool> m_runFinished{false};
    std::atomic<bool> m_loopStopped{false};
    bool m_started = false;

    void stopLoop()
    {
        m_endpoint.stop_perpetual();
        m_endpoint.stop();
        m_loopStopped = true;
    }

    // Raises state, then logs name with the connection's detail.
    static void reportState(WsClient *client, Handle hdl, NetworkState state, const char *name,
                            const std::function<std::string(Client::connection_ptr)> &detail);
};

static_assert(std::is_same<WsClient::MessagePtr, MessagePtr>::value, "the library's message type");
static_assert(std::is_same<WsClient::ConnectionHandle, Handle>::value, "the library's connection handle");

WsClient::WsClient(QObject *parent) : QThread(parent), d(new Private)
{
    qRegisterMetaType<WsClient::NetworkState>();
    qRegisterMetaType<WsClient::NetworkState>("NetworkState");

    readLogLevels();

    d->m_endpoint.init_asio();
    d->m_endpoint.start_perpetual();

    using std::placeholders::_1;
    using std::placeholders::_2;
    d->m_endpoint.set_message_handler(std::bind(&WsClient::onMessageHandle, this, _1, _2));
    d->m_endpoint.set_open_handler(std::bind(&WsClient::onOpenHandle, this, _1));
    d->m_endpoint.set_close_handler(std::bind(&WsClient::onCloseHandle, this, _1));
    d->m_endpoint.set_fail_handler(std::bind(&WsClient::onFailHandle, this, _1));
}

void WsClient::readLogLevels()
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("sarnova"),
                       QStringLiteral("zirarududoz"));
    const quint32 all = accessLevelFromString(settings.value(QStringLiteral("wss/allLevel"), "all").toString());
    const quint32 clear = accessLevelFromString(settings.value(QStringLiteral("wss/clearLevel"), "all").toString());
    const quint32 error = errorLevelFromString(settings.value(QStringLiteral("wss/errorLevel"), "all").toString());

    // Start from nothing, so that one name means exactly its channels.
    d->m_endpoint.clear_access_channels(websocketpp::log::alevel::all);
    d->m_endpoint.clear_error_channels(websocketpp::log::elevel::all);
    if (all != 0)
        d->m_endpoint.set_access_channels(all);
    d->m_endpoint.clear_access_channels(clear);
    if (error != 0)
        d->m_endpoint.set_error_channels(error);
    d->m_endpoint.get_alog().set_ostream(&std::cout);
    d->m_endpoint.get_elog().set_ostream(&std::cout);
}

WsClient::~WsClient()
{
    try {
        d->m_endpoint.stop_perpetual();
        if (!d->m_loopStopped) {
            endSession();
            // A client that never connected still has its keep-alive loop.
            if (!d->m_loopStopped)
                d->stopLoop();
        }
    } catch (const std::exception &e) {
        qCritical() << "~WsClient" << e.what();
    }
    // Destroying a running thread aborts the process: the loop is stopped,
    // so this returns at once.
    if (d->m_started && QThread::currentThread() != this) {
        wait();
        ThreadHandOff::joined();
    }
    qDebug() << "~WsClient";
}

void WsClient::setCaFile(const QString &caFile)
{
    d->m_caFile = caFile.toStdString();
}

quint32 WsClient::accessLevelFromString(const QString &level)
{
    static const QHash<QString, quint32> table = {
        {"none", 0},
        {"connect", quint32(websocketpp::log::alevel::connect)},
        {"disconnect", quint32(websocketpp::log::alevel::disconnect)},
        {"control", quint32(websocketpp::log::alevel::control)},
        {"frame_header", quint32(websocketpp::log::alevel::frame_header)},
        {"frame_payload", quint32(websocketpp::log::alevel::frame_payload)},
        {"message_header", quint32(websocketpp::log::alevel::message_header)},
        {"message_payload", quint32(websocketpp::log::alevel::message_payload)},
        {"endpoint", quint32(websocketpp::log::alevel::endpoint)},
        {"debug_handshake", quint32(websocketpp::log::alevel::debug_handshake)},
        {"debug_close", quint32(websocketpp::log::alevel::debug_close)},
        {"devel", quint32(websocketpp::log::alevel::devel)},
        {"app", quint32(websocketpp::log::alevel::app)},
        {"http", quint32(websocketpp::log::alevel::http)},
        {"fail", quint32(websocketpp::log::alevel::fail)},
        {"access_core", quint32(websocketpp::log::alevel::access_core)},
    };
    return table.value(level, 0xFFFFFFFFu);
}

quint32 WsClient::errorLevelFromString(const QString &level)
{
    static const QHash<QString, quint32> table = {
        {"none", 0},
        {"devel", quint32(websocketpp::log::elevel::devel)},
        {"library", quint32(websocketpp::log::elevel::library)},
        {"info", quint32(websocketpp::log::elevel::info)},
        {"warn", quint32(websocketpp::log::elevel::warn)},
        {"rerror", quint32(websocketpp::log::elevel::rerror)},
        {"fatal", quint32(websocketpp::log::elevel::fatal)},
    };
    return table.value(level, 0xFFFFFFFFu);
}

quint32 WsClient::accessChannels() const
{
    quint32 mask = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (d->m_endpoint.get_alog().dynamic_test(1u << bit))
            mask |= 1u << bit;
    }
    return mask;
}

quint32 WsClient::errorChannels() const
{
    quint32 mask = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (d->m_endpoint.get_elog().dynamic_test(1u << bit))
            mask |= 1u << bit;
    }
    return mask;
}

int WsClient::beginSession(QString url, QString host)
{
    try {
        start();
        d->m_started = true;
        d->m_tlsHost = host.toStdString();
        using std::placeholders::_1;
        d->m_endpoint.set_tls_init_handler(std::bind(&WsClient::onTlsInit, this, d->m_tlsHost.c_str(), _1));

        websocketpp::lib::error_code ec;
        Client::connection_ptr con = d->m_endpoint.get_connection(url.toStdString(), ec);
        if (ec) {
            std::cout << "could not create connection because: " << ec.message() << std::endl;
            d->stopLoop();
            return -1;
        }
        con->append_header("Origin", "http://" + d->m_tlsHost);
        {
            std::lock_guard<std::mutex> lock(d->m_conMutex);
            d->m_con = con;
        }
        d->m_endpoint.connect(con);
        d->m_endpoint.get_alog().write(websocketpp::log::alevel::app, "Connecting to " + url.toStdString());
        return 0;
    } catch (const std::exception &e) {
        qCritical() << "beginSession" << e.what();
        return -1;
    }
}

void WsClient::endSession()
{
    try {
        std::lock_guard<std::mutex> lock(d->m_conMutex);
        if (!d->m_con)
            return;
        const auto state = d->m_con->get_state();
        if (state == websocketpp::session::state::connecting || state == websocketpp::session::state::open) {
            websocketpp::lib::error_code ec;
            d->m_con->close(websocketpp::close::status::normal, std::string(), ec);
        }
        d->m_con.reset();
        d->stopLoop();
    } catch (const std::exception &e) {
        qCritical() << "endSession" << e.what();
    }
}

void WsClient::sendData(QString text)
{
    try {
        std::lock_guard<std::mutex> lock(d->m_conMutex);
        if (!d->m_con)
            return;
        const websocketpp::lib::error_code ec =
            d->m_con->send(text.toUtf8().toStdString(), websocketpp::frame::opcode::text);
        if (ec)
            std::cout << "> Error sending message: " << ec.message() << std::endl;
    } catch (const std::exception &e) {
        qCritical() << "sendData" << e.what();
    }
}

void WsClient::sendData(const char *data, int len)
{
    try {
        std::lock_guard<std::mutex> lock(d->m_conMutex);
        if (!d->m_con)
            return;
        const websocketpp::lib::error_code ec = d->m_con->send(data, size_t(len), websocketpp::frame::opcode::binary);
        if (ec)
            std::cout << "> Error sending message: " << ec.message() << std::endl;
    } catch (const std::exception &e) {
        qCritical() << "sendData" << e.what();
    }
}

bool WsClient::isRunFinished() const
{
    return d->m_runFinished;
}

int WsClient::connectionState() const
{
    std::lock_guard<std::mutex> lock(d->m_conMutex);
    return d->m_con ? int(d->m_con->get_state()) : -1;
}

void WsClient::run()
{
    qDebug() << "run"
             << "start()";
    try {
        d->m_endpoint.run();
    } catch (const std::exception &e) {
        qCritical() << "run" << e.what();
    }
    d->m_runFinished = true;
    qDebug() << "run"
             << "stop()";
    ThreadHandOff::finished();
}

void WsClient::onMessageHandle(WsClient *client, Handle, MessagePtr message)
{
    if (!client || message->get_opcode() != websocketpp::frame::opcode::text)
        return;
    const std::string &payload = message->get_payload();
    const size_t end = payload.find('\0');
    const QString text = QString::fromUtf8(payload.data(), int(end == std::string::npos ? payload.size() : end));
    if (text.isEmpty()) {
        qWarning() << "receive naxo server message is empty()";
        return;
    }
    emit client->signalSendMessage(text);
}

void WsClient::Private::reportState(WsClient *client, Handle hdl, NetworkState state, const char *name,
                                    const std::function<std::string(Client::connection_ptr)> &detail)
{
    QString text;
    if (client) {
        // Through the hand-off: the state is a type of ours, copied into the
        // queued call by our own code, which the thread sanitizer must see
        // ordered before the receiver reads it.
        ThreadHandOff::post(client, [client, state] { emit client->signalNetworkState(state); });
        websocketpp::lib::error_code ec;
        Client::connection_ptr con = client->d->m_endpoint.get_con_from_hdl(hdl, ec);
        if (con)
            text = QString::fromStdString(detail(con));
    }
    qDebug() << name << text;
}

void WsClient::onOpenHandle(WsClient *client, Handle hdl)
{
    Private::reportState(client, hdl, WS_OPENED, "onOpenHandle", [](Client::connection_ptr con) {
        return "info: " + con->get_ec().message() + " , server:" + con->get_response_header("Server");
    });
}

void WsClient::onCloseHandle(WsClient *client, Handle hdl)
{
    Private::reportState(client, hdl, WS_CLOSED, "onCloseHandle", [](Client::connection_ptr con) {
        const auto code = con->get_remote_close_code();
        return "close code: " + std::to_string(code) + " [" + websocketpp::close::status::get_string(code)
            + "], close reason: " + con->get_local_close_reason() + " , server:" + con->get_response_header("Server");
    });
}

void WsClient::onFailHandle(WsClient *client, Handle hdl)
{
    Private::reportState(client, hdl, WS_FAILED, "onFailHandle", [](Client::connection_ptr con) {
        return "failed info : " + con->get_ec().message() + " , server:" + con->get_response_header("Server")
            + " , msg:" + con->get_response_msg() + " , code:" + std::to_string(int(con->get_response_code()));
    });
}

ContextPtr WsClient::onTlsInit(WsClient *client, const char *hostname, Handle)
{
    try {
        auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
        context->set_verify_mode(boost::asio::ssl::verify_peer);
        const std::string &caFile = client->d->m_caFile;
        if (caFile.empty()) {
            context->set_default_verify_paths();
        } else {
            // A configured authority replaces the system's: when it cannot be
            // loaded the context trusts nobody and the handshake fails (reported
            // as any untrusted peer is), rather than trusting more.
            boost::system::error_code ec;
            context->load_verify_file(caFile, ec);
            if (ec)
                qWarning() << "no CA certificate in" << QString::fromStdString(caFile);
        }
        using std::placeholders::_1;
        using std::placeholders::_2;
        context->set_verify_callback(std::bind(&verifyCertificate, hostname, _1, _2));
        return context;
    } catch (const std::exception &e) {
        // No context ends the attempt as a failure, never unverified.
        std::cout << e.what() << std::endl;
        return ContextPtr();
    }
}

bool WsClient::verifyCertificate(const char *hostname, bool preverified,
                                          boost::asio::ssl::verify_context &ctx)
{
    X509_STORE_CTX *store = ctx.native_handle();
    if (X509_STORE_CTX_get_error_depth(store) != 0 || !preverified)
        return preverified;
    X509 *cert = X509_STORE_CTX_get_current_cert(store);
    if (verifySubjectAlternativeName(hostname, cert))
        return true;
    // The common name counts only for a certificate that names no host in
    // its subjectAltName (RFC 6125).
    bool anyDns = false;
    matchDnsNames(hostname, cert, &anyDns);
    return !anyDns && verifyCommonName(hostname, cert);
}

bool WsClient::verifySubjectAlternativeName(const char *hostname, X509 *cert)
{
    bool anyDns = false;
    return matchDnsNames(hostname, cert, &anyDns);
}

bool WsClient::verifyCommonName(const char *hostname, X509 *cert)
{
    X509_NAME *subject = X509_get_subject_name(cert);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0)
        return false;
    ASN1_STRING *data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    if (!data)
        return false;
    const char *name = reinterpret_cast<const char *>(ASN1_STRING_get0_data(data));
    const size_t length = size_t(ASN1_STRING_length(data));
    if (!name || length != std::strlen(name))
        return false;
    return equalsIgnoringAsciiCase(name, length, hostname);
}
