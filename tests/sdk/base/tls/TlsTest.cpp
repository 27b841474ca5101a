/*
 * Runs the Poco secure socket classes against a local TLS peer and checks verification, time-outs,
 * transfers and error texts. A typical test starts a peer with one of the certificates from
 * world(), builds a context, connects and sends kUpgrade. The handshake's outcome shows at that
 * first transfer, not at connect(), so that is where a bad certificate is reported. Certificates
 * and their folder are shared through world(), while each peer belongs to the test that started
 * it.
 */
#include "SdkCloudWorld.h"
#include "WSConnection.h"

#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Net/SSLException.h"
#include "Poco/Net/SecureStreamSocket.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <mbedtls/x509.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <sstream>

namespace {

using Poco::Net::Context;
using Poco::Net::SecureStreamSocket;

// An array rather than a pointer, so sizeof(kUpgrade) - 1 is the length of the request without its
// terminating zero.
const char kUpgrade[] = "GET /up HTTP/1.1\r\nHost: cloud.test\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

SdkCloudWorld& world()
{
    return *SdkCloudWorld::instance();
}

std::unique_ptr<TcpPeer> startPeer(const TestCa::Server& server, const QStringList& extra = {})
{
    auto peer = std::make_unique<TcpPeer>("naxocloud", QStringList{"--cert", server.certFile, "--key",
                                                                    server.keyFile} + extra);
    // An ASSERT cannot be used in a function that returns a value, so a failed start is only
    // recorded and the caller still gets the peer.
    EXPECT_TRUE(peer->start());
    return peer;
}

Poco::UInt16 tlsPort(TcpPeer& peer)
{
    // Without a "listening" event the defaults lead to port 0, so the failure appears when
    // connecting.
    return Poco::UInt16(peer.events("listening").value(0).value("tls_port").toInt());
}

Context::Ptr verifyingContext(const std::string& caLocation = std::string())
{
    // The two empty strings mean that the client presents no key or certificate of its own. A
    // given caLocation is loaded in this constructor, which is where CaLocationFailures expects
    // its exceptions. With an empty one, world().cloud must still verify and unknownCa must not.
    return new Context(Context::CLIENT_USE, "", "", caLocation, Context::VERIFY_REQUIRED, 9, false,
                       "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
}

SecureStreamSocket connected(Poco::UInt16 port, const std::string& name, Context::Ptr context,
                             int64_t timeoutMs = 3000)
{
    SecureStreamSocket socket(context);
    socket.setPeerHostName(name);
    // Timespan counts microseconds, hence the factor 1000. This time-out also governs later reads,
    // as the read time-out test shows.
    socket.connect(Poco::Net::SocketAddress("127.0.0.1", port),
                   Poco::Timespan(naxo::TimeBase::scaleDelayMs(timeoutMs) * 1000));
    // Poco sockets share one reference-counted implementation, so the returned copy is the same
    // connection.
    return socket;
}

std::string readAnswer(SecureStreamSocket& socket)
{
    std::string answer;
    char c;
    // Reads single bytes so that nothing behind the blank line is consumed. A closed or failed
    // connection ends the loop too, so the answer may be incomplete.
    while (answer.find("\r\n\r\n") == std::string::npos && socket.receiveBytes(&c, 1) == 1) {
        answer.push_back(c);
    }
    return answer;
}

TEST(TlsTest, RightNamePassesOnTheFirstTransfer)
{
    auto peer = startPeer(world().cloud);
    SecureStreamSocket socket = connected(tlsPort(*peer), "cloud.test", verifyingContext());
    EXPECT_EQ(socket.sendBytes(kUpgrade, int(sizeof(kUpgrade) - 1)), int(sizeof(kUpgrade) - 1));
    EXPECT_EQ(readAnswer(socket).substr(0, 12), "HTTP/1.1 101");
    EXPECT_TRUE(socket.havePeerCertificate());
    // Waiting for the upgrade first gives the peer time to have reported the request that is
    // looked up next.
    EXPECT_TRUE(peer->waitForCount("upgraded", 1));
    EXPECT_EQ(peer->events("request").value(0).value("check").toString(), "ok");
}

TEST(TlsTest, BadCertificatesFailTheFirstTransfer)
{
    struct Case {
        const char* what;
        const TestCa::Server* server;
    } cases[] = {
        {"another name", &world().otherName},
        {"self-signed", &world().selfSigned},
        {"unknown CA", &world().unknownCa},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto peer = startPeer(*c.server);
        SecureStreamSocket socket = connected(tlsPort(*peer), "cloud.test", verifyingContext());
        int rc = 0;
        try {
            // A failed verification is expected as a negative return value; an exception of any
            // kind counts as a failure here.
            rc = socket.sendBytes(kUpgrade, int(sizeof(kUpgrade) - 1));
        } catch (const Poco::Exception& e) {
            ADD_FAILURE() << e.displayText();
        }
        // The handshake's verification failure, as mbed TLS reports it.
        EXPECT_EQ(rc, MBEDTLS_ERR_X509_CERT_VERIFY_FAILED);
        // No upgrade may have taken place at the peer behind a refused certificate.
        EXPECT_TRUE(peer->events("upgraded").isEmpty());
    }
}

TEST(TlsTest, OptionalVerificationAcceptsASelfSignedServer)
{
    auto peer = startPeer(world().selfSigned);
    // This shorter constructor takes the CA location as its second argument, left empty here.
    Context::Ptr context = new Context(Context::CLIENT_USE, "", Context::VERIFY_OPTIONAL);
    SecureStreamSocket socket = connected(tlsPort(*peer), "cloud.test", context);
    EXPECT_EQ(socket.sendBytes(kUpgrade, int(sizeof(kUpgrade) - 1)), int(sizeof(kUpgrade) - 1));
    // With optional verification the explicit check must not throw either, although the
    // certificate is self-signed.
    EXPECT_NO_THROW(socket.verifyPeerCertificate());
    EXPECT_EQ(readAnswer(socket).substr(0, 12), "HTTP/1.1 101");
}

TEST(TlsTest, CaLocationFailures)
{
    // A path that does not exist and a file without certificates fail with different exception
    // types, and both do so while the context is built.
    EXPECT_THROW(verifyingContext(world().dir.path().toStdString() + "/missing.pem"), Poco::FileNotFoundException);
    const std::string empty = world().dir.path().toStdString() + "/empty.pem";
    QFile file(QString::fromStdString(empty));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no certificate here\n");
    // Closing writes the text out, so that the context below finds it on disk.
    file.close();
    try {
        verifyingContext(empty);
        ADD_FAILURE() << "no exception";
    } catch (const Poco::Net::SSLContextException& e) {
        // rfind(prefix, 0) tests for a beginning only: the path is pinned, but the reason after
        // the colon may vary.
        EXPECT_EQ(e.message().rfind("Cannot load CA file/directory at " + empty + ": ", 0), 0u) << e.message();
        EXPECT_EQ(std::string(e.name()), "SSL context exception");
    }
    // A folder of certificates loads them all; one file that is none is left
    // out, and a folder of nothing but such files fails.
    const QString folder = world().dir.path() + "/cas";
    ASSERT_TRUE(QDir().mkpath(folder));
    // QFile::copy does not overwrite, and the folder belongs to the shared world, so these names
    // must not exist there yet.
    ASSERT_TRUE(QFile::copy(world().ca.caFile, folder + "/a.pem"));
    ASSERT_TRUE(QFile::copy(world().otherCa.caFile, folder + "/b.pem"));
    EXPECT_NO_THROW(verifyingContext(folder.toStdString()));
    // The third file holds no certificate; the two good ones beside it must be enough for the
    // folder to load.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(empty), folder + "/c.pem"));
    EXPECT_NO_THROW(verifyingContext(folder.toStdString()));
    const QString bad = world().dir.path() + "/bad";
    ASSERT_TRUE(QDir().mkpath(bad));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(empty), bad + "/c.pem"));
    EXPECT_THROW(verifyingContext(bad.toStdString()), Poco::Net::SSLContextException);
}

