/*
 * Obtains a channel id over HTTPS and reports the outcome through the status and the listener.
 * connect and reconnect start a ConnectThread running runConnect, which starts a GetChidThread for
 * getChidHttps, joins it and reads chidObtained to choose the next status. threadMutex guards the
 * running flag, the thread pointer and chidObtained, while addressMutex guards the resolved
 * address. A process-wide count of connect threads lets waitForConnectThreads block until they
 * have ended. close does not join a request under way.
 */
#include "PushConnection.h"

#include "ChidAnswer.h"
#include "DNSResolver.h"
#include "ErrorList.h"
#include "LocalCache.h"
#include "Logger.h"
#include "NAXOError.h"
#include "NetConfig.h"
#include "ParamsManager.h"
#include "StringUtil.h"
#include "SystemUtil.h"
#include "TimeBase.h"

#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPSClientSession.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <chrono>
#include <condition_variable>
#include <sstream>

namespace {

const char* const kTag = "PushConnection";
const char* const kErrorFile = "base/connection/PushConnection";
const char* const kErrorFunc = "getChidHttps";
// Part of the ErrorList key, with the file and function above. It is a fixed number, not __LINE__,
// so edits cannot shift it, and removeErrors must get the same number as recordError to find the
// entry.
const int kRequestLine = 392; // network errors of the request
const int kAnswerLine = 471;  // cloud errors of the answer
const int64_t kSessionTimeoutMs = 3000;

// The connect threads running in the process. Never destroyed: a thread may
// still count itself out while the program's statics go.
struct ThreadCount {
    std::mutex mutex;
    std::condition_variable ended;
    // Raised before a thread starts; lowered by the thread at its end, or by the starter when the
    // start fails.
    int running = 0;
};

ThreadCount& threadCount()
{
    static ThreadCount* count = new ThreadCount;
    return *count;
}

void countThread(int delta)
{
    ThreadCount& count = threadCount();
    std::lock_guard<std::mutex> guard(count.mutex);
    count.running += delta;
    if (count.running == 0) {
        count.ended.notify_all();
    }
}

} // namespace

PushConnection::PushConnection(int sessionNo) : sessionNo(sessionNo)
{
    try {
        // A malformed url throws before the assignment, so url stays empty and construction still
        // succeeds.
        url = Poco::URI(NetConfig::getInstance()->getUrl("naxo_chid_url"));
    } catch (const Poco::Exception& e) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "invalid chid url, %s.", e.displayText().c_str());
    }
}

PushConnection::~PushConnection() = default;

void PushConnection::connect(const android::sp<ConnectionListener>& listener)
{
    // On refusal the listener passed in is not stored.
    if (const char* why = connectRefusal()) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "%s", why);
        return;
    }
    startConnectThread(&listener);
}

void PushConnection::reconnect()
{
    // Read once, so that both tests below judge the same status.
    const int s = getStatus();
    if (s == STATUS_CLOSING || s == STATUS_CLOSED) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "closing or closed, can't connect anymore.");
        return;
    }
    if (s == STATUS_CONNECTING || s == STATUS_CONNECTED) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "connecting or connected, invalid operation.");
        return;
    }
    // Null keeps the listener that connect stored.
    startConnectThread(nullptr);
}

// One connect thread at a time; a listener given replaces the old one.
void PushConnection::startConnectThread(const android::sp<ConnectionListener>* listener)
{
    std::lock_guard<std::mutex> guard(threadMutex);
    // Test and set share one lock, so two callers cannot both start a thread. The status alone
    // would not do, since the new thread sets CONNECTING only once it runs.
    if (connectThreadRunning) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "already has connect thread, invalid operation.");
        return;
    }
    // Replaced only after the check, so a refused call leaves the running thread's listener in
    // place.
    if (listener != nullptr) {
        setListener(*listener);
    }
    connectThreadRunning = true;
    connectThread = new ConnectThread(this);
    // Counted before the start, so waitForConnectThreads cannot see zero while the thread already
    // runs.
    countThread(1);
    if (connectThread->run("NAXOPushConnect", 0) != android::NO_ERROR) {
        // threadLoop never runs after a failed start, so its flag and count are taken back here.
        connectThreadRunning = false;
        connectThread.clear();
        countThread(-1);
    }
}

bool PushConnection::waitForConnectThreads(int64_t ms)
{
    ThreadCount& count = threadCount();
    std::unique_lock<std::mutex> lock(count.mutex);
    // The predicate covers spurious wakeups and returns at once when no thread is running.
    return count.ended.wait_for(lock, std::chrono::milliseconds(ms), [&count] { return count.running == 0; });
}

