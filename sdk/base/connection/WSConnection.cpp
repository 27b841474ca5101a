/*
 * Runs a WebSocket client on a Poco socket, doing the handshake and the framing itself. connect or
 * reconnect starts a thread that opens and upgrades the socket, then reads until the status leaves
 * CONNECTED. Messages reach the listener on that thread, while send writes on its caller's thread.
 * Pongs pass through an outbox so that the reader need not wait for room. writeMutex keeps frames
 * whole and is taken before socketMutex and outboxMutex. Changing the status is what ends the read
 * loop, and the thread then tears the socket down.
 */
#include "WSConnection.h"

#include "DNSResolver.h"
#include "ErrorList.h"
#include "Logger.h"
#include "StringUtil.h"
#include "TimeBase.h"
#include "WSFrameHelper.h"

#include "Poco/Net/Context.h"
#include "Poco/Net/SecureStreamSocket.h"

#include <Poco/Base64Encoder.h>
#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/SHA1Engine.h>
#include <Poco/String.h>

#include <mbedtls/ctr_drbg.h>

#include <csignal>
#include <cstring>
#include <random>
#include <sstream>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char* const kErrorFile = "base/connection/WSConnection";
// This number and the next are parts of error-list keys. recordError and removeErrors must be
// given the same number and function name, or a cleared error stays in the list.
const int kConnectLine = 368;
const int kSendLine = 177;
// Applies separately to the connect and to each read and write of the upgrade, not to their sum.
const int64_t kHandshakeTimeoutMs = 3000;
const int kMaxAnswerBytes = 16384;
const char* const kWsGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

long threadId()
{
    return long(syscall(SYS_gettid));
}

void onSigpipe(int)
{
    naxo::printLog(0, naxo::LOG_WARN, "signal", __LINE__, "received and ignored SIGPIPE.");
}

// A write to a closed socket must never end the process.
void guardSigpipe()
{
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = onSigpipe;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
    // The handler above holds for the whole process, but the mask holds for the calling thread and
    // the threads it creates later. The connect thread therefore inherits it from the thread that
    // constructs it.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        naxo::printLog(0, naxo::LOG_WARN, "signal", __LINE__, "block SIGPIPE error.");
    }
}

std::string base64(const unsigned char* data, size_t len)
{
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder.write(reinterpret_cast<const char*>(data), std::streamsize(len));
    // Closing writes the last partial group and its padding; without it the text would be cut
    // short.
    encoder.close();
    return out.str();
}

// The value a server must return for a key: base64 of the SHA-1 of the key followed by the
// protocol's fixed GUID. The 20-byte digest gives 28 characters.
std::string acceptFor(const std::string& key)
{
    Poco::SHA1Engine sha1;
    sha1.update(key + kWsGuid);
    const Poco::DigestEngine::Digest& digest = sha1.digest();
    return base64(digest.data(), digest.size());
}

void randomBytes(unsigned char* out, size_t len)
{
    static std::mutex lock;
    static std::random_device device;
    // The device is shared by all connections and is not made for concurrent calls, so they take
    // turns.
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < len; ++i) {
        out[i] = static_cast<unsigned char>(device());
    }
}

// The value of a header in an answer, empty when absent.
std::string headerValue(const std::string& answer, const std::string& name)
{
    std::istringstream lines(answer);
    std::string line;
    // Skips the status line, which is not a header.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        // getline stops at the newline and leaves the carriage return in place.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // Header names ignore case, and the first match wins.
        if (Poco::icompare(Poco::trim(line.substr(0, colon)), name) == 0) {
            return Poco::trim(line.substr(colon + 1));
        }
    }
    return std::string();
}

} // namespace

WSConnection::ConnectThread::ConnectThread(const android::sp<WSConnection>& connection)
    : android::Thread(false), connection(connection)
{
    guardSigpipe();
}

bool WSConnection::ConnectThread::threadLoop()
{
    connection->connectAndReceive();
    // Returning false makes the thread end after a single pass, as that one call spans the whole
    // life of the connection.
    return false;
}

