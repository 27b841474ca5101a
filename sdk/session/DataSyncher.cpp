/*
 * Turns a data block from the session into one HTTP or HTTPS request and reports the outcome as an
 * MSG_SYNC_RESULT message. syncData starts a thread, handleSyncBlock picks the request by the
 * block's "sync_dtype", and a builder method fills in a Request and the HTTP headers. They all end
 * in exchange, which resolves the host, sends, reads the whole answer and calls postSyncResult or
 * postSyncError. A block with an unknown type or an empty payload ends quietly, with no message
 * posted. The four URLs and the timeout are read once, at construction.
 */
#include "DataSyncher.h"

#include <memory>
#include <sstream>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/StreamCopier.h>

#include "DNSResolver.h"
#include "JsonParamsHolder.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "NetConfig.h"
#include "ParamsManager.h"
#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Net/SecureStreamSocket.h"
#include "ResolvedAddress.h"
#include "SessionMsg.h"
#include "StringUtil.h"
#include "SystemUtil.h"
#include "TimeBase.h"
#include "ZsrConfig.h"

namespace {

const char* const kTag = "DataSyncher";

// A URL that does not parse is logged and becomes an empty URI, so a bad configuration entry does
// not throw out of the constructor's initialiser list.
Poco::URI uriOf(const std::string& key)
{
    try {
        return Poco::URI(NetConfig::getInstance()->getUrl(key));
    } catch (const Poco::Exception& e) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "invalid url %s, %s.", key.c_str(), e.displayText().c_str());
        return Poco::URI();
    }
}

// A URL without a path asks for the root.
std::string pathOf(const Poco::URI& uri)
{
    return uri.getPath().empty() ? "/" : uri.getPath();
}

} // namespace

// The session may be null: the number then falls back to 0, and the post methods check for null
// again before sending.
DataSyncher::DataSyncher(const android::sp<SessionContext>& session)
    : syncDataTimeout(ZsrConfig::getInstance()->getInt("naxo", "sync_data_timeout", 3000)),
      sessionNo(session != nullptr ? session->getSessionNo() : 0),
      session(session),
      statusUri(uriOf("naxo_sync_status_url")),
      accountUri(uriOf("naxo_sync_account_url")),
      opsyncUri(uriOf("naxo_opsync_url")),
      instantUri(uriOf("naxo_opsync_ins_url"))
{
}

void DataSyncher::syncData(const android::sp<DataBlock>& block)
{
    // The thread gets a strong reference to this object, so the synchroniser must already be held
    // by an sp when syncData is called.
    android::sp<SyncThread> thread = new SyncThread(this, block);
    thread->start();
}

// The false tells android::Thread that this thread will not call Java.
DataSyncher::SyncThread::SyncThread(const android::sp<DataSyncher>& syncher, const android::sp<DataBlock>& block)
    : android::Thread(false), syncher(syncher), block(block)
{
}

// Makes the thread own itself, since syncData drops its own reference as soon as it returns.
void DataSyncher::SyncThread::start()
{
    // Must be set before run: the new thread may reach self.clear() before run returns, and a
    // reference set after that would never be released.
    self = this;
    if (run("NAXOSync") != android::NO_ERROR) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "cannot start the sync thread.");
        // threadLoop will not run, so the self-reference has to be broken here. The block is
        // dropped without a result message.
        self.clear();
    }
}

bool DataSyncher::SyncThread::threadLoop()
{
    syncher->handleSyncBlock(block);
    // Ends the reference cycle once the request is finished.
    self.clear();
    // Returning false stops android::Thread from calling threadLoop again, so a thread handles one
    // block.
    return false;
}

void DataSyncher::handleSyncBlock(const android::sp<DataBlock>& block)
{
    if (block == nullptr) {
        return;
    }
    switch (JsonUtil::getInt(block->params, "sync_dtype", -1)) {
    case 0:
    case 2:
        uploadSyncData(JsonUtil::getInt(block->params, "sync_dtype", -1), block);
        break;
    case 3:
        syncOperation(block, "resource");
        break;
    case 4:
        // Type 4 goes out only with a "query_type" of 3; other values are ignored.
        if (JsonUtil::getInt(block->params, "query_type", -1) == 3) {
            queryResource(block);
        }
        break;
    case 5:
        syncOperation(block, "instance");
        break;
    default:
        break;
    }
}

// Builds the identity text sent as "X-Par". The values are joined as they are, without URL
// escaping; base64 then makes the text fit a header value.
std::string DataSyncher::buildXPar(bool encode)
{
    const std::string text = "appid=" + ParamsManager::getAppId() + "&uid=" + SystemUtil::getInfo("uid") +
                             "&cid=" + NetConfig::getInstance()->getChid(sessionNo);
    return encode ? StringUtil::base64Encode(text.data(), unsigned(text.size())) : text;
}

