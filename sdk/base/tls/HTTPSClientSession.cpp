/*
 * Runs Poco's HTTP client over TLS, either directly or through a proxy tunnel. The base class
 * drives requests and calls connect and read here. Local SecureStreamSocket objects are handles
 * that share the session socket's implementation, so what is set on them acts on the real
 * connection.
 */
#include "Poco/Net/HTTPSClientSession.h"

#include "Poco/Net/SSLException.h"

#include <Poco/Exception.h>

namespace Poco {
namespace Net {

HTTPSClientSession::HTTPSClientSession(const SecureStreamSocket& socket)
    : HTTPClientSession(socket), _pContext(socket.context())
{
    setPort(HTTPS_PORT);
}

HTTPSClientSession::HTTPSClientSession(Context::Ptr pContext)
    : HTTPClientSession(SecureStreamSocket(pContext)), _pContext(pContext)
{
}

HTTPSClientSession::HTTPSClientSession(const std::string& host, Poco::UInt16 port, Context::Ptr pContext)
    : HTTPClientSession(SecureStreamSocket(pContext)), _pContext(pContext)
{
    setHost(host);
    setPort(port);
}

HTTPSClientSession::~HTTPSClientSession() = default;

bool HTTPSClientSession::secure() const
{
    return true;
}

void HTTPSClientSession::abort()
{
    SecureStreamSocket sslSocket(socket());
    sslSocket.abort();
}

const mbedtls_x509_crt* HTTPSClientSession::serverCertificate()
{
    SecureStreamSocket sslSocket(socket());
    return sslSocket.peerCertificate();
}

// A proxied request travels inside the tunnel to the origin server, so its URI gets no scheme and
// host prefix, and proxyAuthenticate adds no credentials to it.
std::string HTTPSClientSession::proxyRequestPrefix() const
{
    return std::string();
}

void HTTPSClientSession::proxyAuthenticate(HTTPRequest&)
{
}

void HTTPSClientSession::connect(const SocketAddress& address)
{
    if (_pContext.isNull()) {
        throw Poco::NullPointerException("_pContext");
    }
    (void)_pContext->sessionCacheEnabled(); // never: no session is reused or stored
    if (getProxyHost().empty() || bypassProxy()) {
        SecureStreamSocket sslSocket(socket());
        // A name set by the caller wins. It must be in place before the connection, or the
        // certificate is checked against the numeric address.
        if (sslSocket.getPeerHostName().empty()) {
            sslSocket.setPeerHostName(getHost());
        }
        HTTPSession::connect(address);
    } else {
        StreamSocket tunnel(proxyConnect());
        // TLS starts inside the tunnel, so the name to check is the target host's, not the
        // proxy's.
        SecureStreamSocket tunnelSocket(SecureStreamSocket::attach(tunnel, getHost(), _pContext));
        attachSocket(tunnelSocket);
    }
}

int HTTPSClientSession::read(char* buffer, std::streamsize length)
{
    try {
        return HTTPSession::read(buffer, length);
    } catch (SSLConnectionUnexpectedlyClosedException&) {
        return 0;
    }
}

} // namespace Net
} // namespace Poco