WSConnection::WSConnection(int sessionNo, const std::string& name, const std::string& urlText)
    : name(name), receiveBuffer(kReceiveBufferSize), sessionNo(sessionNo)
{
    // An unusable address text does not fail the construction: it is logged and url stays empty.
    try {
        url = Poco::URI(urlText);
    } catch (const Poco::Exception& e) {
        naxo::printLog(0, naxo::LOG_ERROR, name, __LINE__, "invalid url, %s.", e.displayText().c_str());
    }
}

WSConnection::~WSConnection() = default;

void WSConnection::setHostName(const std::string& host)
{
    hostName = host;
}

void WSConnection::setFreeTimeout(int64_t ms)
{
    freeTimeout = ms;
}

void WSConnection::connect(const android::sp<ConnectionListener>& l)
{
    if (const char* why = connectRefusal()) {
        naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "%s", why);
        return;
    }
    // The listener is set before the thread starts, so it hears of the first status change.
    setListener(l);
    // Starts the idle clock now; the receive loop measures the time since the last send from here.
    lastSendTime = naxo::TimeBase::bootMs();
    startThread("NAXOUpConn", false);
}

// Starts a new thread after a failure or a disconnect and keeps the listener that connect set. A
// closed connection stays closed.
void WSConnection::reconnect()
{
    const int s = getStatus();
    if (s == STATUS_CLOSING || s == STATUS_CLOSED) {
        naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "closing or closed, can't connect anymore.");
        return;
    }
    if (s == STATUS_CONNECTING || s == STATUS_CONNECTED) {
        naxo::printLog(0, naxo::LOG_WARN, name, __LINE__, "connecting or connected, invalid operation.");
        return;
    }
    startThread("NAXOUpConnect", true);
}

void WSConnection::startThread(const char* threadName, bool resetRetries)
{
    std::lock_guard<std::mutex> guard(threadMutex);
    if (connectThreadRunning) {
        naxo::printLog(0, naxo::LOG_WARN, name, __LINE__, "already has connect thread, invalid operation.");
        return;
    }
    connectThreadRunning = true;
    // Done after the check above, so a refused reconnect leaves the counters of the running thread
    // alone.
    if (resetRetries) {
        retryCount = 0;
        lastSendTime = naxo::TimeBase::bootMs();
    }
    connectThread = new ConnectThread(this);
    if (connectThread->run(threadName, -20) != android::NO_ERROR) {
        // Without the right to raise the priority the thread still has to run.
        if (connectThread->run(threadName) != android::NO_ERROR) {
            // Neither attempt started a thread, so the flag is taken back; otherwise all later
            // attempts would be refused.
            connectThreadRunning = false;
            connectThread.clear();
        }
    }
}

bool WSConnection::isConnectThreadRunning()
{
    std::lock_guard<std::mutex> guard(threadMutex);
    return connectThreadRunning;
}

// Returns without waiting. The receive loop sees the new status at its next pass, at most about
// one poll later, and its thread then moves the status to CLOSED.
void WSConnection::close()
{
    const int s = getStatus();
    if (s == STATUS_CLOSING || s == STATUS_CLOSED) {
        return;
    }
    setStatus(STATUS_CLOSING);
    naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "closing connection.");
    std::lock_guard<std::mutex> guard(threadMutex);
    // Drops this reference only; a running Android thread holds a reference to itself.
    connectThread.clear();
}

std::string WSConnection::makeOrigin(const Poco::URI& uri)
{
    if (uri.getPort() == 443) {
        return "https://" + uri.getHost();
    }
    if (uri.getPort() == 80) {
        return "http://" + uri.getHost();
    }
    return "http://" + uri.getHost() + ":" + std::to_string(uri.getPort());
}

// Builds one masked client frame, as the protocol demands of clients. firstByte holds the final
// bit and the opcode: 0x82 for a whole binary message, 0x8A for a pong. A negative len is not
// expected.
void WSConnection::composeFrame(unsigned char firstByte, const char* data, int len, std::vector<char>& frame)
{
    frame.clear();
    // 14 is the longest header: 2 bytes, 8 of extended length and 4 of mask.
    frame.reserve(size_t(len) + 14);
    frame.push_back(char(firstByte));
    // Shortest form that fits. A length of 5 gives 0x85; 300 gives 0xFE, 0x01, 0x2C, the marker
    // 126 with the mask bit and then the length with its high byte first.
    if (len < 126) {
        frame.push_back(char(0x80 | len));
    } else if (len <= 0xFFFF) {
        frame.push_back(char(0x80 | 126));
        frame.push_back(char((len >> 8) & 0xFF));
        frame.push_back(char(len & 0xFF));
    } else {
        frame.push_back(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame.push_back(char((uint64_t(len) >> shift) & 0xFF));
        }
    }
    unsigned char mask[4];
    randomBytes(mask, sizeof(mask));
    frame.insert(frame.end(), mask, mask + 4);
    for (int i = 0; i < len; ++i) {
        frame.push_back(char(data[i] ^ mask[i % 4]));
    }
}

