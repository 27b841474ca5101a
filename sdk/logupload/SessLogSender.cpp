/*
 * Builds the upload body for a session log, posts it over a kept-open HTTP or HTTPS connection and
 * reports the outcome to a listener. The constructors settle the URL and its default query keys
 * through initUri. After that sendLog drives the work: it builds the body by log type, gets a
 * name, address and port from resolveHost, connects if no connection is open, posts, and lets
 * handleReceive judge the answer. The listener has its own lock, but the connection has none, so
 * calls of sendLog must not overlap.
 */
#include "SessLogSender.h"

#include <sstream>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include "AesCipher.h"
#include "DNSResolver.h"
#include "HostAddressList.h"
#include "JsonUtil.h"
#include "LogPublicKey.h"
#include "Logger.h"
#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/Net/SecureStreamSocket.h"
#include "RandomKey.h"
#include "ResolvedAddress.h"
#include "RsaCipher.h"
#include "SdkConstants.h"
#include "StringUtil.h"
#include "TimeBase.h"
#include "ZlibUtil.h"
#include "ZsrConfig.h"

using namespace sdktext;

namespace {

const char* const kTag = K_SESSLOGSENDER;
// Milliseconds; the value goes through the time base's delay scale before it becomes the
// connection's timeout.
constexpr int kTimeoutMs = 5000;
constexpr int kResolveMs = 300;

// Appends one field: a type byte, the length in four bytes with the highest first, then the value.
// A value of 300 bytes under type 3 starts with the bytes 03 00 00 01 2C.
void appendTlv(std::string& out, int type, const std::string& value)
{
    // The length field has 32 bits, so a value must stay below 4 GiB for its length to be exact.
    const uint32_t n = uint32_t(value.size());
    out.push_back(char(type));
    out.push_back(char((n >> 24) & 0xFF));
    out.push_back(char((n >> 16) & 0xFF));
    out.push_back(char((n >> 8) & 0xFF));
    out.push_back(char(n & 0xFF));
    out += value;
}

std::string gzipOf(const std::string& text)
{
    std::string out;
    ZlibUtil::compress(text.data(), unsigned(text.size()), out, true, -1);
    return out;
}

} // namespace

SessLogSender::SessLogSender()
{
    // The built-in URL is only the fallback of the lookup, so a configured URL and the built-in
    // one go through the same parsing and defaulting.
    initUri(ZsrConfig::getInstance()->getString(K_NAXO, K_NAXO_SESSINFO_URL,
                                                std::string("https://") + NAXO_LOG_HOST + ":443/log"));
}

SessLogSender::SessLogSender(const std::string& url)
{
    initUri(url);
}

SessLogSender::~SessLogSender() = default;

android::sp<SessLogUpload> SessLogSender::make()
{
    return new SessLogSender();
}

// Parses the URL and adds the default query keys it lacks: a URL with "?appid=7" keeps that appid
// and gains product, source and platform. Text that does not parse leaves an empty URI, for which
// resolveHost falls back to the built-in host on port 80.
void SessLogSender::initUri(const std::string& text)
{
    try {
        uri = Poco::URI(text);
        configuredQuery.clear();
        for (const auto& kv : uri.getQueryParameters()) {
            configuredQuery.emplace_back(kv.first, kv.second);
        }
    } catch (const Poco::Exception& e) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "invalid sessinfo url, %s.", e.displayText().c_str());
        uri = Poco::URI();
        configuredQuery.clear();
        // Leaving before the defaults are added keeps the URI empty. With a query it would no
        // longer count as empty, and resolveHost would fail on the missing host.
        return;
    }
    const std::pair<const char*, const char*> defaults[] = {
        {"product", "freelog"}, {"appid", NAXO_LOG_APPID}, {"source", "daas"}, {"platform", "naxo"}};
    for (const auto& d : defaults) {
        bool present = false;
        for (const auto& kv : configuredQuery) {
            present = present || kv.first == d.first;
        }
        if (!present) {
            uri.addQueryParameter(d.first, d.second);
        }
    }
}