void PushConnection::close()
{
    const int s = getStatus();
    if (s == STATUS_CLOSING || s == STATUS_CLOSED) {
        return;
    }
    setStatus(STATUS_CLOSING);
    naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "closing connection.");
    {
        std::lock_guard<std::mutex> guard(threadMutex);
        // Drops only this reference: android::Thread holds itself while it runs, so a request
        // under way goes on to its end.
        connectThread.clear();
    }
    changeStatus(STATUS_CLOSED, 0);
}

int PushConnection::send(const char*, int)
{
    // Nothing is sent over this channel; the data is ignored.
    return 0;
}

bool PushConnection::isConnectThreadRunning()
{
    std::lock_guard<std::mutex> guard(threadMutex);
    return connectThreadRunning;
}

// The strong reference keeps the connection alive until threadLoop is done with it.
PushConnection::ConnectThread::ConnectThread(const android::sp<PushConnection>& connection) : connection(connection) {}

bool PushConnection::ConnectThread::threadLoop()
{
    connection->runConnect();
    // Breaks the cycle with the connection's own connectThread. It comes before the count drops,
    // so a destructor triggered here has finished when waitForConnectThreads returns.
    connection.clear();
    countThread(-1);
    // False ends the thread after this single pass.
    return false;
}

PushConnection::GetChidThread::GetChidThread(const android::sp<PushConnection>& connection) : connection(connection) {}

bool PushConnection::GetChidThread::threadLoop()
{
    connection->getChidHttps();
    connection.clear();
    return false;
}

void PushConnection::runConnect()
{
    // Must precede the request, because getChidHttps gives up unless the status is CONNECTING.
    changeStatus(STATUS_CONNECTING, 0);
    android::sp<GetChidThread> request = new GetChidThread(this);
    if (statsSink != nullptr) {
        statsSink->setPushConnectStartTime(naxo::TimeBase::bootMs());
    }
    if (request->run("NAXOGetChid", 0) == android::NO_ERROR) {
        // Waits until the request has written chidObtained, which is read below.
        request->join();
    }
    request.clear();
    bool obtained;
    {
        std::lock_guard<std::mutex> guard(threadMutex);
        // Cleared before the outcome is reported, so a listener that calls reconnect from its
        // callback is not turned away by this flag.
        connectThreadRunning = false;
        obtained = chidObtained;
    }
    // A connection closed meanwhile ignores the end of its request: its owner
    // has dropped it and expects nothing more.
    if (obtained) {
        if (statsSink != nullptr) {
            statsSink->setPushConnectedTime(naxo::TimeBase::bootMs());
        }
        if (changeStatusIfOpen(STATUS_CONNECTED)) {
            // reconnect refuses a CONNECTED status, so this step is what permits the next
            // registration.
            setStatusIfOpen(STATUS_DISCONNECTED);
            if (!isStatus(STATUS_CLOSING) && !isStatus(STATUS_CLOSED)) {
                // The local reference keeps the listener alive through the callback even if
                // another one replaces it.
                android::sp<ConnectionListener> l = getListener();
                if (l != nullptr) {
                    l->onEvent(1, "");
                }
            }
        }
    } else {
        changeStatusIfOpen(STATUS_CONNECT_FAILED);
    }
}

void PushConnection::recordError(int line, int type, int code, const std::string& text)
{
    ErrorList::instance().add(new NAXOError(ErrorList::makeKey(kErrorFile, line, kErrorFunc), type, code, text));
}

void PushConnection::removeErrors(int line)
{
    ErrorList::instance().removeByKey(ErrorList::makeKey(kErrorFile, line, kErrorFunc));
}

