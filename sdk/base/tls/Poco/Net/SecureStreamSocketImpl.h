/*
 * Declares the adapter between Poco's socket interface and the TLS engine. Poco calls the virtual
 * methods, and the engine in _impl holds the inner socket and the Context and does the encrypted
 * transfers. Both the adapter and the inner socket know the same descriptor, so its lifetime has
 * to stay with one of them.
 */
#ifndef NAXO_TLS_SECURESTREAMSOCKETIMPL_H
#define NAXO_TLS_SECURESTREAMSOCKETIMPL_H

#include "Poco/Net/SecureSocketImpl.h"

#include <Poco/Net/StreamSocketImpl.h>

namespace Poco {
namespace Net {

// A stream-socket implementation whose every transfer goes through TLS. It
// carries the inner socket's descriptor, so that polling and options act on
// the real connection, and never closes that descriptor itself.
class SecureStreamSocketImpl : public StreamSocketImpl {
public:
    explicit SecureStreamSocketImpl(Context::Ptr pContext);
    SecureStreamSocketImpl(StreamSocketImpl* pStreamSocket, Context::Ptr pContext);

    SocketImpl* acceptConnection(SocketAddress& clientAddr) override;
    void connect(const SocketAddress& address) override;
    void connect(const SocketAddress& address, const Poco::Timespan& timeout) override;
    void connectNB(const SocketAddress& address) override;
    void bind(const SocketAddress& address, bool reuseAddress = false) override;
    void bind(const SocketAddress& address, bool reuseAddress, bool reusePort) override;
    void bind6(const SocketAddress& address, bool reuseAddress = false, bool ipV6Only = false) override;
    void bind6(const SocketAddress& address, bool reuseAddress, bool reusePort, bool ipV6Only) override;
    void listen(int backlog = 64) override;
    void close() override;
    void shutdownReceive() override;
    void shutdownSend() override;
    void shutdown() override;
    int sendBytes(const void* buffer, int length, int flags = 0) override;
    int sendBytes(const SocketBufVec& buffers, int flags = 0) override;
    // The engine reports 0 at the end of the data. When a non-blocking socket must wait it gives
    // -1 for reading and -2 for writing, so a negative value need not mean a broken connection.
    int receiveBytes(void* buffer, int length, int flags = 0) override;
    int receiveBytes(SocketBufVec& buffers, int flags = 0) override;
    int receiveBytes(Poco::Buffer<char>& buffer, int flags = 0, const Poco::Timespan& timeout = 100000) override;
    int sendTo(const void* buffer, int length, const SocketAddress& address, int flags = 0) override;
    int sendTo(const SocketBufVec& buffers, const SocketAddress& address, int flags = 0) override;
    int receiveFrom(void* buffer, int length, SocketAddress& address, int flags = 0) override;
    int receiveFrom(SocketBufVec& buffers, SocketAddress& address, int flags = 0) override;
    void sendUrgent(unsigned char data) override;
    // The engine counts decrypted bytes held in the session. A poll of the descriptor does not see
    // those, so a reader that only polls can miss data that has already arrived.
    int available() override;
    void setBlocking(bool flag) override;
    bool secure() const override;

    void abort();
    void verifyPeerCertificate();
    void verifyPeerCertificate(const std::string& hostName);
    int completeHandshake();
    void acceptSSL();
    void connectSSL();
    bool havePeerCertificate() const;
    const mbedtls_x509_crt* peerCertificate() const;
    // Stores the flag and starts no handshake itself.
    void setLazyHandshake(bool flag) { _lazyHandshake = flag; }
    bool getLazyHandshake() const { return _lazyHandshake; }
    // Call this before connecting: the engine hands the name to mbed TLS when the session is
    // attached, and a later change does not reach a handshake already set up.
    void setPeerHostName(const std::string& name) { _impl.setPeerHostName(name); }
    const std::string& getPeerHostName() const { return _impl.getPeerHostName(); }
    Context::Ptr context() const { return _impl.context(); }
    bool sessionWasReused() { return _impl.sessionWasReused(); }

protected:
    // Protected because the object is reference counted and is deleted by its last release.
    ~SecureStreamSocketImpl() override;

private:
    // A negative result with the thread's system error set raises it.
    void raiseLastError(int rc);

    // Keeps the inner socket and the Context alive. As a member it is destroyed before the
    // StreamSocketImpl base, and its destructor closes the inner socket.
    SecureSocketImpl _impl;
    bool _lazyHandshake = false;
};

} // namespace Net
} // namespace Poco

#endif