// The first listener stays: another one is ignored until a null has cleared the slot.
void SessLogSender::setListener(const android::sp<SessLogResultListener>& handler)
{
    // notifyResult reports under the same lock, so once a clearing call returns, no report to the
    // old listener is still running.
    std::lock_guard<std::mutex> guard(listenerLock);
    if (handler == nullptr) {
        listener = nullptr;
    } else if (listener == nullptr) {
        listener = handler;
    }
}

// For a record that is not from the cache, path is left untouched and -1 is returned as the index.
int SessLogSender::parseLogItem(const android::sp<SessLog>& log, std::string& sid, std::string& path,
                                std::string& data, int fromCache)
{
    data = JsonUtil::getString(log->body, K_LOG_DATA, "");
    sid = JsonUtil::getString(log->body, K_LOG_SID, "");
    if (fromCache == 0) {
        return -1;
    }
    path = JsonUtil::getString(log->body, K_LOG_PATH, "");
    return JsonUtil::getInt(log->body, K_LOG_INDEX, -1);
}

// Wraps the record as {"body":[{"log":[record]}]}, compresses that text and XORs the result with
// the scramble key. A reader has to undo the steps in reverse: unscramble first, then decompress.
std::string SessLogSender::buildRecordBody(const Json::Value& record)
{
    // The send time goes into a copy, so the caller's record is unchanged and each attempt carries
    // its own time.
    Json::Value withTime = record;
    withTime[K_SEND_TIME] = Json::Int64(naxo::TimeBase::wallMs());
    Json::Value log(Json::arrayValue);
    log.append(withTime);
    Json::Value item(Json::objectValue);
    item["log"] = log;
    Json::Value body(Json::objectValue);
    body["body"] = Json::Value(Json::arrayValue);
    body["body"].append(item);
    std::string out = gzipOf(JsonUtil::toString(body));
    StringUtil::xorBytes(out, StringUtil::SCRAMBLE_KEY);
    return out;
}

// Field 1 carries the wrapped key and comes first, because it is needed to read field 3, the
// compressed and encrypted text. An empty text gives field 1 alone.
std::string SessLogSender::buildEncryptedBody(const std::string& text)
{
    const std::string key = genRandomKey();
    android::sp<RsaCipher> rsa = new RsaCipher(logRsaPublicKey());
    std::string out;
    appendTlv(out, 1, rsa->encrypt(key));
    if (!text.empty()) {
        // Compression has to come before encryption, since encrypted bytes hardly compress.
        const std::string gz = gzipOf(text);
        android::sp<AesCipher> aes = new AesCipher(key, AesCipher::ENCRYPT, AesCipher::MODE_ECB);
        appendTlv(out, 3, aes->encrypt(gz.data(), unsigned(gz.size())));
    }
    return out;
}

// Gives 0 when "rsp" is an object with a "code" member, else -1. The value of the code plays no
// part: {"rsp":{"code":5}} gives 0, {"rsp":{}} gives -1.
int SessLogSender::handleReceive(const std::string& answer)
{
    naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "handleReceive result is %s", answer.c_str());
    Json::Value v;
    if (!JsonUtil::parse(answer, v) || !v.isObject()) {
        naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "handleReceive result from server is not json string");
        return -1;
    }
    if (!v.isMember("rsp")) {
        naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "handleReceive result from server no key 'rsp'");
        return -1;
    }
    const Json::Value& rsp = v["rsp"];
    // The type is tested first because JsonCpp's isMember must not be called on a string or
    // number.
    return rsp.isObject() && rsp.isMember("code") ? 0 : -1;
}