// A JSON body outranks the HTTP status: {"error":5} gives 5 whatever the status, while an HTML
// page sent with 404 gives 404.
int DataSyncher::answerCode(int status, const std::string& body)
{
    Json::Value v;
    if (!JsonUtil::parse(body, v)) {
        return status;
    }
    return JsonUtil::getInt(v, "error", 0);
}

// Kind 0 goes to the status URL and any other kind to the account URL. The payload travels
// base64-encoded, and the result code comes from the HTTP status alone.
void DataSyncher::uploadSyncData(int kind, const android::sp<DataBlock>& block)
{
    const std::string payload = JsonUtil::getString(block->params, "sync_data", "");
    if (payload.empty()) {
        return;
    }
    const std::string name = kind == 0 ? "status" : "account";
    Request r{kind, name, kind == 0 ? &statusUri : &accountUri, false, true, false,
              StringUtil::base64Encode(payload.data(), unsigned(payload.size())),
              JsonUtil::getString(block->params, "tag", ""), "sync" + name + "error."};
    // Set after the initialiser because it depends on the URI chosen there.
    r.tls = r.uri->getScheme() == "https";
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, pathOf(*r.uri), Poco::Net::HTTPMessage::HTTP_1_1);
    request.setContentType("application/json");
    request.set("Content-Encode", "base64");
    request.set("X-Par", buildXPar(true));
    request.setKeepAlive(true);
    exchange(r, request);
}

// Unlike uploadSyncData, sends the payload as it is, keeps the URL's own port and takes the result
// code from the body. "resource" adds "?type=resource" to the path; "instance" uses its own URL
// without a query.
void DataSyncher::syncOperation(const android::sp<DataBlock>& block, const std::string& name)
{
    const std::string payload = JsonUtil::getString(block->params, "sync_data", "");
    if (payload.empty()) {
        return;
    }
    const bool resource = name == "resource";
    Request r{JsonUtil::getInt(block->params, "sync_dtype", -1), name, resource ? &opsyncUri : &instantUri,
              false, false, true, payload, JsonUtil::getString(block->params, "tag", ""), "sync schema error."};
    r.tls = r.uri->getScheme() == "https";
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST,
                                   resource ? pathOf(*r.uri) + "?type=" + name : pathOf(*r.uri),
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    request.setContentType("application/json");
    exchange(r, request);
}

// "query_str" is appended unescaped, so it must already be a valid query: "id=7" asks for
// "?type=pkgresult&id=7". The empty name in the Request selects the query wording in the logs.
void DataSyncher::queryResource(const android::sp<DataBlock>& block)
{
    const std::string query = JsonUtil::getString(block->params, "query_str", "");
    if (query.empty()) {
        return;
    }
    // Always over TLS, whatever the configured scheme.
    Request r{4, std::string(), &opsyncUri, true, false, true, std::string(), std::string(), "query schema error."};
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, pathOf(opsyncUri) + "?type=pkgresult&" + query,
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    exchange(r, request);
}

