/*
 * Declares the HTTPS form of Poco's HTTPClientSession: request handling stays in the base, while
 * the overrides change how a connection is made, read and aborted.
 */
#ifndef NAXO_TLS_HTTPSCLIENTSESSION_H
#define NAXO_TLS_HTTPSCLIENTSESSION_H

#include "Poco/Net/Context.h"
#include "Poco/Net/SecureStreamSocket.h"

#include <Poco/Net/HTTPClientSession.h>

namespace Poco {
namespace Net {

// An HTTP client session over TLS on the SDK's own secure sockets.
class HTTPSClientSession : public HTTPClientSession {
public:
    enum { HTTPS_PORT = 443 };

    explicit HTTPSClientSession(const SecureStreamSocket& socket);
    explicit HTTPSClientSession(Context::Ptr pContext);
    HTTPSClientSession(const std::string& host, Poco::UInt16 port, Context::Ptr pContext);
    ~HTTPSClientSession() override;

    void abort() override;
    bool secure() const override;
    const mbedtls_x509_crt* serverCertificate();

protected:
    int read(char* buffer, std::streamsize length) override;
    void connect(const SocketAddress& address) override;
    std::string proxyRequestPrefix() const override;
    void proxyAuthenticate(HTTPRequest& request) override;

private:
    // Shared ownership. The Context carries the TLS state of the connected socket, so two sessions
    // connected at the same time need two of them.
    Context::Ptr _pContext;
};

} // namespace Net
} // namespace Poco

#endif