// Accepts the answer by returning and rejects it by throwing, which createWebSocket passes on to
// connectAndReceive.
void WSConnection::checkUpgradeAnswer(const std::string& answer, const std::string& key)
{
    const size_t lineEnd = answer.find("\r\n");
    const std::string statusLine = answer.substr(0, lineEnd);
    std::istringstream parts(statusLine);
    std::string version;
    int status = 0;
    parts >> version >> status;
    // A status that is not a number reads as 0 and is rejected with the malformed answers.
    if (version.compare(0, 5, "HTTP/") != 0 || status == 0) {
        throw Poco::Net::WebSocketException("Invalid upgrade answer", Poco::Net::WebSocket::WS_ERR_NO_HANDSHAKE);
    }
    if (status != 101) {
        throw Poco::Net::WebSocketException("Cannot upgrade to WebSocket connection", statusLine,
                                            Poco::Net::WebSocket::WS_ERR_NO_HANDSHAKE);
    }
    // Compares the whole header value, ignoring case.
    if (Poco::icompare(headerValue(answer, "Upgrade"), "websocket") != 0 ||
        Poco::icompare(headerValue(answer, "Connection"), "Upgrade") != 0) {
        throw Poco::Net::WebSocketException("No WebSocket upgrade in the answer",
                                            Poco::Net::WebSocket::WS_ERR_NO_HANDSHAKE);
    }
    // Compared exactly, because case matters in base64.
    if (headerValue(answer, "Sec-WebSocket-Accept") != acceptFor(key)) {
        throw Poco::Net::WebSocketException("Invalid or missing Sec-WebSocket-Accept header",
                                            Poco::Net::WebSocket::WS_ERR_HANDSHAKE_ACCEPT);
    }
}

