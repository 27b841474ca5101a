/*
 * Gives a reference-counted TLS socket implementation the value interface of Poco's StreamSocket.
 * A socket either creates its own implementation or takes over an existing one after a runtime
 * type check, and the forwarding calls reach it through secureImpl(). That check on construction
 * and assignment is what lets secureImpl() cast without testing. Copies share one implementation,
 * so a peer host name or lazy flag set through one copy holds for the others too.
 */
#include "Poco/Net/SecureStreamSocket.h"

#include <Poco/Exception.h>

namespace Poco {
namespace Net {

namespace {
SocketImpl* checkedImpl(SocketImpl* pImpl)
{
    // dynamic_cast of a null pointer also gives nullptr, so null is rejected in the same way as a
    // plain socket.
    if (dynamic_cast<SecureStreamSocketImpl*>(pImpl) == nullptr) {
        throw Poco::InvalidArgumentException("Cannot assign incompatible socket");
    }
    return pImpl;
}
} // namespace

SecureStreamSocket::SecureStreamSocket(Context::Ptr pContext) : StreamSocket(new SecureStreamSocketImpl(pContext))
{
}

SecureStreamSocket::SecureStreamSocket(const SocketAddress& address, Context::Ptr pContext)
    : StreamSocket(new SecureStreamSocketImpl(pContext))
{
    connect(address);
}

SecureStreamSocket::SecureStreamSocket(const SocketAddress& address, const std::string& hostName,
                                       Context::Ptr pContext)
    : StreamSocket(new SecureStreamSocketImpl(pContext))
{
    // The name has to be in place first, because connect() may run the handshake before it
    // returns.
    setPeerHostName(hostName);
    connect(address);
}

SecureStreamSocket::SecureStreamSocket(const Socket& socket) : StreamSocket(socket)
{
    checkedImpl(impl());
}

SecureStreamSocket::SecureStreamSocket(SocketImpl* pImpl) : StreamSocket(checkedImpl(pImpl))
{
}

SecureStreamSocket::~SecureStreamSocket() = default;

SecureStreamSocket& SecureStreamSocket::operator=(const Socket& socket)
{
    // Checked before the base assignment, so a rejected socket leaves this one on its old
    // implementation.
    checkedImpl(socket.impl());
    StreamSocket::operator=(socket);
    return *this;
}

SecureStreamSocketImpl* SecureStreamSocket::secureImpl() const
{
    return static_cast<SecureStreamSocketImpl*>(impl());
}

bool SecureStreamSocket::havePeerCertificate() const { return secureImpl()->havePeerCertificate(); }
const mbedtls_x509_crt* SecureStreamSocket::peerCertificate() const { return secureImpl()->peerCertificate(); }
void SecureStreamSocket::setPeerHostName(const std::string& hostName) { secureImpl()->setPeerHostName(hostName); }
const std::string& SecureStreamSocket::getPeerHostName() const { return secureImpl()->getPeerHostName(); }
Context::Ptr SecureStreamSocket::context() const { return secureImpl()->context(); }
void SecureStreamSocket::setLazyHandshake(bool flag) { secureImpl()->setLazyHandshake(flag); }
bool SecureStreamSocket::getLazyHandshake() const { return secureImpl()->getLazyHandshake(); }
void SecureStreamSocket::verifyPeerCertificate() { secureImpl()->verifyPeerCertificate(); }
void SecureStreamSocket::verifyPeerCertificate(const std::string& hostName)
{
    secureImpl()->verifyPeerCertificate(hostName);
}
int SecureStreamSocket::completeHandshake() { return secureImpl()->completeHandshake(); }
bool SecureStreamSocket::sessionWasReused() { return false; }
void SecureStreamSocket::abort() { secureImpl()->abort(); }

SecureStreamSocket SecureStreamSocket::attach(const StreamSocket& streamSocket, const std::string& peerHostName,
                                              Context::Ptr pContext)
{
    if (pContext.isNull()) {
        throw Poco::NullPointerException("pContext");
    }
    SecureStreamSocketImpl* pImpl =
        new SecureStreamSocketImpl(static_cast<StreamSocketImpl*>(streamSocket.impl()), pContext);
    // result takes over the new implementation before the handshake starts, so an exception from
    // acceptSSL() or connectSSL() still releases it.
    SecureStreamSocket result(pImpl);
    pImpl->setPeerHostName(peerHostName);
    // The context decides the TLS role, not the way the TCP connection was opened.
    if (pContext->isForServerUse()) {
        pImpl->acceptSSL();
    } else {
        pImpl->connectSSL();
    }
    return result;
}

} // namespace Net
} // namespace Poco