TEST(TlsTest, ABundleWithAnUnparsableCertificateStillVerifies)
{
    QFile ca(world().ca.caFile);
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    const QString bundle = world().dir.path() + "/bundle.pem";
    QFile file(bundle);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first block has the PEM frame but no parsable certificate. Loading must carry on to the
    // real CA behind it, and the transfer below uses the resulting context.
    file.write("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n" + ca.readAll());
    file.close();
    Context::Ptr context;
    // The context is declared outside the macro so that it survives the macro's own scope.
    ASSERT_NO_THROW(context = verifyingContext(bundle.toStdString()));
    auto peer = startPeer(world().cloud);
    SecureStreamSocket socket = connected(tlsPort(*peer), "cloud.test", context);
    EXPECT_EQ(socket.sendBytes(kUpgrade, int(sizeof(kUpgrade) - 1)), int(sizeof(kUpgrade) - 1));
    EXPECT_EQ(readAnswer(socket).substr(0, 12), "HTTP/1.1 101");
}

TEST(TlsTest, ContextHasNoSessionCache)
{
    Context::Ptr context = verifyingContext();
    // Both setters are accepted without effect: the getters must still report a disabled cache of
    // size 0.
    context->enableSessionCache(true);
    context->setSessionCacheSize(100);
    EXPECT_FALSE(context->sessionCacheEnabled());
    EXPECT_EQ(context->getSessionCacheSize(), 0u);
    EXPECT_EQ(context->getSessionTimeout(), 0);
}