// Opens, secures and upgrades the socket, throwing on failure. socketMutex is held throughout, so
// a send or destroyWebSocket on another thread waits until the attempt ends.
void WSConnection::createWebSocket()
{
    std::lock_guard<std::mutex> guard(socketMutex);
    std::string host = url.getHost();
    std::string hostIP;
    // A name is looked up in the resolver's cache. A literal address is used directly, with
    // hostName standing in for the Host header and the certificate check; the empty address then
    // makes the port come from the URL.
    if (getIpVersion(host) == -1) {
        address = DNSResolver::getCachedAddress(host);
        hostIP = address.ipText();
    } else {
        hostIP = host;
        host = hostName;
        address = ResolvedAddress();
    }
    naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "createWebSocket, host=%s, hostIP=%s.", host.c_str(),
                   hostIP.c_str());
    // An empty address is an error for a name only; for a literal it was set on purpose just
    // above.
    if (getIpVersion(url.getHost()) == -1 && address.isEmpty()) {
        throw Poco::Net::HostNotFoundException("no address for the up server");
    }
    const int port = address.hasPort() ? int(address.address.port()) : int(url.getPort());
    // Timespan counts microseconds: an unscaled 3000 ms becomes 3000000.
    const Poco::Timespan timeout(naxo::TimeBase::scaleDelayMs(kHandshakeTimeoutMs) * 1000);

    std::shared_ptr<Poco::Net::StreamSocket> socket;
    if (url.getScheme() == "wss") {
        Poco::Net::Context::Ptr context = new Poco::Net::Context(
            Poco::Net::Context::CLIENT_USE, "", "", "", Poco::Net::Context::VERIFY_REQUIRED, 9, false,
            "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
        auto secure = std::make_shared<Poco::Net::SecureStreamSocket>(context);
        // The certificate is checked against the host name, never the address.
        secure->setPeerHostName(host);
        socket = secure;
    } else {
        socket = std::make_shared<Poco::Net::StreamSocket>();
    }

    unsigned char keyBytes[16];
    randomBytes(keyBytes, sizeof(keyBytes));
    const std::string key = base64(keyBytes, sizeof(keyBytes));
    std::string path = url.getPath();
    if (path.empty()) {
        path = "/";
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                                "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: " +
                                key + "\r\nOrigin: " + makeOrigin(url) + "\r\n\r\n";

    naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "connecting %s, tid=%ld, sessionNo=%d.",
                   StringUtil::encodeForLog(url.toString()).c_str(), threadId(), sessionNo);
    const int64_t start = naxo::TimeBase::bootMs();
    socket->connect(Poco::Net::SocketAddress(hostIP, Poco::UInt16(port)), timeout);
    socket->setReceiveTimeout(timeout);
    socket->setSendTimeout(timeout);
    size_t sent = 0;
    // The socket may take fewer bytes than offered, so the rest is sent from where it stopped.
    while (sent < request.size()) {
        const int rc = socket->sendBytes(request.data() + sent, int(request.size() - sent));
        if (rc <= 0) {
            throw Poco::Net::WebSocketException("cannot send the upgrade request", rc);
        }
        sent += size_t(rc);
    }
    // Byte by byte, so that no frame after the answer is taken with it.
    std::string answer;
    // The size test comes first, since size() - 4 would wrap around on a shorter text.
    while (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "\r\n\r\n") != 0) {
        char c;
        const int rc = socket->receiveBytes(&c, 1);
        if (rc <= 0) {
            throw Poco::Net::WebSocketException("connection closed during the upgrade",
                                                Poco::Net::WebSocket::WS_ERR_NO_HANDSHAKE);
        }
        answer.push_back(c);
        // Bounds the memory used when the blank line that ends the headers does not come.
        if (answer.size() > size_t(kMaxAnswerBytes)) {
            throw Poco::Net::WebSocketException("upgrade answer too long", Poco::Net::WebSocket::WS_ERR_NO_HANDSHAKE);
        }
    }
    checkUpgradeAnswer(answer, key);

    socket->setNoDelay(true);
    socket->setReuseAddress(true);
    socket->setReusePort(true);
    socket->setKeepAlive(true);
    // Non-blocking from here on. The upgrade above relies on blocking calls with timeouts, while
    // the receive loop polls and the writers handle EAGAIN.
    socket->setBlocking(false);
    // Published last, so other methods never find a socket that is still being upgraded.
    webSocket = socket;
    naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "connected to %s, spent %lldms, tid=%ld, sessionNo=%d.",
                   StringUtil::encodeForLog(url.toString()).c_str(),
                   static_cast<long long>(naxo::TimeBase::bootMs() - start), threadId(), sessionNo);
}

void WSConnection::destroyWebSocket()
{
    // Not under a write: the socket's descriptor must not go while one waits on it.
    std::lock_guard<std::mutex> writing(writeMutex);
    std::lock_guard<std::mutex> guard(socketMutex);
    {
        std::lock_guard<std::mutex> queued(outboxMutex);
        // Queued pongs belong to this connection. The rest of a half-written frame would corrupt
        // the start of the next one.
        outbox.clear();
        outboxSent = 0;
    }
    try {
        if (webSocket != nullptr) {
            webSocket->close();
            webSocket.reset();
        }
        naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "destroyWebSocket.");
    } catch (const Poco::Exception& e) {
        // The reference goes even when closing fails; a leftover socket would make the next
        // connectAndReceive stop at once.
        webSocket.reset();
        naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "destroy websocket error, %s, code=%d.",
                       e.displayText().c_str(), e.code());
    }
}

// The returned reference keeps the socket object alive after the lock is released, even if
// webSocket is reset meanwhile.
std::shared_ptr<Poco::Net::StreamSocket> WSConnection::currentSocket()
{
    std::lock_guard<std::mutex> guard(socketMutex);
    return webSocket;
}

void WSConnection::recordError(int line, const char* func, int code, const std::string& text,
                               const std::string& extra)
{
    ErrorList::instance().add(
        new NAXOError(ErrorList::makeKey(kErrorFile, line, func), NAXOError::TYPE_NETWORK, code, text, extra));
}

void WSConnection::removeErrors(int line, const char* func)
{
    ErrorList::instance().removeByKey(ErrorList::makeKey(kErrorFile, line, func));
}

