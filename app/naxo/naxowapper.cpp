/*
 * Drives the SDK's agent: commands are turned into messages by send(), and the agent's events come
 * back through m_listener to onEvent(). State events go to m_stateMonitor, which is what releases
 * a command waiting in waitFor(); results, errors and the end of speech become signals. The
 * constructor settles the paths and the SDK's settings, createAgent() must then make the agent
 * before a command can be sent, and destroyAgent() ends it. Answers are read through JSON helpers
 * that yield a default for a missing or mistyped member, so a malformed answer does not throw on
 * the SDK's thread.
 */
#include "naxowapper.h"

#include "assistantconfigmanager.h"
#include "cloudauthmanager.h"
#include "sdkfileutil.h"
#include "tzpaths.h"

#include "naxo/Buffer.h"
#include "naxo/INAXOMessage.h"
#include "naxo/NAXODefs.h"
#include "naxo/NAXOSetting.h"

#include <json/json.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <cstring>
#include <memory>
#include <sstream>

namespace {

const char *const kInstalledCfg = "/usr/share/TesselZIRarududoz/NAXO/cfg/naxo.cfg";
const char *const kInstalledRoot = "/usr/share/TesselZIRarududoz/NAXO";

// jsoncpp throws on a wrong type and on a nesting past its limit: these
// readers give the default instead.
const Json::Value &memberOf(const Json::Value &value, const char *name)
{
    // A static null gives the returned reference something that outlives the call. Lookups can
    // therefore be chained: with "params" missing, memberOf(memberOf(data, "params"), "sub") ends
    // in null without a check in between.
    static const Json::Value null;
    if (!value.isObject())
        return null;
    // find() takes the first and past-the-end characters of the name and leaves the object as it
    // is; it gives a null pointer for an absent member.
    const Json::Value *member = value.find(name, name + std::strlen(name));
    return member != nullptr ? *member : null;
}

const Json::Value &firstOf(const Json::Value &value)
{
    static const Json::Value null;
    if (!value.isArray() || value.empty())
        return null;
    return value[0u];
}

std::string stringOf(const Json::Value &value)
{
    // asString() throws on arrays and objects, so those give an empty string. A number is accepted
    // too: an id written as 7 becomes "7".
    if (value.isString() || value.isNumeric() || value.isBool())
        return value.asString();
    return std::string();
}

int intOf(const Json::Value &value)
{
    // The range test comes before asInt(), which throws on a number that does not fit: 3000000000
    // gives 0 here.
    return value.isNumeric() && value.isConvertibleTo(Json::intValue) ? value.asInt() : 0;
}

bool parseJson(const std::string &text, Json::Value *root)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), root, nullptr);
    } catch (const std::exception &) {
        return false;
    }
}

std::string compactJson(const Json::Value &value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

// The bytes of a result up to their first zero byte.
QString resultText(const char *bytes, int length)
{
    // The length must not be negative and the bytes must not be null; bytesOf() in handleResult()
    // and the null checks after it see to that. For the bytes 'a', 'b', 0, 'c' with length 4 the
    // size is 2. Without the cut, fromUtf8() with a given size would carry the zero into the
    // string.
    const void *zero = std::memchr(bytes, 0, size_t(length));
    const int size = zero != nullptr ? int(static_cast<const char *>(zero) - bytes) : length;
    return QString::fromUtf8(bytes, size);
}

} // namespace

void NAXOWapperListener::onEvent(const naxo::INAXOEvent &event) const
{
    if (m_wapper != nullptr)
        m_wapper->onEvent(event);
}