// Path and index go into the result only for a record of the cache, matching what parseLogItem
// fills in. A heartbeat reports an empty sid.
void SessLogSender::notifyResult(const std::string& sid, const std::string& path, int index, int fromCache, int key,
                                 int code)
{
    Json::Value result(Json::objectValue);
    result[K_LOG_RESULT] = code;
    result[K_LOG_SID] = sid;
    if (fromCache != 0) {
        result[K_LOG_PATH] = path;
        result[K_LOG_INDEX] = index;
    }
    const std::string text = JsonUtil::toString(result);
    // The lock is held during postResult, so a listener must not call setListener from inside it:
    // the mutex is not recursive.
    std::lock_guard<std::mutex> guard(listenerLock);
    if (listener != nullptr) {
        listener->postResult(fromCache, key, text);
    }
}

// Finds the address to connect to and the name used for the Host header and the TLS peer. An empty
// URI stands for the built-in host on port 80. A host name is looked up in three steps, each tried
// only when the one before gave nothing: getAddresses, a fresh resolve, then the default
// addresses.
int SessLogSender::resolveHost(std::string& hostName, std::string& ip)
{
    int port = 80;
    if (uri.empty()) {
        hostName = NAXO_LOG_HOST;
    } else {
        const std::string host = uri.getHost();
        if (host.empty()) {
            return -1;
        }
        // Poco gives the scheme's well-known port when the URL names none, for instance 443 for
        // https.
        port = int(uri.getPort());
        if (getIpVersion(host) != -1) {
            ip = host;
            // A literal address needs no lookup, but the request and the TLS peer still need a
            // name, so the built-in host's is used.
            hostName = NAXO_LOG_HOST;
            return port;
        }
        hostName = host;
    }
    HostAddressList list = DNSResolver::getAddresses(hostName);
    if (!list.empty()) {
        naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "dns lookup %s, get %s.", hostName.c_str(),
                       list.toString().c_str());
    } else {
        const int64_t t0 = naxo::TimeBase::bootMs();
        android::sp<DNSResolver> resolver = new DNSResolver();
        list = resolver->resolve(hostName, kResolveMs);
        const long long spent = (long long)(naxo::TimeBase::bootMs() - t0);
        if (!list.empty()) {
            naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "dns resolve %s as %s, spent %lldms.",
                           hostName.c_str(), list.toString().c_str(), spent);
        } else {
            list = DNSResolver::getDefaultAddresses(hostName);
            naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "dns resolve %s failed, use default:%s, spent %lldms.",
                           hostName.c_str(), list.toString().c_str(), spent);
        }
    }
    if (list.empty()) {
        return -1;
    }
    ip = list.pickAddress().ipText();
    return port;
}

// Drops the connection together with the host's lookup result, so that the next upload asks the
// resolver again and connects anew.
void SessLogSender::dropSession(const std::string& hostName)
{
    session.reset();
    DNSResolver::eraseDnsResult(hostName);
}