// Runs on the connect thread. The data lies in receiveBuffer, which the next read overwrites, so a
// listener must copy what it keeps, and a slow one delays reading.
void WSConnection::dispatchData(const char* data, int len)
{
    naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "receive data completely, dataLen=%d", len);
    android::sp<ConnectionListener> l = getListener();
    if (l != nullptr) {
        l->onData(data, len);
    }
}

// The body of the connect thread: connect, receive, tear down and report. Each way out clears the
// running flag, or no thread could be started again.
void WSConnection::connectAndReceive()
{
    {
        std::lock_guard<std::mutex> guard(socketMutex);
        if (webSocket != nullptr) {
            naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "websocket is not NULL, stop connecting.");
            std::lock_guard<std::mutex> threadGuard(threadMutex);
            connectThreadRunning = false;
            return;
        }
    }
    // Called before the final status is announced, because startThread refuses a listener's
    // reconnect while the flag is set.
    auto finishThread = [this] {
        std::lock_guard<std::mutex> guard(threadMutex);
        connectThreadRunning = false;
    };
    // A close that came before this thread ran is kept: the owner has let go.
    if (!changeStatusIfOpen(STATUS_CONNECTING) && !isStatus(STATUS_CONNECTING)) {
        naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "closed before connecting, stop connecting.");
        finishThread();
        changeStatus(STATUS_CLOSED, 0);
        return;
    }
    naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "start connecting, tid=%ld, sessionNo=%d.", threadId(),
                   sessionNo);
    if (SessionStatsSink* sink = statsSink.load()) {
        sink->setUpConnectStartTime(naxo::TimeBase::bootMs());
    }
    auto fail = [&](int code, int status, const char* recordPrefix, const std::string& text) {
        if (code == 10114) {
            naxo::printLog(0, naxo::LOG_ERROR, name, __LINE__, "error=%d, connect timeout, %s.", code, text.c_str());
        } else {
            naxo::printLog(0, naxo::LOG_ERROR, name, __LINE__, "error=%d, connect error, %s.", code, text.c_str());
        }
        destroyWebSocket();
        // Recorded before anyone is told, and before a new connect can clear it.
        recordError(kConnectLine, "connectAndReceive", code, recordPrefix + text);
        finishThread();
        changeStatus(status, 0);
    };
    // The timeout handler must come first: its exception derives from Poco::Exception and would
    // otherwise be reported as 10200 instead of 10114.
    try {
        createWebSocket();
    } catch (const Poco::TimeoutException& e) {
        fail(10114, STATUS_CONNECT_TIMEOUT, "connect to up server timeout, ", e.displayText());
        return;
    } catch (const Poco::Exception& e) {
        fail(10200, STATUS_CONNECT_FAILED, "connect to up server error, ", e.displayText());
        return;
    } catch (const std::exception& e) {
        fail(10200, STATUS_CONNECT_FAILED, "connect to up server error, ", e.what());
        return;
    }
    if (currentSocket() == nullptr) {
        finishThread();
        changeStatus(STATUS_CONNECT_FAILED, 0);
        return;
    }
    if (SessionStatsSink* sink = statsSink.load()) {
        sink->setUpConnectedTime(naxo::TimeBase::bootMs());
    }
    naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "connect success, tid=%ld, sessionNo=%d.", threadId(),
                   sessionNo);
    // Cleared before anyone hears of the connect: a caller that sees it connected finds no stale record.
    removeErrors(kConnectLine, "connectAndReceive");
    changeStatus(STATUS_CONNECTED, STATUS_CLOSING);
    naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "start receiving, tid=%ld, sessionNo=%d.", threadId(),
                   sessionNo);
    receiveLoop();

    // The socket goes before the running flag is cleared; a new thread that still found a socket
    // would stop connecting.
    destroyWebSocket();
    finishThread();
    const int s = getStatus();
    // The loop merely stores these two statuses. Listeners are told here, once the socket is gone
    // and a reconnect can succeed.
    if (s == STATUS_TRANS_ERROR || s == STATUS_DISCONNECTED) {
        notifyStatusChanged();
    } else if (s == STATUS_CLOSING) {
        changeStatus(STATUS_CLOSED, 0);
    }
    naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "receive stopped, tid=%ld, sessionNo=%d.", threadId(),
                   sessionNo);
}

