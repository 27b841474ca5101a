#ifndef NAXO_TLS_SECURESOCKETIMPL_H
#define NAXO_TLS_SECURESOCKETIMPL_H

#include "Poco/Net/Context.h"
#include "Poco/Net/NetSSL.h"

#include <Poco/AutoPtr.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/SocketImpl.h>
#include <Poco/Timespan.h>

#include <mbedtls/net_sockets.h>
#include <mbedtls/x509_crt.h>

#include <mutex>
#include <string>

namespace Poco {
namespace Net {

// The TLS engine of one connection over a plain socket; the session state
// lives in the Context. Calls into the session are serialised, since a
// receive loop and a sender may use one connection from two threads.
class SecureSocketImpl {
public:
    enum { MBEDTLS_WANT_READ = -0x6900, MBEDTLS_WANT_WRITE = -0x6880, MBEDTLS_TIMEOUT = -0x6800 };

    SecureSocketImpl(Poco::AutoPtr<SocketImpl> pSocketImpl, Context::Ptr pContext);
    virtual ~SecureSocketImpl();

    void connect(const SocketAddress& address, bool performHandshake);
    void connect(const SocketAddress& address, const Poco::Timespan& timeout, bool performHandshake);
    void connectNB(const SocketAddress& address);
    void connectMbedTlsSSL(bool performHandshake);
    void acceptSSL();
    void connectSSL(bool performHandshake);

    void bind(const SocketAddress& address, bool reuseAddress = false);
    void listen(int backlog = 64);
    void setBlocking(bool flag);

    int complteMbedTlsSSLHandshake();
    int sendBytes(const void* buffer, int length, int flags = 0);
    int receiveBytes(void* buffer, int length, int flags = 0);
    bool mustMbedTlsSSLRetry(int rc);
    int handleMbedTlsSSLError(int rc);
    int handleError(int rc);
    int available();

    void shutdown();
    void close();
    void abort();
    void reset();

    void setPeerHostName(const std::string& name) { _peerHostName = name; }
    const std::string& getPeerHostName() const { return _peerHostName; }
    const mbedtls_x509_crt* peerCertificate() const;
    void verifyPeerCertificate();
    void verifyPeerCertificate(const std::string& hostName);
    int verifyPeerCertificateImpl(const std::string& hostName);
    static bool isLocalHost(const std::string& hostName);
    bool sessionWasReused() { return false; }

    SocketImpl* socket() { return _pSocket.get(); }
    Context::Ptr context() const { return _pContext; }

private:
    int handshakeLocked();
    // The pending handshake and certificate check before a transfer.
    int prepareTransfer();
    void shutdownLocked();

    Poco::AutoPtr<SocketImpl> _pSocket;
    Context::Ptr _pContext;
    bool _needHandshake = false;
    std::string _peerHostName;
    mbedtls_ssl_context* _pMbedTlsSSL = nullptr;
    mbedtls_net_context _netContext;
    std::recursive_mutex _sessionMutex;
};

} // namespace Net
} // namespace Poco

#endif