// The paths start out relative to the working directory. If the installed configuration exists,
// all three change together, so that root, log and configuration belong to the same installation.
NAXOWapper::NAXOWapper(QObject *parent)
    : QObject(parent)
    , m_rootDir(QStringLiteral("./NAXO/"))
    , m_logDir(QStringLiteral("./NAXO/log"))
    , m_NAXOCFGFile(QStringLiteral("./NAXO/cfg/naxo.cfg"))
{
    const QString installedCfg = TzPaths::systemPath(QLatin1String(kInstalledCfg));
    if (QFileInfo::exists(installedCfg)) {
        m_logDir = qEnvironmentVariable("HOME") + QStringLiteral("/.cache/sarnova/TesselZIRarududoz/NAXO/log");
        if (!QFileInfo::exists(m_logDir))
            QDir().mkdir(QFileInfo(m_logDir).absoluteFilePath());
        // The SDK joins its folder names ("NAXOdata/", ...) to the root as given.
        m_rootDir = TzPaths::systemPath(QLatin1String(kInstalledRoot)) + QLatin1Char('/');
        m_NAXOCFGFile = installedCfg;
    }
    qInfo().noquote() << "NAXORootDir:" << m_rootDir;
    qInfo().noquote() << "NAXOCFGFile:" << m_NAXOCFGFile;
    qInfo().noquote() << "NAXOLOGDir:" << m_logDir;
    // These are static settings of the SDK and not of one agent, so they are made here, before
    // createAgent() can be called.
    naxo::NAXOSetting::setNAXODir(m_rootDir.toUtf8().constData());
    naxo::NAXOSetting::initLogger(m_logDir.toUtf8().constData());
    naxo::NAXOSetting::setLogLevel(naxo::LOG_NONE);
    m_listener.setWapper(this);
}

NAXOWapper::~NAXOWapper()
{
    // Done in the destructor's body, while m_listener and m_stateMonitor still exist: events that
    // arrive until the agent is gone pass through both.
    destroyAgent();
}

// Works on text alone and touches neither files nor the agent. For {"a":1,"login":{"key":"x"}} the
// log text is {"a":1,"login":"***"}, while the text for the agent carries a "login" made anew from
// appId and key. When valid stays false, text is empty and logText says why.
NAXOWapper::AgentParams NAXOWapper::makeAgentParams(const std::string &cfgText, const std::string &appId,
                                                    const std::string &key)
{
    AgentParams out;
    Json::Value root;
    if (!parseJson(cfgText, &root)) {
        // A broken file may still hold a key: only its size is logged.
        out.logText = "(" + std::to_string(cfgText.size()) + " bytes, not JSON)";
        return out;
    }
    if (root.isNull())
        root = Json::Value(Json::objectValue);
    // isMember() and the assignments below need an object; jsoncpp throws on other types.
    if (!root.isObject()) {
        out.logText = "(" + std::to_string(cfgText.size()) + " bytes, not a JSON object)";
        return out;
    }
    if (root.isMember("login")) {
        // A copy is masked, so that root itself goes on unmasked to the agent's text.
        Json::Value masked = root;
        masked["login"] = "***";
        out.logText = compactJson(masked);
    } else {
        out.logText = cfgText;
    }
    Json::Value login(Json::objectValue);
    login["appid"] = appId;
    login["key"] = key;
    root["login"] = login;
    out.text = compactJson(root) + "\n";
    out.valid = true;
    return out;
}

// Returns 0 on each path, also when the configuration is refused; whether there is an agent shows
// in the commands, since send() gives false without one. An agent that exists already is kept.
int NAXOWapper::createAgent()
{
    if (m_agent != nullptr)
        return 0;
    const CloudAuthManager *auth = CloudAuthManager::getInstance();
    const QString appId = auth->getAppId(QStringLiteral("nlp"));
    const QString key = auth->getAppKey(QStringLiteral("nlp"));
    // A missing id or key is logged and does not end the call: the agent is still created, with
    // the empty value in "login".
    if (appId.isEmpty() || key.isEmpty()) {
        const QString bangs(43, QLatin1Char('!'));
        qCritical().noquote() << bangs;
        qCritical("load appid or key failed!");
        qCritical().noquote() << bangs;
    }
    const std::string text = SdkFileUtil::readFileAsString(QFile::encodeName(m_NAXOCFGFile).toStdString());
    const AgentParams params = makeAgentParams(text, appId.toUtf8().toStdString(), key.toUtf8().toStdString());
    qDebug().noquote() << "m_NAXOCFGFile" << QString::fromUtf8(params.logText.data(), int(params.logText.size()));
    if (!params.valid) {
        qCritical("naxo.cfg has something wrong!");
        return 0;
    }
    // The listener is handed over by address, so m_listener must outlive the agent. The text
    // belongs to params, which ends with this method.
    m_agent = naxo::INAXOAgent::createAgent(params.text.c_str(), &m_listener);
    return 0;
}