// Reads frames into receiveBuffer, joins fragments, answers pings and dispatches whole messages.
// It leaves by setting a status other than CONNECTED, so a continue after such a change ends the
// loop at its test.
void WSConnection::receiveLoop()
{
    int64_t idle = 0;
    android::sp<WSFrameHelper> frame = new WSFrameHelper(receiveBuffer.data(), kReceiveBufferSize);
    int messageLength = 0; // fragments of one message read so far
    // Here free is the time since the last send. The 50999 bound affects nothing but the log text:
    // 51000 prints auto_close=1.
    auto remoteClosed = [this](int64_t free) {
        naxo::printLog(0, naxo::LOG_WARN, name, __LINE__,
                       "error=%d, up remote socket closed, free_time=%ds, auto_close=%d.", 10212, int(free / 1000),
                       free > 50999 ? 1 : 0);
        recordError(kConnectLine, "connectAndReceive", 10212, "up remote socket closed");
        setStatus(STATUS_DISCONNECTED);
    };
    const int64_t pollMs = naxo::TimeBase::scaleDelayMs(1000);
    while (isStatus(STATUS_CONNECTED)) {
        std::shared_ptr<Poco::Net::StreamSocket> socket = currentSocket();
        if (socket == nullptr) {
            changeStatus(STATUS_CONNECT_FAILED, 0);
            break;
        }
        const int64_t free = naxo::TimeBase::bootMs() - lastSendTime;
        try {
            // A pong that found no room waits in the outbox; look again soon.
            const bool queued = tryFlushOutbox(*socket);
            // With pongs still queued the wait is capped at the retry delay, so they are tried
            // again sooner.
            const int64_t waitMs = queued ? std::min(pollMs, naxo::TimeBase::scaleDelayMs(kRetryDelayMs)) : pollMs;
            // Bytes already decrypted inside the TLS session never show in a poll.
            const bool pending = socket->secure() && socket->available() > 0;
            if (!pending && !socket->poll(Poco::Timespan(waitMs * 1000), Poco::Net::Socket::SELECT_READ)) {
                idle += waitMs;
                // Both directions must have been quiet. With a limit of 60000, an idle time of
                // 70000 and a send 20000 ago, the smaller value is 20000 and the connection stays.
                // Idle adds up the planned waits and falls to 0 when data arrives.
                if (std::min(idle, free) >= naxo::TimeBase::scaleDelayMs(freeTimeout)) {
                    naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__,
                                   "connection free reaches %ds, client auto disconnected.",
                                   int(freeTimeout / 1000));
                    setStatus(STATUS_DISCONNECTED);
                }
                continue;
            }
            idle = 0;
            const int rc = frame->readFrame(*socket);
            // A read of 0 bytes means the peer has closed its side.
            if (rc == 0) {
                remoteClosed(free);
                continue;
            }
            if (rc < 0) {
                naxo::printLog(0, naxo::LOG_ERROR, name, __LINE__, "recvSize=%d, try again.", rc);
                continue;
            }
            // Any successful read ends a run of failures, so the limit counts consecutive ones.
            retryCount = 0;
            // Nothing is reset here: the next pass reads on into the same frame.
            if (!frame->isComplete()) {
                naxo::printLog(0, naxo::LOG_DEBUG, name, __LINE__, "receive %d bytes, incomplete ws frame.", rc);
                continue;
            }
            const int opcode = frame->getOpcode();
            const int length = frame->getPayloadLength();
            if (opcode == WSFrameHelper::OPCODE_CLOSE) {
                // The peer's close frame ends the connection as its closing the socket does.
                remoteClosed(free);
                continue;
            }
            if (opcode == WSFrameHelper::OPCODE_PING) {
                // Queued, never waited for here: a write that waits for room
                // must not stop the reading that lets the peer go on.
                std::vector<char> pong;
                // The pong returns the ping's payload. It is copied into the new frame before
                // resetAt lets the buffer be reused.
                composeFrame(0x8A, frame->payloadAt(0), length, pong);
                {
                    std::lock_guard<std::mutex> guard(outboxMutex);
                    outbox.push_back(std::move(pong));
                }
                tryFlushOutbox(*socket);
                // Control frames may arrive between the fragments of a message. Restarting at
                // messageLength keeps the fragments already read and lets the next frame overwrite
                // the ping.
                frame->resetAt(messageLength);
                continue;
            }
            if (opcode == WSFrameHelper::OPCODE_PONG || opcode > WSFrameHelper::OPCODE_BINARY) {
                frame->resetAt(messageLength);
                continue;
            }
            // A first fragment of 100 bytes sets messageLength to 100 and the next is placed
            // behind it. A final one of 50 then dispatches 150 bytes as one message.
            if (!frame->isFinal()) {
                messageLength += length;
                frame->resetAt(messageLength);
                continue;
            }
            dispatchData(receiveBuffer.data(), messageLength + length);
            messageLength = 0;
            frame->reset();
        } catch (const Poco::Exception& e) {
            // EAGAIN means nothing could be read just now and is retried after a pause, until
            // kRetryMax failures in a row. Other errors end the connection at once.
            if (e.code() == EAGAIN) {
                const int count = ++retryCount;
                if (count >= kRetryMax) {
                    naxo::printLog(0, naxo::LOG_ERROR, name, __LINE__, "error=%d, recv error, %s, code=%d.", 10204,
                                   e.displayText().c_str(), e.code());
                    setStatus(STATUS_TRANS_ERROR);
                } else {
                    naxo::printLog(0, naxo::LOG_WARN, name, __LINE__, "%s, should try again in %dms, retry_cnt=%d.",
                                   e.displayText().c_str(), kRetryDelayMs, count);
                    naxo::TimeBase::sleepMs(kRetryDelayMs);
                }
            } else {
                naxo::printLog(0, naxo::LOG_ERROR, name, __LINE__, "error=%d, %s, code=%d.", 10205,
                               e.displayText().c_str(), e.code());
                recordError(kConnectLine, "connectAndReceive", 10205,
                            "receive up socket error=" + std::to_string(e.code()));
                setStatus(STATUS_TRANS_ERROR);
            }
        } catch (const std::exception& e) {
            naxo::printLog(0, naxo::LOG_ERROR, name, __LINE__, "error=%d, %s, code=%d.", 10205, e.what(), 0);
            recordError(kConnectLine, "connectAndReceive", 10205, "receive up socket error=0");
            setStatus(STATUS_TRANS_ERROR);
        }
    }
}