TEST(TlsTest, ReadTimeOutIsTheConnectTimeOutEvenAfterTheReceiveTimeOutChanged)
{
    // This peer is told to stay silent after the request, so the read below can only end by timing
    // out.
    auto peer = startPeer(world().cloud, {"--upgrade", "silent"});
    SecureStreamSocket socket = connected(tlsPort(*peer), "cloud.test", verifyingContext(), 3000);
    // Ten minutes, far above the 60 seconds allowed at the end, so the test would fail if this
    // value governed the read.
    socket.setReceiveTimeout(Poco::Timespan(600, 0));
    // Sending first gets the handshake done before the clock starts, so only the wait for data is
    // measured.
    ASSERT_EQ(socket.sendBytes(kUpgrade, int(sizeof(kUpgrade) - 1)), int(sizeof(kUpgrade) - 1));
    const auto start = std::chrono::steady_clock::now();
    char c;
    try {
        socket.receiveBytes(&c, 1);
        ADD_FAILURE() << "no time-out";
    } catch (const Poco::TimeoutException& e) {
        EXPECT_EQ(e.message().rfind("read timeout,", 0), 0u) << e.message();
        // The code is mbed TLS's own time-out error, passed on unchanged.
        EXPECT_EQ(e.code(), -0x6800);
    }
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The bound is scaled like the time-out in connected(), with 20 ms of tolerance for timer
    // granularity.
    EXPECT_GE(waited, naxo::TimeBase::scaleDelayMs(3000) - 20);
    EXPECT_LT(waited, 60000);
}

TEST(TlsTest, LargeAndEmptySends)
{
    auto peer = startPeer(world().cloud);
    SecureStreamSocket socket = connected(tlsPort(*peer), "cloud.test", verifyingContext());
    ASSERT_EQ(socket.sendBytes(kUpgrade, int(sizeof(kUpgrade) - 1)), int(sizeof(kUpgrade) - 1));
    readAnswer(socket);
    std::vector<char> frame;
    const std::string payload(40000 - 8, 'x'); // 2 + 2 length + 4 mask bytes of header
    WSConnection::composeFrame(0x81, payload.data(), int(payload.size()), frame);
    ASSERT_EQ(frame.size(), 40000u);
    // More than the 16384 bytes that one TLS record can hold, so the data needs several records,
    // yet the call must report the full size.
    EXPECT_EQ(socket.sendBytes(frame.data(), 40000), 40000);
    // An empty send must return 0 and leave the connection usable.
    EXPECT_EQ(socket.sendBytes(frame.data(), 0), 0);
    ASSERT_TRUE(peer->waitForCount("frame", 1));
    EXPECT_EQ(peer->events("frame").value(0).value("size").toInt(), 40000 - 8);
}

