/*
 * Runs a TLS client session over a plain socket. Connecting attaches the Context's session object
 * to the descriptor and marks a handshake as pending; the first transfer performs it and checks
 * the certificate before application data moves. Results that ask for more input or output are
 * repeated on a blocking socket and returned to the caller on a non-blocking one. A new connection
 * needs reset first, which also leaves the Context ready for reuse.
 */
#include "Poco/Net/SecureSocketImpl.h"

#include "Poco/Net/SSLException.h"

#include <Poco/Exception.h>
#include <Poco/Net/IPAddress.h>

#include <mbedtls/ssl.h>

namespace Poco {
namespace Net {

SecureSocketImpl::SecureSocketImpl(Poco::AutoPtr<SocketImpl> pSocketImpl, Context::Ptr pContext)
    : _pSocket(pSocketImpl), _pContext(pContext)
{
    // Throwing here means the destructor does not run, so reset can rely on both pointers.
    if (_pSocket.isNull()) {
        throw NullPointerException("_pSocket");
    }
    if (_pContext.isNull()) {
        throw NullPointerException("_pContext");
    }
    mbedtls_net_init(&_netContext);
}

SecureSocketImpl::~SecureSocketImpl()
{
    try {
        reset();
    } catch (...) {
    }
}

void SecureSocketImpl::connect(const SocketAddress& address, bool performHandshake)
{
    // connectMbedTlsSSL asserts that no session is attached. reset detaches the old one and closes
    // its socket before the new connection is opened.
    if (_pMbedTlsSSL != nullptr) {
        reset();
    }
    _pSocket->connect(address);
    connectMbedTlsSSL(performHandshake);
}

void SecureSocketImpl::connect(const SocketAddress& address, const Poco::Timespan& timeout, bool performHandshake)
{
    if (_pMbedTlsSSL != nullptr) {
        reset();
    }
    _pSocket->connect(address, timeout);
    const Poco::Timespan receiveTimeout = _pSocket->getReceiveTimeout();
    const Poco::Timespan sendTimeout = _pSocket->getSendTimeout();
    // Set before connectMbedTlsSSL, which copies the receive time-out into the TLS configuration:
    // a timeout of 5 s becomes 5000 ms there, whatever is put back on the socket afterwards.
    _pSocket->setReceiveTimeout(timeout);
    _pSocket->setSendTimeout(timeout);
    connectMbedTlsSSL(performHandshake);
    _pSocket->setReceiveTimeout(receiveTimeout);
    _pSocket->setSendTimeout(sendTimeout);
}

void SecureSocketImpl::connectNB(const SocketAddress&)
{
}

void SecureSocketImpl::connectMbedTlsSSL(bool performHandshake)
{
    std::lock_guard<std::recursive_mutex> guard(_sessionMutex);
    poco_assert(!_pMbedTlsSSL);
    poco_assert(_pSocket->initialized());
    _pMbedTlsSSL = _pContext->sslContext();
    _netContext.fd = int(_pSocket->sockfd());
    // The session keeps the address of _netContext, which must therefore outlive it. The
    // descriptor is borrowed: _pSocket closes it.
    mbedtls_ssl_set_bio(_pMbedTlsSSL, &_netContext, mbedtls_net_send, mbedtls_net_recv, mbedtls_net_recv_timeout);
    // mbed TLS sends this name to the server and matches the certificate against it, so it must be
    // set before the handshake. Without a host name the peer's numeric address stands in.
    const std::string expected =
        _peerHostName.empty() ? _pSocket->peerAddress().host().toString() : _peerHostName;
    mbedtls_ssl_set_hostname(_pMbedTlsSSL, expected.c_str());
    // The read time-out of the whole connection, fixed here.
    mbedtls_ssl_conf_read_timeout(_pContext->sslConfig(),
                                  uint32_t(_pSocket->getReceiveTimeout().totalMilliseconds()));
    // No handshake runs here; prepareTransfer does it at the first send or receive.
    _needHandshake = performHandshake;
}

void SecureSocketImpl::acceptSSL()
{
}

void SecureSocketImpl::connectSSL(bool performHandshake)
{
    connectMbedTlsSSL(performHandshake);
}

void SecureSocketImpl::bind(const SocketAddress& address, bool reuseAddress)
{
    _pSocket->bind(address, reuseAddress);
}

void SecureSocketImpl::listen(int backlog)
{
    _pSocket->listen(backlog);
}

void SecureSocketImpl::setBlocking(bool flag)
{
    _pSocket->setBlocking(flag);
}

// The caller holds _sessionMutex. On a non-blocking socket the handshake may stop halfway with a
// "want" code; _needHandshake then stays true and the next transfer resumes it. The certificate
// check is a separate step in prepareTransfer.
int SecureSocketImpl::handshakeLocked()
{
    if (_pSocket.isNull()) {
        throw NullPointerException("_pSocket");
    }
    poco_assert(_pSocket->initialized());
    if (_pMbedTlsSSL == nullptr) {
        throw NullPointerException("_pMbedTlsSSL");
    }
    int rc;
    do {
        rc = mbedtls_ssl_handshake(_pMbedTlsSSL);
    } while (mustMbedTlsSSLRetry(rc));
    if (rc == 0) {
        _needHandshake = false;
    }
    return rc;
}

int SecureSocketImpl::prepareTransfer()
{
    if (_needHandshake) {
        // A non-zero code goes back as mbed TLS gave it, and the transfer that asked for it does
        // not start.
        const int rc = handshakeLocked();
        if (rc != 0) {
            return rc;
        }
        verifyPeerCertificate();
    }
    if (_pMbedTlsSSL == nullptr) {
        throw NullPointerException("_pMbedTlsSSL");
    }
    return 0;
}

int SecureSocketImpl::complteMbedTlsSSLHandshake()
{
    std::lock_guard<std::recursive_mutex> guard(_sessionMutex);
    return handshakeLocked();
}

// Sends the whole buffer if it can. One write may take less than asked: with at most 16384 bytes a
// record, 40000 bytes go out as 16384, 16384 and 7232.
int SecureSocketImpl::sendBytes(const void* buffer, int length, int)
{
    std::lock_guard<std::recursive_mutex> guard(_sessionMutex);
    const int rc = prepareTransfer();
    if (rc != 0) {
        return rc;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(buffer);
    int sent = 0;
    while (true) {
        const int written = mbedtls_ssl_write(_pMbedTlsSSL, bytes + sent, size_t(length - sent));
        if (written > 0) {
            sent += written;
            if (sent == length) {
                return length;
            }
            continue;
        }
        // Reached with sent equal to length only for a send of 0 bytes; returning here keeps it
        // out of the retry below.
        if (sent == length) {
            return written;
        }
        // After a "want" code mbed TLS expects the same write again; sent has not moved, so the
        // loop repeats it exactly.
        if (mustMbedTlsSSLRetry(written)) {
            continue;
        }
        // Bytes already handed to the session are counted, so that a caller
        // repeats only the rest.
        return sent > 0 ? sent : written;
    }
}

int SecureSocketImpl::receiveBytes(void* buffer, int length, int)
{
    std::lock_guard<std::recursive_mutex> guard(_sessionMutex);
    const int rc = prepareTransfer();
    if (rc != 0) {
        return rc;
    }
    int got;
    do {
        got = mbedtls_ssl_read(_pMbedTlsSSL, static_cast<unsigned char*>(buffer), size_t(length));
    } while (mustMbedTlsSSLRetry(got));
    if (got >= 0) {
        return got;
    }
    // The peer's close notification is the end of the data, not an error.
    if (got == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) {
        return 0;
    }
    return handleMbedTlsSSLError(got);
}

// Tells the caller's loop whether to repeat the call. True means the socket became ready or has no
// time-out; false leaves the code to the caller; a wait that runs out throws TimeoutException.
bool SecureSocketImpl::mustMbedTlsSSLRetry(int rc)
{
    if (rc >= 0) {
        return false;
    }
    if (rc != MBEDTLS_WANT_READ && rc != MBEDTLS_WANT_WRITE) {
        return false;
    }
    if (!_pSocket->getBlocking()) {
        return false;
    }
    // The code, not the kind of transfer, decides what to wait for: a handshake started by a send
    // may well have to read.
    const bool reading = rc == MBEDTLS_WANT_READ;
    const Poco::Timespan timeout = reading ? _pSocket->getReceiveTimeout() : _pSocket->getSendTimeout();
    if (timeout.totalMicroseconds() == 0) {
        return true; // no time-out: the blocking call waits itself
    }
    if (_pSocket->poll(timeout, reading ? SocketImpl::SELECT_READ : SocketImpl::SELECT_WRITE)) {
        return true;
    }
    throw Poco::TimeoutException();
}

// Turns a failed read into Poco's terms: -0x6900 becomes -1 and -0x6880 becomes -2, meaning try
// again later, while a time-out and other negative codes throw.
int SecureSocketImpl::handleMbedTlsSSLError(int rc)
{
    if (rc > 0) {
        return rc;
    }
    switch (rc) {
    case MBEDTLS_WANT_READ:
        return -1;
    case MBEDTLS_WANT_WRITE:
        return -2;
    case MBEDTLS_TIMEOUT:
        throw Poco::TimeoutException("read timeout,", Context::getMbedTlsErrorStr(rc), rc);
    default:
        throw SSLException("SSL error,", Context::getMbedTlsErrorStr(rc), rc);
    }
}

int SecureSocketImpl::handleError(int)
{
    return 0;
}

int SecureSocketImpl::available()
{
    std::lock_guard<std::recursive_mutex> guard(_sessionMutex);
    if (_pMbedTlsSSL == nullptr) {
        throw NullPointerException("_pMbedTlsSSL");
    }
    // Counts decrypted bytes not yet read; it takes nothing from the socket.
    return int(mbedtls_ssl_get_bytes_avail(_pMbedTlsSSL));
}

// The caller holds _sessionMutex. The close notification goes first because it still needs the
// open socket. If it fails for a reason other than waiting, the session is cleared.
void SecureSocketImpl::shutdownLocked()
{
    if (_pMbedTlsSSL != nullptr) {
        const int rc = mbedtls_ssl_close_notify(_pMbedTlsSSL);
        if (rc < 0 && rc != MBEDTLS_WANT_READ && rc != MBEDTLS_WANT_WRITE) {
            mbedtls_ssl_session_reset(_pMbedTlsSSL);
        }
    }
    if (_pSocket->getBlocking() && _pSocket->initialized()) {
        _pSocket->shutdown();
    }
}

void SecureSocketImpl::shutdown()
{
    std::lock_guard<std::recursive_mutex> guard(_sessionMutex);
    shutdownLocked();
}

void SecureSocketImpl::close()
{
    std::lock_guard<std::recursive_mutex> guard(_sessionMutex);
    // A failed notification must not keep the descriptor open, so its exception is dropped. The
    // session stays attached until reset.
    try {
        shutdownLocked();
    } catch (...) {
    }
    _pSocket->close();
}

// Takes no lock on purpose of the mutex's rule: a transfer blocked in another thread holds it, and
// shutting the socket down is what wakes that transfer.
void SecureSocketImpl::abort()
{
    _pSocket->shutdown();
}

void SecureSocketImpl::reset()
{
    std::lock_guard<std::recursive_mutex> guard(_sessionMutex);
    // close locks the mutex again, which works because it is recursive. The session reset that
    // follows keeps the configuration, so the same Context can serve the next connection.
    close();
    if (_pMbedTlsSSL != nullptr) {
        mbedtls_ssl_session_reset(_pMbedTlsSSL);
        _pMbedTlsSSL = nullptr;
        _netContext.fd = -1;
    }
}

const mbedtls_x509_crt* SecureSocketImpl::peerCertificate() const
{
    // The certificate belongs to the session, so the pointer must not be used after reset.
    return _pMbedTlsSSL == nullptr ? nullptr : mbedtls_ssl_get_peer_cert(_pMbedTlsSSL);
}

void SecureSocketImpl::verifyPeerCertificate()
{
    if (_peerHostName.empty()) {
        _peerHostName = _pSocket->peerAddress().host().toString();
    }
    verifyPeerCertificate(_peerHostName);
}

void SecureSocketImpl::verifyPeerCertificate(const std::string& hostName)
{
    const int rc = verifyPeerCertificateImpl(hostName);
    if (rc != 0) {
        // Closed before the throw, so a caller that catches the exception cannot go on using the
        // connection. prepareTransfer comes here with the mutex held, and close takes it once
        // more.
        close();
        throw CertificateValidationException("Unacceptable certificate from " + hostName,
                                             Context::getMbedTlsErrorStr(rc));
    }
}

int SecureSocketImpl::verifyPeerCertificateImpl(const std::string&)
{
    if (_pContext.isNull()) {
        throw NullPointerException("_pContext");
    }
    // The chain and the name were checked during the handshake; this reads the stored flags, where
    // 0 means no objection. Other values are refused in VERIFY_REQUIRED mode and let through in
    // the other modes.
    const uint32_t result = _pMbedTlsSSL == nullptr ? 0 : mbedtls_ssl_get_verify_result(_pMbedTlsSSL);
    if (result != 0 && _pContext->verificationMode() == Context::VERIFY_REQUIRED) {
        return int(result);
    }
    return 0;
}

bool SecureSocketImpl::isLocalHost(const std::string& hostName)
{
    try {
        SocketAddress address(hostName, 0);
        return address.host().isLoopback();
    } catch (...) {
        return false;
    }
}

} // namespace Net
} // namespace Poco
