/*
 * Fits a TLS session, held in _impl, into Poco's stream socket interface. _impl refers to a
 * separate plain socket that carries the encrypted bytes, while this object keeps a copy of that
 * socket's descriptor so that inherited calls such as poll() act on the same connection. Reads and
 * writes go through _impl, and operations with no meaning for a connected TLS stream throw. The
 * copied descriptor is set after connecting and dropped before closing, since the plain socket is
 * its owner.
 */
#include "Poco/Net/SecureStreamSocketImpl.h"

#include "Poco/Net/SSLException.h"

#include <Poco/Exception.h>

#include <cerrno>

namespace Poco {
namespace Net {

SecureStreamSocketImpl::SecureStreamSocketImpl(Context::Ptr pContext)
    : _impl(Poco::AutoPtr<SocketImpl>(new StreamSocketImpl()), pContext)
{
}

// The true argument makes the AutoPtr add a reference of its own, so the caller's socket keeps its
// share of the plain implementation. That socket may be connected already, which is why its
// descriptor is copied at once.
SecureStreamSocketImpl::SecureStreamSocketImpl(StreamSocketImpl* pStreamSocket, Context::Ptr pContext)
    : _impl(Poco::AutoPtr<SocketImpl>(pStreamSocket, true), pContext)
{
    reset(_impl.socket()->sockfd());
}

SecureStreamSocketImpl::~SecureStreamSocketImpl()
{
    try {
        // The base destructor closes the descriptor it holds. Forgetting it here leaves the
        // closing to the plain socket, otherwise the same number would be closed twice.
        reset();
    } catch (...) {
    }
}

SocketImpl* SecureStreamSocketImpl::acceptConnection(SocketAddress&)
{
    throw Poco::InvalidAccessException("Cannot acceptConnection() on a SecureStreamSocketImpl");
}

void SecureStreamSocketImpl::connect(const SocketAddress& address)
{
    // With the lazy flag set, only the TCP connection is made here and the handshake is left for
    // later. The descriptor is copied afterwards because the plain socket may create it while
    // connecting.
    _impl.connect(address, !_lazyHandshake);
    reset(_impl.socket()->sockfd());
}

void SecureStreamSocketImpl::connect(const SocketAddress& address, const Poco::Timespan& timeout)
{
    _impl.connect(address, timeout, !_lazyHandshake);
    reset(_impl.socket()->sockfd());
}

void SecureStreamSocketImpl::connectNB(const SocketAddress& address)
{
    _impl.connectNB(address);
    reset(_impl.socket()->sockfd());
}

void SecureStreamSocketImpl::bind(const SocketAddress&, bool)
{
    throw Poco::InvalidAccessException("Cannot bind() a SecureStreamSocketImpl");
}

void SecureStreamSocketImpl::bind(const SocketAddress&, bool, bool)
{
    throw Poco::InvalidAccessException("Cannot bind() a SecureStreamSocketImpl");
}

void SecureStreamSocketImpl::bind6(const SocketAddress&, bool, bool)
{
    throw Poco::InvalidAccessException("Cannot bind() a SecureStreamSocketImpl");
}

void SecureStreamSocketImpl::bind6(const SocketAddress&, bool, bool, bool)
{
    throw Poco::InvalidAccessException("Cannot bind() a SecureStreamSocketImpl");
}

void SecureStreamSocketImpl::listen(int)
{
    throw Poco::InvalidAccessException("Cannot listen() on a SecureStreamSocketImpl");
}

void SecureStreamSocketImpl::close()
{
    // Dropped first, so this object does not keep a number that the system can give to another
    // file once the connection is closed.
    reset();
    _impl.close();
}

void SecureStreamSocketImpl::abort()
{
    reset();
    _impl.abort();
}

// Closing one direction has no effect on a TLS socket here; shutdown() is the call that reaches
// the session.
void SecureStreamSocketImpl::shutdownReceive()
{
}

void SecureStreamSocketImpl::shutdownSend()
{
}

void SecureStreamSocketImpl::shutdown()
{
    _impl.shutdown();
}

void SecureStreamSocketImpl::raiseLastError(int rc)
{
    // Throws when errno is set. With errno at 0 it returns, and the caller hands its own result
    // code on.
    const int code = errno;
    if (code != 0) {
        // Poco's own mapping of a system error to its exceptions.
        error(code);
    }
    (void)rc;
}

int SecureStreamSocketImpl::sendBytes(const void* buffer, int length, int flags)
{
    // Cleared so that raiseLastError() cannot mistake a value left by an earlier call for a
    // failure of this one.
    errno = 0;
    const int rc = _impl.sendBytes(buffer, length, flags);
    if (rc <= 0) {
        raiseLastError(rc);
    }
    return rc;
}

int SecureStreamSocketImpl::sendBytes(const SocketBufVec& buffers, int flags)
{
    int total = 0;
    for (const auto& buffer : buffers) {
        const int rc = sendBytes(buffer.iov_base, int(buffer.iov_len), flags);
        // Bytes already sent are reported in preference to a later negative result: if a buffer of
        // 100 bytes went out and the next gives -1, the caller gets 100.
        if (rc < 0) {
            return total > 0 ? total : rc;
        }
        total += rc;
        // After a short write the loop has to stop, or the next buffer would go out ahead of the
        // unsent rest of this one.
        if (rc < int(buffer.iov_len)) {
            break;
        }
    }
    return total;
}

int SecureStreamSocketImpl::receiveBytes(void* buffer, int length, int flags)
{
    errno = 0;
    const int rc = _impl.receiveBytes(buffer, length, flags);
    // Unlike in sendBytes(), 0 is passed on without looking at errno, so the caller can see the
    // end of the stream.
    if (rc < 0) {
        raiseLastError(rc);
    }
    return rc;
}

int SecureStreamSocketImpl::receiveBytes(SocketBufVec& buffers, int flags)
{
    // One TLS read into the first buffer with room: nothing bypasses the session.
    for (auto& buffer : buffers) {
        if (buffer.iov_len > 0) {
            return receiveBytes(buffer.iov_base, int(buffer.iov_len), flags);
        }
    }
    return 0;
}

int SecureStreamSocketImpl::receiveBytes(Poco::Buffer<char>& buffer, int flags, const Poco::Timespan& timeout)
{
    // Bytes already held by the session do not make the descriptor readable, so they are asked for
    // first; polling alone could wait out the timeout with data at hand. A timeout gives an empty
    // buffer and 0.
    if (_impl.available() == 0 && !poll(timeout, SELECT_READ)) {
        buffer.resize(0);
        return 0;
    }
    // After a successful poll the session may still have nothing decrypted, and then the read is
    // offered 16384 bytes of room.
    const int pending = _impl.available();
    buffer.resize(std::size_t(pending > 0 ? pending : 16384));
    const int rc = receiveBytes(buffer.begin(), int(buffer.size()), flags);
    buffer.resize(std::size_t(rc > 0 ? rc : 0));
    return rc;
}

int SecureStreamSocketImpl::sendTo(const void*, int, const SocketAddress&, int)
{
    throw Poco::InvalidAccessException("Cannot sendTo() on a SecureStreamSocketImpl");
}

int SecureStreamSocketImpl::sendTo(const SocketBufVec&, const SocketAddress&, int)
{
    throw Poco::InvalidAccessException("Cannot sendTo() on a SecureStreamSocketImpl");
}

int SecureStreamSocketImpl::receiveFrom(void*, int, SocketAddress&, int)
{
    throw Poco::InvalidAccessException("Cannot receiveFrom() on a SecureStreamSocketImpl");
}

int SecureStreamSocketImpl::receiveFrom(SocketBufVec&, SocketAddress&, int)
{
    throw Poco::InvalidAccessException("Cannot receiveFrom() on a SecureStreamSocketImpl");
}

void SecureStreamSocketImpl::sendUrgent(unsigned char)
{
    throw Poco::InvalidAccessException("Cannot sendUrgent() on a SecureStreamSocketImpl");
}

int SecureStreamSocketImpl::available()
{
    return _impl.available();
}

void SecureStreamSocketImpl::setBlocking(bool flag)
{
    _impl.setBlocking(flag);
}

bool SecureStreamSocketImpl::secure() const
{
    return true;
}

void SecureStreamSocketImpl::verifyPeerCertificate()
{
    _impl.verifyPeerCertificate();
}

void SecureStreamSocketImpl::verifyPeerCertificate(const std::string& hostName)
{
    _impl.verifyPeerCertificate(hostName);
}

int SecureStreamSocketImpl::completeHandshake()
{
    return _impl.complteMbedTlsSSLHandshake();
}

void SecureStreamSocketImpl::acceptSSL()
{
    _impl.acceptSSL();
}

void SecureStreamSocketImpl::connectSSL()
{
    _impl.connectSSL(!_lazyHandshake);
}

bool SecureStreamSocketImpl::havePeerCertificate() const
{
    return _impl.peerCertificate() != nullptr;
}

const mbedtls_x509_crt* SecureStreamSocketImpl::peerCertificate() const
{
    const mbedtls_x509_crt* certificate = _impl.peerCertificate();
    // Throws instead of returning null; havePeerCertificate() is the way to ask without an
    // exception.
    if (certificate == nullptr) {
        throw SSLException("No certificate available");
    }
    return certificate;
}

} // namespace Net
} // namespace Poco
