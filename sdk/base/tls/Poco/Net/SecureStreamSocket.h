/*
 * Declares the handle through which callers reach the TLS features of a stream socket. Like other
 * Poco sockets it shares a reference-counted implementation, so copies act on one connection.
 */
#ifndef NAXO_TLS_SECURESTREAMSOCKET_H
#define NAXO_TLS_SECURESTREAMSOCKET_H

#include "Poco/Net/SecureStreamSocketImpl.h"

#include <Poco/Net/StreamSocket.h>

namespace Poco {
namespace Net {

// A stream socket whose implementation is always a SecureStreamSocketImpl.
class SecureStreamSocket : public StreamSocket {
public:
    explicit SecureStreamSocket(Context::Ptr pContext);
    SecureStreamSocket(const SocketAddress& address, Context::Ptr pContext);
    SecureStreamSocket(const SocketAddress& address, const std::string& hostName, Context::Ptr pContext);
    // Not explicit, so a plain Socket converts silently; its implementation has to be a
    // SecureStreamSocketImpl already. A plain connected socket goes through attach instead.
    SecureStreamSocket(const Socket& socket);
    explicit SecureStreamSocket(SocketImpl* pImpl);
    ~SecureStreamSocket() override;

    SecureStreamSocket& operator=(const Socket& socket);

    bool havePeerCertificate() const;
    const mbedtls_x509_crt* peerCertificate() const;
    void setPeerHostName(const std::string& hostName);
    const std::string& getPeerHostName() const;
    Context::Ptr context() const;
    void setLazyHandshake(bool flag = true);
    bool getLazyHandshake() const;
    void verifyPeerCertificate();
    void verifyPeerCertificate(const std::string& hostName);
    int completeHandshake();
    bool sessionWasReused();
    void abort();

    // Puts TLS on a socket that is already connected, such as a proxy tunnel; peerHostName is the
    // name expected in the certificate.
    static SecureStreamSocket attach(const StreamSocket& streamSocket, const std::string& peerHostName,
                                     Context::Ptr pContext);

private:
    SecureStreamSocketImpl* secureImpl() const;
};

} // namespace Net
} // namespace Poco

#endif