// Writes bytes from written up to total; the caller holds writeMutex. written is updated as bytes
// go out, so after 60 of 100 a later call can resume at 60. A null retries means do not wait: a
// full socket returns WRITE_STALLED.
WSConnection::WriteResult WSConnection::writeBytes(Poco::Net::StreamSocket& socket, const char* bytes, int total,
                                                   int& written, int* retries)
{
    while (written < total) {
        try {
            const int rc = socket.sendBytes(bytes + written, total - written);
            if (rc > 0) {
                written += rc;
                continue;
            }
            // No progress without an error: paced and counted like "try again".
            throw Poco::IOException("no progress writing", EAGAIN);
        } catch (const Poco::Exception& e) {
            if (e.code() == EAGAIN && retries == nullptr) {
                return WRITE_STALLED;
            }
            // For other errors the count jumps to the limit without touching retries, which may be
            // null here.
            const int count = e.code() == EAGAIN ? ++*retries : kRetryMax;
            if (e.code() == EAGAIN && count < kRetryMax) {
                naxo::printLog(0, naxo::LOG_WARN, name, __LINE__, "%s, should try again in %dms, retry_cnt=%d.",
                               e.displayText().c_str(), kRetryDelayMs, count);
                // Waits for room without any lock the receive loop needs.
                try {
                    socket.poll(Poco::Timespan(naxo::TimeBase::scaleDelayMs(kRetryDelayMs) * 1000),
                                Poco::Net::Socket::SELECT_WRITE);
                } catch (const Poco::Exception&) {
                    naxo::TimeBase::sleepMs(kRetryDelayMs);
                }
                continue;
            }
            if (e.code() == EAGAIN) {
                naxo::printLog(0, naxo::LOG_ERROR, name, __LINE__, "retry reaches max count, set trans_error.");
            }
            naxo::printLog(0, naxo::LOG_ERROR, name, __LINE__, "error=%d, ret=%d, up send error, %s, code=%d.", 10204,
                           written, e.displayText().c_str(), e.code());
            recordError(kSendLine, "send", 10204, "up send error, " + e.displayText(), "UpSendError");
            // The receive loop sees this status, stops, and lets its thread tear down the socket
            // and tell the listener.
            setStatus(STATUS_TRANS_ERROR);
            return WRITE_FAILED;
        }
    }
    return WRITE_DONE;
}