bool PushConnection::getChidHttps()
{
    {
        std::lock_guard<std::mutex> guard(threadMutex);
        // Reset first, so that the early return below counts as a failure.
        chidObtained = false;
    }
    std::string host = url.getHost();
    std::string hostIP;
    ResolvedAddress target;
    if (getIpVersion(host) == -1) {
        std::lock_guard<std::mutex> guard(addressMutex);
        address = DNSResolver::getCachedAddress(host);
        // A copy, so the port can be read later without the lock.
        target = address;
        hostIP = address.ipText();
    } else {
        hostIP = host;
        // The url holds a literal IP, so the default host name stands in for it in the Host header
        // and the certificate check.
        host = NetConfig::defaultCloudHost;
    }
    naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "getChidHttps, host=%s, hostIP=%s.", host.c_str(),
                   hostIP.c_str());
    // A close during the lookup ends here, before anything is sent and without recording an error.
    if (!isStatus(STATUS_CONNECTING)) {
        return false;
    }
    bool obtained = false;
    try {
        // A port that came with the resolved address wins; otherwise the url's applies, which is
        // 443 for an https url that names none.
        const int port = target.hasPort() ? int(target.address.port()) : int(url.getPort());
        Poco::Net::Context::Ptr context =
            new Poco::Net::Context(Poco::Net::Context::CLIENT_USE, "", "", "", Poco::Net::Context::VERIFY_REQUIRED, 9,
                                   false, "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
        Poco::Net::HTTPSClientSession session(hostIP, Poco::UInt16(port), context);
        // The certificate is checked against the host name, never the address.
        Poco::Net::SecureStreamSocket(session.socket()).setPeerHostName(host);
        // Timespan counts microseconds: an unscaled 3000 ms becomes 3,000,000.
        session.setTimeout(Poco::Timespan(naxo::TimeBase::scaleDelayMs(kSessionTimeoutMs) * 1000));
        std::string path = url.getPath();
        if (path.empty()) {
            // HTTP needs a non-empty request target.
            path = "/";
        }
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, path, Poco::Net::HTTPMessage::HTTP_1_1);
        request.setHost(host);
        request.setContentType("text/json");
        // The session serves one request, so the server need not keep the connection open.
        request.set("Connection", "Close");
        // The body carries the device-login credentials: it is never logged.
        const std::string body = ParamsManager::buildLoginParams();
        // Has to be set before sendRequest writes the headers, and must equal the bytes sent as
        // the body.
        request.setContentLength(std::streamsize(body.size()));
        const int64_t t0 = naxo::TimeBase::bootMs();
        naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "getChid, POST request enlog:\n%s\n",
                       StringUtil::encodeForLog(StringUtil::requestToString(request, "")).c_str());
        std::ostream& out = session.sendRequest(request);
        out << body;
        out.flush();
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        std::ostringstream answerBody;
        Poco::StreamCopier::copyStream(in, answerBody, 8192);
        const std::string answerText = answerBody.str();
        naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "getChid, spent %lldms, response enlog:\n%s\n",
                       static_cast<long long>(naxo::TimeBase::bootMs() - t0),
                       StringUtil::encodeForLog(StringUtil::responseToString(response, answerText)).c_str());
        ChidAnswer answer;
        // An answer that cannot be parsed records no error here and leaves obtained false.
        if (parseChidAnswer(int(response.getStatus()), answerText, answer)) {
            if (answer.ret != 0) {
                Json::Value desc(Json::objectValue);
                desc["des"] = answer.err;
                android::sp<ConnectionListener> l = getListener();
                if (l != nullptr) {
                    // Called on the request thread, before runConnect sets CONNECT_FAILED.
                    l->onError(answer.ret, desc);
                }
                recordError(kAnswerLine, NAXOError::TYPE_CLOUD, answer.ret, answer.err);
                naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "getChid, failed, ret=%d, %s.", answer.ret,
                               answer.err.c_str());
            } else {
                if (!answer.chid.empty()) {
                    LocalCache::set("uid", answer.uid);
                    // Stored before chidObtained is set, so the chid is in place when runConnect
                    // raises the event.
                    NetConfig::getInstance()->setChid(sessionNo, answer.chid, long(naxo::TimeBase::bootMs()));
                    SystemUtil::setInfo("uid", answer.uid);
                    obtained = true;
                    naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "getChid, success, chid=%s.",
                                   answer.chid.c_str());
                } else {
                    naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "getChid, failed, chid is empty.");
                }
                // A ret of 0 clears the earlier cloud error even if the chid is empty.
                removeErrors(kAnswerLine);
            }
        }
        // Reached whenever nothing was thrown, so a completed exchange clears the network error
        // even if the cloud refused the registration.
        removeErrors(kRequestLine);
    } catch (const Poco::TimeoutException&) {
        // Caught ahead of its base Poco::Exception, so a timeout keeps code 10114 instead of
        // 10200.
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "error=%d, getChid timeout.", 10114);
        recordError(kRequestLine, NAXOError::TYPE_NETWORK, 10114, "get chid timeout.");
    } catch (const Poco::Exception& e) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "getChid, %s, code=%d.", e.displayText().c_str(), e.code());
        recordError(kRequestLine, NAXOError::TYPE_NETWORK, 10200, "getChid, " + e.displayText());
    } catch (const std::exception& e) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "getChid, %s, code=%d.", e.what(), 0);
        recordError(kRequestLine, NAXOError::TYPE_NETWORK, 10200, std::string("getChid, ") + e.what());
    }
    // Locked only after the network work, so close and isConnectThreadRunning do not wait for the
    // request.
    std::lock_guard<std::mutex> guard(threadMutex);
    chidObtained = obtained;
    return obtained;
}