int NAXOWapper::destroyAgent()
{
    if (m_agent != nullptr) {
        m_agent->destroy();
        // Cleared so that a second call does nothing, later commands are refused by send(), and
        // createAgent() can make a new agent.
        m_agent = nullptr;
    }
    return 0;
}

// The one way from the commands to the agent. withData tells "no payload" from "an empty payload":
// start() passes no buffer at all, while writeAudio() with length 0 sends a buffer of size 0.
// Gives false when nothing was sent.
bool NAXOWapper::send(int command, int arg1, const char *params, const void *data, int length, bool withData)
{
    if (m_agent == nullptr)
        return false;
    naxo::Buffer *buffer = nullptr;
    if (withData) {
        // A negative length would become a huge size_t in alloc(). Null data is accepted for
        // length 0 alone.
        if (length < 0 || (data == nullptr && length > 0))
            return false;
        buffer = naxo::Buffer::alloc(size_t(length));
        if (buffer == nullptr)
            return false;
        // memcpy must not be given a null pointer, even for zero bytes.
        if (length > 0)
            std::memcpy(buffer->data(), data, size_t(length));
    }
    naxo::INAXOMessage *message = naxo::INAXOMessage::create(command, arg1, 0, params, buffer);
    if (message == nullptr) {
        // The buffer is released here just when no message was made for it; otherwise the message
        // alone is destroyed below.
        if (buffer != nullptr)
            buffer->release();
        return false;
    }
    m_agent->sendMessage(*message);
    message->destroy();
    return true;
}

// Waits for a state to be held, not for a change: if the agent holds it already, this returns at
// once, as cleanDialogHistory() does on an agent that is still ready.
bool NAXOWapper::waitFor(NAXOState state, const char *command)
{
    if (m_stateMonitor.waitForState(state, m_stateWaitMs))
        return true;
    qWarning("%s: state %d not reported within %d ms", command, int(state), m_stateWaitMs);
    return false;
}

// The waiting commands must not be called on the thread that delivers events: onEvent() could not
// run to report the state, and the wait would last its full bound. Since && stops at the first
// false, a command that was not sent is not waited for.
bool NAXOWapper::start()
{
    return send(naxo::CMD_START, 0, "", nullptr, 0, false) && waitFor(STATE_READY, "start");
}

bool NAXOWapper::stop()
{
    return send(naxo::CMD_STOP, 0, "", nullptr, 0, false) && waitFor(STATE_IDLE, "stop");
}

void NAXOWapper::reset()
{
    send(naxo::CMD_RESET, 0, "", nullptr, 0, false);
}

bool NAXOWapper::wakeup()
{
    qDebug("wakeup");
    return send(naxo::CMD_WAKEUP, 0, "", nullptr, 0, false) && waitFor(STATE_WORKING, "wakeup");
}

bool NAXOWapper::resetWakeup()
{
    // Leads back to the state that start() waits for, undoing wakeup().
    return send(naxo::CMD_RESET_WAKEUP, 0, "", nullptr, 0, false) && waitFor(STATE_READY, "resetWakeup");
}

bool NAXOWapper::cleanDialogHistory()
{
    return send(naxo::CMD_CLEAN_DIALOG_HISTORY, 0, "", nullptr, 0, false)
        && waitFor(STATE_READY, "cleanDialogHistory");
}

// Returns 0 also when send() refused the data, so the result does not tell whether the audio
// reached the agent; nlpPaser() does the same for text.
int NAXOWapper::writeAudio(const void *data, int length)
{
    send(naxo::CMD_WRITE, 0, "data_type=audio,sample_rate=16000", data, length, true);
    return 0;
}

int NAXOWapper::nlpPaser(QString text)
{
    qDebug("nlpPaser");
    // Held in a variable because constData() is valid only as long as the array; send() copies the
    // bytes into the SDK's buffer before it returns.
    const QByteArray bytes = text.toUtf8();
    send(naxo::CMD_WRITE, 0, "data_type=text", bytes.constData(), bytes.size(), true);
    return 0;
}