// Sends queued frames, oldest first, with writeMutex held by the caller. That lock makes it the
// sole remover, so the front is still the same frame after the write.
WSConnection::WriteResult WSConnection::flushOutbox(Poco::Net::StreamSocket& socket, int* retries)
{
    for (;;) {
        std::vector<char> head;
        int written = 0;
        {
            std::lock_guard<std::mutex> guard(outboxMutex);
            if (outbox.empty()) {
                return WRITE_DONE;
            }
            // Copied so that outboxMutex is free during the write and the receive loop can queue
            // another pong.
            head = outbox.front();
            written = outboxSent;
        }
        const WriteResult result = writeBytes(socket, head.data(), int(head.size()), written, retries);
        std::lock_guard<std::mutex> guard(outboxMutex);
        if (result == WRITE_DONE) {
            outbox.pop_front();
            outboxSent = 0;
            continue;
        }
        // A frame begun stays at the head: the next writer finishes it first.
        outboxSent = written;
        return result;
    }
}

// Used by the receive loop, so it neither waits for a running send nor for room in the socket.
// True means frames are still queued, which shortens the next poll.
bool WSConnection::tryFlushOutbox(Poco::Net::StreamSocket& socket)
{
    {
        std::lock_guard<std::mutex> guard(outboxMutex);
        if (outbox.empty()) {
            return false;
        }
    }
    // A send under way flushes the outbox itself once its frame is out.
    std::unique_lock<std::mutex> writing(writeMutex, std::try_to_lock);
    if (writing.owns_lock()) {
        flushOutbox(socket, nullptr);
    }
    std::lock_guard<std::mutex> guard(outboxMutex);
    return !outbox.empty();
}

// Returns the payload bytes written, -1 when not connected and 0 when there is no socket. If
// writing stops inside the header, or before it, the result is negative.
int WSConnection::send(const char* data, int len)
{
    // Frames go out whole and one at a time; the socket lock is held only
    // to take the socket, so reading goes on while this write waits.
    std::lock_guard<std::mutex> writing(writeMutex);
    std::shared_ptr<Poco::Net::StreamSocket> socket;
    {
        std::lock_guard<std::mutex> guard(socketMutex);
        if (!isStatus(STATUS_CONNECTED)) {
            naxo::printLog(0, naxo::LOG_ERROR, name, __LINE__, "send fail, not connected status.");
            return -1;
        }
        if (webSocket == nullptr) {
            naxo::printLog(0, naxo::LOG_ERROR, name, __LINE__, "send fail, websocket is NULL.");
            return 0;
        }
        socket = webSocket;
    }
    std::vector<char> frame;
    composeFrame(0x82, data, len, frame);
    // A payload of 200 has an 8-byte header. All 208 bytes written returns 200, stopping after 100
    // returns 92, and a failed flush before the frame returns -8.
    const int headerLength = int(frame.size()) - len;
    // Set before writing, so an attempt that fails also counts as activity for the idle limit.
    lastSendTime = naxo::TimeBase::bootMs();
    // One retry budget covers both flushes and the frame itself.
    int retries = 0;
    int written = 0;
    // The outbox goes first because its head may be half written; starting another frame there
    // would break the byte stream.
    if (flushOutbox(*socket, &retries) != WRITE_DONE) {
        return written - headerLength;
    }
    // With a retry counter the write does not stall: it completes or sets TRANS_ERROR, after which
    // further sends are refused.
    if (writeBytes(*socket, frame.data(), int(frame.size()), written, &retries) != WRITE_DONE) {
        return written - headerLength;
    }
    removeErrors(kSendLine, "send");
    retryCount = 0;
    // Pongs queued while this frame waited.
    flushOutbox(*socket, &retries);
    // The frame is already out, so a failure in the last flush leaves the result unchanged and
    // shows in the status.
    return written - headerLength;
}