// Sends one request and posts its answer or failure. Only the method, the
// path, the status, the lengths and the time are logged: the bodies and
// "X-Par" carry the user's data.
void DataSyncher::exchange(const Request& r, Poco::Net::HTTPRequest& request)
{
    const std::string host = r.uri->getHost();
    try {
        std::string ip = host;
        int port = int(r.uri->getPort());
        // When getIpVersion gives -1 the host is looked up; otherwise it is used directly as the
        // connect address.
        if (getIpVersion(host) == -1) {
            const ResolvedAddress address = DNSResolver::getCachedAddress(host);
            if (address.isEmpty()) {
                // Caught below as a Poco::Exception, so a failed lookup is reported as 10200 like
                // other network failures.
                throw Poco::Net::HostNotFoundException("no address for " + host);
            }
            ip = address.ipText();
            if (r.addressPort && address.hasPort()) {
                port = int(address.address.port());
            }
        }
        // A new Context for every request; the certificate is checked against the host name.
        Poco::Net::Context::Ptr context =
            new Poco::Net::Context(Poco::Net::Context::CLIENT_USE, "", "", "", Poco::Net::Context::VERIFY_REQUIRED, 9,
                                   false, "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
        std::unique_ptr<Poco::Net::HTTPClientSession> http;
        if (r.tls) {
            auto* secure = new Poco::Net::HTTPSClientSession(ip, Poco::UInt16(port), context);
            // The session connects to an IP address, so the name to verify must be given before
            // the handshake. The temporary socket shares its implementation with the session's, so
            // the setting reaches the real connection.
            Poco::Net::SecureStreamSocket(secure->socket()).setPeerHostName(host);
            http.reset(secure);
        } else {
            http.reset(new Poco::Net::HTTPClientSession(ip, Poco::UInt16(port)));
        }
        http->setKeepAlive(request.getKeepAlive());
        // Timespan counts microseconds: 3000 ms becomes 3000000. The limit applies separately to
        // connecting, sending and receiving, so a whole exchange can take longer.
        http->setTimeout(Poco::Timespan(naxo::TimeBase::scaleDelayMs(syncDataTimeout) * 1000));
        // Without this, Poco would fill the Host header with the IP address the session was
        // created with.
        request.setHost(host);
        if (!r.body.empty()) {
            request.setContentLength(std::streamsize(r.body.size()));
        }
        if (r.name.empty()) {
            naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "query resource, request: %s %s.",
                           request.getMethod().c_str(), pathOf(*r.uri).c_str());
        } else {
            naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "sync %s, request: %s %s, body %d bytes.",
                           r.name.c_str(), request.getMethod().c_str(), pathOf(*r.uri).c_str(), int(r.body.size()));
        }
        // The measured time covers connecting, sending and reading the full answer, but not the
        // address lookup.
        const int64_t t0 = naxo::TimeBase::bootMs();
        std::ostream& out = http->sendRequest(request);
        out << r.body;
        out.flush();
        Poco::Net::HTTPResponse response;
        std::istream& in = http->receiveResponse(response);
        std::ostringstream answer;
        Poco::StreamCopier::copyStream(in, answer, 8192);
        const long elapsed = long(naxo::TimeBase::bootMs() - t0);
        const std::string body = answer.str();
        const int status = int(response.getStatus());
        if (r.name.empty()) {
            naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__,
                           "query resource, spent %ldms, response: status %d, body %d bytes.", elapsed, status,
                           int(body.size()));
        } else {
            naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__,
                           "sync %s, spent %ldms, response: status %d, body %d bytes.", r.name.c_str(), elapsed,
                           status, int(body.size()));
        }
        // Without codeFromBody, 200 becomes 0 and 503 stays 503. An HTTP error status is still an
        // answer, so it goes through postSyncResult and leaves the cached address alone.
        const int code = r.codeFromBody ? answerCode(status, body) : status == 200 ? 0 : status;
        postSyncResult(r.kind, code, body, r.tag, elapsed);
    } catch (const Poco::TimeoutException& e) {
        // TimeoutException derives from Poco::Exception, so its handler has to come first for
        // time-outs to get their own code, 10114.
        logFailure(r, 10114, e.displayText().c_str(), e.code());
        postSyncError(r.kind, 10114, "connect to server timeout.", r.tag, host);
    } catch (const Poco::Exception& e) {
        logFailure(r, 10200, e.displayText().c_str(), e.code());
        postSyncError(r.kind, 10200, r.errorText, r.tag, host);
    } catch (const std::exception& e) {
        logFailure(r, 10200, e.what(), 0);
        postSyncError(r.kind, 10200, r.errorText, r.tag, host);
    }
}

void DataSyncher::logFailure(const Request& r, int code, const char* text, int exceptionCode)
{
    if (r.name.empty()) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "query resource, error=%d, des=%s, code=%d.", code, text,
                       exceptionCode);
    } else {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "sync %s, error=%d, des=%s, code=%d.", r.name.c_str(),
                       code, text, exceptionCode);
    }
}

// The message carries the answer's body as text, with the elapsed time and any tag in the extra
// parameters.
void DataSyncher::postSyncResult(int kind, int code, const std::string& body, const std::string& tag, long elapsedMs)
{
    auto* extra = new Json::Value(Json::objectValue);
    (*extra)["time_spent"] = Json::Int64(elapsedMs);
    if (!tag.empty()) {
        (*extra)["tag"] = tag;
    }
    if (session == nullptr) {
        // No message will carry the extra parameters, so they are freed here.
        delete extra;
        return;
    }
    session->sendMessage(LooperMessage(MSG_SYNC_RESULT, kind, code, body, new naxo::JsonParamsHolder(extra)), false);
}

// The description takes the place of the body. Extra parameters are attached only when there is a
// tag, and they hold no "time_spent". The cached address is erased even when there is no session
// to tell.
void DataSyncher::postSyncError(int kind, int code, const std::string& description, const std::string& tag,
                                const std::string& host)
{
    if (code == 0) {
        return;
    }
    android::sp<android::RefBase> holder;
    if (!tag.empty() && session != nullptr) {
        auto* extra = new Json::Value(Json::objectValue);
        (*extra)["tag"] = tag;
        holder = new naxo::JsonParamsHolder(extra);
    }
    if (session != nullptr) {
        session->sendMessage(LooperMessage(MSG_SYNC_RESULT, kind, code, description, holder), false);
    }
    // The next connection resolves the host again.
    DNSResolver::eraseDnsResult(host);
}