int NAXOWapper::startTTS(QString text)
{
    if (m_agent == nullptr)
        return -1;
    const QByteArray params = AssistantConfigManager::getInstance()->getTtsParamString().toUtf8();
    const QByteArray bytes = text.toUtf8();
    // Starting and cancelling share CMD_TTS and differ in the first argument: 1 here, 4 in
    // cancelTTS().
    send(naxo::CMD_TTS, 1, params.constData(), bytes.constData(), bytes.size(), true);
    return 0;
}

void NAXOWapper::cancelTTS()
{
    send(naxo::CMD_TTS, 4, "", nullptr, 0, false);
}

NAXOState NAXOWapper::getState()
{
    return m_stateMonitor.state();
}

// Runs on the SDK's thread, so the signals are emitted there; receivers living on another thread
// get them queued under Qt's automatic connection type. The info text may be null and then counts
// as empty.
void NAXOWapper::onEvent(const naxo::INAXOEvent &event)
{
    const char *info = event.getInfo();
    const QString infoText = info != nullptr ? QString::fromUtf8(info) : QString();
    switch (event.getEventType()) {
    case naxo::EVENT_RESULT:
        handleResult(event);
        break;
    case naxo::EVENT_ERROR:
        qWarning().noquote() << QStringLiteral("EVENT_ERROR:%1 ERROR info is %2").arg(event.getArg1()).arg(infoText);
        emit onNAXOError(long(event.getArg1()), infoText);
        break;
    case naxo::EVENT_STATE:
        // The number is not checked against the enumerators. Its underlying type is int, so an
        // unlisted value is kept as it is and merely matches no waiting command.
        m_stateMonitor.updateState(NAXOState(event.getArg1()));
        break;
    case naxo::EVENT_WAKEUP:
        qDebug().noquote() << "EVENT_WAKEUP:" << infoText;
        break;
    case naxo::EVENT_SLEEP:
        qDebug().noquote() << QStringLiteral("EVENT_SLEEP:arg1=%1").arg(event.getArg1());
        break;
    case naxo::EVENT_VAD:
        // Arguments other than 0 and 2 are passed over in silence; the end of speech alone is
        // signalled, its beginning is just logged.
        if (event.getArg1() == 0) {
            qInfo("NAXO IAT EVENT_VAD: BOS");
        } else if (event.getArg1() == 2) {
            emit onNAXOEos();
            qInfo("NAXO IAT EVENT_VAD: EOS");
        }
        break;
    case naxo::EVENT_CMD_RETURN:
        logCommandReturn(event);
        break;
    default:
        break;
    }
}