TEST(TlsTest, RefusedCallsNameThemselves)
{
    Context::Ptr context = verifyingContext();
    Poco::Net::SecureStreamSocketImpl* impl =
        static_cast<Poco::Net::SecureStreamSocketImpl*>(SecureStreamSocket(context).impl());
    SecureStreamSocket socket(context);
    // The pointer is borrowed from socket, which has to stay alive while the calls below use it.
    impl = static_cast<Poco::Net::SecureStreamSocketImpl*>(socket.impl());
    Poco::Net::SocketAddress address("127.0.0.1", 0);
    char byte = 0;
    // The lambdas hold references and run only in the loop below. The socket is never connected,
    // so each call must be refused by its own name.
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"Cannot bind() a SecureStreamSocketImpl", [&] { impl->bind(address, false); }},
        {"Cannot acceptConnection() on a SecureStreamSocketImpl", [&] { impl->acceptConnection(address); }},
        {"Cannot listen() on a SecureStreamSocketImpl", [&] { impl->listen(1); }},
        {"Cannot sendTo() on a SecureStreamSocketImpl", [&] { impl->sendTo(&byte, 1, address); }},
        {"Cannot receiveFrom() on a SecureStreamSocketImpl", [&] { impl->receiveFrom(&byte, 1, address); }},
        {"Cannot sendUrgent() on a SecureStreamSocketImpl", [&] { impl->sendUrgent(1); }},
    };
    for (const auto& call : calls) {
        try {
            call.second();
            // Reached only if the call was not refused.
            ADD_FAILURE() << call.first;
        } catch (const Poco::InvalidAccessException& e) {
            EXPECT_EQ(e.message(), call.first);
        }
    }
    try {
        // A plain StreamSocket has no TLS implementation behind it, so the constructor must refuse
        // it.
        SecureStreamSocket plain{Poco::Net::StreamSocket()};
        ADD_FAILURE() << "assigned";
    } catch (const Poco::InvalidArgumentException& e) {
        EXPECT_EQ(e.message(), "Cannot assign incompatible socket");
    }
    try {
        // Without a connection there has been no handshake and hence no certificate to return.
        socket.peerCertificate();
        ADD_FAILURE() << "certificate";
    } catch (const Poco::Net::SSLException& e) {
        EXPECT_EQ(e.message(), "No certificate available");
    }
}

TEST(TlsTest, BodyEndedByACloseNotificationReadsToItsEnd)
{
    auto peer = startPeer(world().cloud, {"--upgrade", "body:50000"});
    Poco::Net::HTTPSClientSession session("127.0.0.1", tlsPort(*peer), verifyingContext());
    // The temporary shares its implementation with the session's socket, so the name reaches the
    // session. It has to be set before sendRequest(), because the session itself knows only the
    // address 127.0.0.1.
    SecureStreamSocket(session.socket()).setPeerHostName("cloud.test");
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/up", Poco::Net::HTTPMessage::HTTP_1_1);
    request.setHost("cloud.test");
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& body = session.receiveResponse(response);
    EXPECT_EQ(response.getStatus(), Poco::Net::HTTPResponse::HTTP_OK);
    std::ostringstream out;
    // The end of the body is marked by the TLS close notification. The copy must take it as a
    // normal end of stream, with all 50000 bytes delivered and no exception.
    Poco::StreamCopier::copyStream(body, out);
    EXPECT_EQ(out.str().size(), 50000u);
    EXPECT_TRUE(session.secure());
}

} // namespace

NAXO_CLOUD_TEST_MAIN()