// A null log, a record without a sid and data that is not a JSON object end the call without any
// result. An accepted heartbeat is silent as well, while a failed one is reported.
void SessLogSender::sendLog(const android::sp<SessLog>& log, int32_t fromCache, int32_t key)
{
    if (log == nullptr) {
        return;
    }
    const bool heart = log->logType == SessLog::TYPE_HEART;
    std::string sid, path, body;
    int index = -1;
    if (!heart) {
        std::string data;
        index = parseLogItem(log, sid, path, data, fromCache);
        Json::Value record;
        // The data field is JSON text inside JSON, hence the second parse. It must be an object,
        // because buildRecordBody adds a member to it.
        if (sid.empty() || !JsonUtil::parse(data, record) || !record.isObject()) {
            return;
        }
        body = buildRecordBody(record);
    } else {
        body = buildEncryptedBody(JsonUtil::toString(log->body));
    }
    std::string hostName, ip;
    // Runs for each upload since the Host header needs the name. The address and port matter only
    // when a new connection is made; an open one keeps those it was created with.
    const int port = resolveHost(hostName, ip);
    if (port == -1) {
        notifyResult(sid, path, index, fromCache, key, SessLogResult::NETWORK);
        return;
    }
    try {
        if (session == nullptr) {
            if (uri.getScheme() == "https") {
                // The cipher list shuts out anonymous Diffie-Hellman, low-strength, export and MD5
                // suites and sorts the rest by strength.
                Poco::Net::Context::Ptr context = new Poco::Net::Context(
                    Poco::Net::Context::CLIENT_USE, "", "", "", Poco::Net::Context::VERIFY_REQUIRED, 9, false,
                    "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
                auto* secure = new Poco::Net::HTTPSClientSession(ip, Poco::UInt16(port), context);
                // The session is given an address, so the host name has to be set separately for
                // the TLS layer. The temporary shares the session's underlying socket, so the name
                // reaches the real connection; it must be there before the first request starts
                // the handshake.
                Poco::Net::SecureStreamSocket(secure->socket()).setPeerHostName(hostName);
                session.reset(secure);
            } else {
                session.reset(new Poco::Net::HTTPClientSession(ip, Poco::UInt16(port)));
            }
            session->setKeepAlive(true);
            // Timespan counts microseconds: 5000 ms, if the scale leaves it alone, becomes
            // 5000000.
            session->setTimeout(Poco::Timespan(naxo::TimeBase::scaleDelayMs(kTimeoutMs) * 1000));
        }
        // The per-upload keys go into a copy; added to uri itself they would pile up with every
        // upload.
        Poco::URI target = uri;
        target.addQueryParameter("size", StringUtil::fromLong(long(body.size())));
        target.addQueryParameter("pv", heart ? "1.1" : "0.1");
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, target.getPathAndQuery(),
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        request.setHost(hostName);
        request.set("Connection", "Keep-Alive");
        // Must equal the number of bytes written below, as it tells the server where the body ends
        // on a connection that stays open.
        request.setContentLength(std::streamsize(body.size()));
        request.set("User-Agent", "SarnCloud");
        request.set("Cache-Control", "no-cache");
        request.set("Accept", "*/*");
        naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "send sesslog, type=%s, hostIP=%s.",
                       heart ? "heart" : "normal", ip.c_str());
        std::ostream& out = session->sendRequest(request);
        out.write(body.data(), std::streamsize(body.size()));
        out.flush();
        Poco::Net::HTTPResponse response;
        std::istream& in = session->receiveResponse(response);
        const int status = int(response.getStatus());
        naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "response status is %d.", status);
        // The answer's body is left unread here, which makes the connection unfit for another
        // request, so it is dropped.
        if (status != 200) {
            // The record goes back to the manager as not accepted.
            dropSession(hostName);
            notifyResult(sid, path, index, fromCache, key, SessLogResult::NOT_ACCEPTED);
            return;
        }
        std::ostringstream answer;
        // Reading the answer to its end leaves the connection ready for the next upload.
        Poco::StreamCopier::copyStream(in, answer);
        if (handleReceive(answer.str()) == 0) {
            if (!heart) {
                notifyResult(sid, path, index, fromCache, key, SessLogResult::OK);
            }
        } else {
            // The HTTP exchange itself was complete, so the connection stays open although the log
            // was not accepted.
            naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "abnormal result, send failed.");
            notifyResult(sid, path, index, fromCache, key, SessLogResult::NOT_ACCEPTED);
        }
    } catch (const Poco::TimeoutException&) {
        // TimeoutException derives from Poco::Exception, so it has to be caught first or timeouts
        // would be reported as NETWORK.
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "error=%d, send sessinfo log timeout.",
                       SessLogResult::TIMEOUT);
        dropSession(hostName);
        notifyResult(sid, path, index, fromCache, key, SessLogResult::TIMEOUT);
    } catch (const Poco::Exception& e) {
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "error=%d, send sessinfo log exception, des: %s.",
                       SessLogResult::NETWORK, e.displayText().c_str());
        dropSession(hostName);
        notifyResult(sid, path, index, fromCache, key, SessLogResult::NETWORK);
    } catch (const std::exception& e) {
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "error=%d, send sessinfo log exception, des: %s.",
                       SessLogResult::NETWORK, e.what());
        dropSession(hostName);
        notifyResult(sid, path, index, fromCache, key, SessLogResult::NETWORK);
    }
}