// The info JSON describes the result, and the bundle holds its bytes under the id named there. For
// {"data":[{"params":{"sub":"iat"},"content":[{"cnt_id":"0"}]}]} sub is "iat" and the bytes are
// fetched with getBinary("0"). Only the first element of "data" and of "content" is read.
void NAXOWapper::handleResult(const naxo::INAXOEvent &event)
{
    const char *info = event.getInfo();
    Json::Value root;
    if (info == nullptr || !parseJson(info, &root)) {
        qCritical().noquote() << "onEvent" << "parse error!" << QString::fromUtf8(info != nullptr ? info : "");
        return;
    }
    // These are references into root, or to the helpers' static null, so root must not change
    // while they are in use.
    const Json::Value &data = firstOf(memberOf(root, "data"));
    const Json::Value &content = firstOf(memberOf(data, "content"));
    const std::string sub = stringOf(memberOf(memberOf(data, "params"), "sub"));
    naxo::IDataBundle *bundle = event.getData();
    int length = 0;
    // Also sets length in the enclosing scope, so read it after the call. It is 0 when there is no
    // bundle, no bytes or a negative size.
    auto bytesOf = [&](const std::string &key) -> const char * {
        length = 0;
        const char *bytes = bundle != nullptr ? bundle->getBinary(key.c_str(), &length) : nullptr;
        if (bytes == nullptr || length < 0)
            length = 0;
        return bytes;
    };
    const Json::Value &contentId = memberOf(content, "cnt_id");
    if (sub == "iat") {
        const char *bytes = bytesOf(stringOf(contentId));
        if (bytes == nullptr)
            return;
        const QString text = resultText(bytes, length);
        qDebug().noquote() << "EVENT_RESULT iat:" << text;
        emit onNAXOIatResult(text);
    } else if (sub == "nlp") {
        // empty() is true for null, an empty array and an empty object, but not for an empty
        // string.
        if (contentId.empty()) {
            qWarning("Content Id is empty");
            return;
        }
        const char *bytes = bytesOf(stringOf(contentId));
        if (bytes == nullptr) {
            qWarning("buffer is nullptr");
            return;
        }
        const QString text = resultText(bytes, length);
        qDebug().noquote() << "EVENT_RESULT nlp:" << text;
        emit onNAXONlpResult(text);
    } else if (sub == "tts") {
        const char *bytes = bytesOf(stringOf(contentId));
        // Audio is copied at its full length and not cut at a zero byte as texts are, since zero
        // bytes are ordinary in it. The copy also lets a queued signal outlive the event.
        const QByteArray audio = bytes != nullptr ? QByteArray(bytes, length) : QByteArray();
        const int dts = intOf(memberOf(content, "dts"));
        const std::string error = stringOf(memberOf(content, "error"));
        qDebug().noquote() << QStringLiteral("error info is|%1,data_len |%2,dts |%3")
                                  .arg(QString::fromStdString(error))
                                  .arg(length)
                                  .arg(dts);
        // The value of dts decides the "last" flag: 3 passes the audio on as last, even when
        // empty; 2 does so too, except with the one error text below or a single byte; the others,
        // and a missing dts, which reads as 0, give false.
        if (dts == 3) {
            qDebug("tts result receive dts = 3 result");
            emit onNAXOTTSResult(audio, true);
        } else if (dts == 2) {
            if (error != "NAXO DATA nullptr" && length != 1)
                emit onNAXOTTSResult(audio, true);
        } else {
            emit onNAXOTTSResult(audio, false);
        }
    }
}

// Does nothing but log. The event's first argument names the command that returned and the second
// is its code, 0 for success.
void NAXOWapper::logCommandReturn(const naxo::INAXOEvent &event)
{
    naxo::IDataBundle *bundle = event.getData();
    auto intValue = [bundle](const char *key, int def) { return bundle != nullptr ? bundle->getInt(key, def) : def; };
    auto stringValue = [bundle](const char *key) {
        const char *value = bundle != nullptr ? bundle->getString(key, "") : "";
        return QString::fromUtf8(value != nullptr ? value : "");
    };
    const int code = event.getArg2();
    const char *info = event.getInfo();
    const QString description = QString::fromUtf8(info != nullptr ? info : "");
    // The default -1 matches neither 3 nor 4, so a return without a bundle or without this entry
    // logs nothing for the sync commands.
    const int syncType = intValue("sync_dtype", -1);
    auto logBuildResult = [&](const char *failure, const char *success) {
        if (code != 0) {
            qWarning().noquote() << QLatin1String(failure) + QString::number(code);
            qWarning().noquote() << "error reasion is " + description;
        } else {
            qInfo("%s", success);
        }
    };
    switch (event.getArg1()) {
    case naxo::CMD_SYNC:
        if (syncType == 3) {
            if (code != 0)
                qWarning("sync schema error=%d", code);
            else
                qInfo("sync schema success.");
            qDebug().noquote() << "sid=" + stringValue("sid");
            qDebug().noquote() << "tag=" + stringValue("tag");
        } else if (syncType == 4) {
            if (code != 0)
                qWarning("sync status error=%d", code);
            else
                qInfo("sync status success");
        }
        break;
    case naxo::CMD_QUERY_SYNC_STATUS:
        if (syncType == 4) {
            qDebug().noquote() << "result:" + stringValue("result");
            if (code != 0)
                qWarning("sync status error:%d", code);
            else
                qInfo("sync status:success.");
        }
        break;
    case naxo::CMD_BUILD_GRAMMAR:
        logBuildResult("build grammar error, errcode = ", "build grammar success.");
        break;
    case naxo::CMD_UPDATE_LOCAL_LEXICON:
        logBuildResult("update lexicon error, errcode = ", "update lexicon success");
        break;
    default:
        break;
    }
}
