/*
 * Serves each request over a websocket connection of its own. startRequest() retires the previous
 * agent, publishes a new one and starts the answer timer; slotNetworkStateChange() sends the
 * waiting text or lets audio flow once the connection opens, and slotsOnTextReceived() turns
 * answers into signals. Audio goes from appendAudio() into a shared buffer, from which the sender
 * thread takes paced chunks. s_audioMutex guards that buffer and the current agent, m_senderMutex
 * the sender's sleep. A retired agent is closed and deleted on a disposal thread, because closing
 * blocks.
 */
#include "naxowapperwebapi.h"

#include "assistantconfigmanager.h"
#include "naxowapperagent.h"
#include "tzpaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>
#include <QtDebug>

#include <chrono>
#include <pthread.h>

QByteArray NAXOWapperWebapi::s_audioBuffer;
std::mutex NAXOWapperWebapi::s_audioMutex;
NaxoWapperAgent *NAXOWapperWebapi::s_currentAgent = nullptr;
// Atomic because it is read and set without s_audioMutex.
std::atomic<bool> NAXOWapperWebapi::s_audioSendEnabled{false};

namespace {

std::atomic<int> audioIntervalUs{NAXOWapperWebapi::kAudioIntervalUs};

const QString kConnectFailed = QStringLiteral("websocket connect failed");
const QString kClosedEarly = QStringLiteral("websocket closed before the request finished");
const QString kNoAnswer = QStringLiteral("naxo server gave no answer in time");

} // namespace

NAXOWapperWebapi::NAXOWapperWebapi()
{
    // Queued signals look up argument types by the name written in the signal, so both spellings
    // are registered.
    qRegisterMetaType<WsClient::NetworkState>();
    qRegisterMetaType<WsClient::NetworkState>("NetworkState");
    // Made once, so all requests of this object carry the same id.
    m_authId = QUuid::createUuid().toString(QUuid::Id128);
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_answerTimer, &QTimer::timeout, this, &NAXOWapperWebapi::onAnswerTimeout);
    // Started last, since the loop uses this object's members from its first step.
    m_sender = std::thread([this] { audioSendLoop(); });
}

NAXOWapperWebapi::~NAXOWapperWebapi()
{
    qDebug() << "~NAXOWapperWebapi"
             << "begin...";
    {
        // Set under the sender's mutex: otherwise the flag could change between the sender's check
        // and its sleep, and the wake-up below would be missed.
        std::lock_guard<std::mutex> lock(m_senderMutex);
        m_stopSender = true;
    }
    m_senderWake.notify_all();
    // After this no sender pass can touch the agent or the buffer, which are dealt with next.
    m_sender.join();
    if (currentAgent())
        destoryAgent(QStringLiteral("~NAXOWapperWebapi()"));
    std::vector<Disposal> disposals;
    {
        std::lock_guard<std::mutex> lock(m_disposalMutex);
        disposals.swap(m_disposals);
    }
    // Waits until each retired connection has closed, which takes at least ten polls of
    // closeConnect(), so destruction can last seconds.
    for (Disposal &disposal : disposals)
        disposal.thread.join();
    // The audio state is the process's: nothing of this engine's requests
    // may leak into a later one.
    s_audioSendEnabled = false;
    {
        std::lock_guard<std::mutex> locker(s_audioMutex);
        s_audioBuffer.clear();
    }
    qDebug() << "~NAXOWapperWebapi"
             << "end";
}

void NAXOWapperWebapi::setAudioInterval(int microseconds)
{
    audioIntervalUs = microseconds;
}

int NAXOWapperWebapi::bufferedAudio()
{
    std::lock_guard<std::mutex> locker(s_audioMutex);
    return s_audioBuffer.size();
}

NaxoWapperAgent *NAXOWapperWebapi::currentAgent() const
{
    std::lock_guard<std::mutex> locker(s_audioMutex);
    return s_currentAgent;
}

// A configuration beside the program takes precedence over the installed one.
QString NAXOWapperWebapi::configPath(const QString &programDir)
{
    const QString local = programDir + QStringLiteral("/NAXO/cfg/naxows.cfg");
    if (QFile::exists(local))
        return local;
    return TzPaths::systemPath(QStringLiteral("/usr/share/TesselZIRarududoz/NAXO/cfg/naxows.cfg"));
}

int NAXOWapperWebapi::loadConfig(const QString &path)
{
    // The defaults are set before the file is touched. Settings of an earlier load therefore do
    // not linger, and after a failed load, reported as -1, requests can still be built.
    m_scene = QStringLiteral("main");
    m_cleanDialogHistory = QStringLiteral("user");
    m_vadInfo = QStringLiteral("end");
    m_cloudVadEos = QStringLiteral("5000");
    m_ent = QStringLiteral("xtts");
    m_speed = QStringLiteral("50");
    m_volume = QStringLiteral("50");
    m_pitch = QStringLiteral("50");

    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        qDebug() << "Load config failed, can not open file" << path;
        return -1;
    }
    const QByteArray content = file.readAll();
    qDebug() << "config context:" << content;
    file.close();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug() << "Load config failed, json error: " << int(error.error) << path;
        return -1;
    }
    const QJsonObject root = document.object();
    // Takes a setting over only if it is a non-empty string; a missing section reads as an empty
    // object. With "speed":"60" m_speed becomes "60", but with the bare number "speed":60 it stays
    // "50".
    const auto take = [&root](const char *section, const char *key, QString *setting) {
        const QJsonValue value = root.value(QLatin1String(section)).toObject().value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            *setting = value.toString();
    };
    take("global", "scene", &m_scene);
    take("global", "clean_dialog_history", &m_cleanDialogHistory);
    take("nlp", "vad_info", &m_vadInfo);
    take("nlp", "cloud_vad_eos", &m_cloudVadEos);
    take("tts", "ent", &m_ent);
    take("tts", "speed", &m_speed);
    take("tts", "volume", &m_volume);
    take("tts", "pitch", &m_pitch);
    return 0;
}

// Loads the settings and opens no connection; that happens with each request.
int NAXOWapperWebapi::createAgent()
{
    qDebug() << "createAgent"
             << "begin...";
    const int result = loadConfig(configPath(QCoreApplication::applicationDirPath()));
    if (result == 0)
        qDebug() << "createAgent"
                 << "end";
    return result;
}

QString NAXOWapperWebapi::buildRequestParam(int requestType) const
{
    // QJsonObject keeps its keys sorted.
    QJsonObject param;
    param.insert("scene", m_scene);
    param.insert("auth_id", m_authId);
    param.insert("interact_mode", "continuous");
    // insert() replaces a value already under the key, and the cases below rely on it:
    // REQUEST_CLEAN_HISTORY overrides this one, REQUEST_TTS overrides "scene".
    param.insert("clean_dialog_history", "auto");
    switch (requestType) {
    case REQUEST_CLEAN_HISTORY:
        param.insert("clean_dialog_history", m_cleanDialogHistory);
        param.insert("data_type", "text");
        break;
    case REQUEST_TTS:
        param.insert("data_type", "text");
        param.insert("scene", "SARNOVA.tts");
        param.insert("ent", m_ent);
        param.insert("vcn", AssistantConfigManager::getInstance()->getSpeaker());
        param.insert("speed", m_speed);
        param.insert("volume", m_volume);
        param.insert("pitch", m_pitch);
        param.insert("aue", "raw");
        break;
    case REQUEST_AUDIO:
        param.insert("data_type", "audio");
        param.insert("aue", "raw");
        param.insert("sample_rate", "16000");
        param.insert("result_level", "complete");
        param.insert("vad_info", m_vadInfo);
        param.insert("cloud_vad_eos", m_cloudVadEos);
        param.insert("ip_location", "auto");
        break;
    case REQUEST_TEXT:
        param.insert("data_type", "text");
        param.insert("ip_location", "auto");
        break;
    default:
        break;
    }
    return QString::fromUtf8(QJsonDocument(param).toJson(QJsonDocument::Compact));
}

// The order matters: sending is switched off, the old agent retired, the new one published and
// connected to the slots, the flags reset, and only then is the connection begun, so that its
// first state change finds everything in place.
void NAXOWapperWebapi::startRequest(RequestType type, const QString &reason)
{
    s_audioSendEnabled = false;
    if (currentAgent())
        destoryAgent(reason);
    auto *agent = new NaxoWapperAgent(nullptr);
    {
        std::lock_guard<std::mutex> locker(s_audioMutex);
        s_currentAgent = agent;
        // Cleared together with the change of agent, so audio of an earlier request is not sent in
        // this one. What appendAudio() adds while the connection is being set up is kept and goes
        // out once it is open.
        if (type == REQUEST_AUDIO)
            s_audioBuffer.clear();
    }
    connect(agent, &NaxoWapperAgent::signalSendMessage, this, &NAXOWapperWebapi::slotsOnTextReceived);
    connect(agent, &NaxoWapperAgent::signalNetworkState, this, &NAXOWapperWebapi::slotNetworkStateChange);
    m_requestType = type;
    // Reset after destoryAgent(), which sets this flag through finishRequest().
    m_requestFinished = false;
    m_synthesisHeard = false;
    m_requestFailed = false;
    // Started before connecting, so it covers that phase too. It is restarted on opening and on
    // each answer of an unfinished request, which makes it a limit on silence and not on the whole
    // request.
    m_answerTimer.start(m_answerTimeoutMs);
    agent->createConnect(buildRequestParam(m_requestType));
}

int NAXOWapperWebapi::wakeup(QVariantMap)
{
    qDebug() << "wakeup"
             << "begin...";
    startRequest(REQUEST_AUDIO, QStringLiteral("wakeup()"));
    qDebug() << "wakeup"
             << "end";
    return 0;
}

int NAXOWapperWebapi::nlpPaser(QString text)
{
    qDebug() << "nlpPaser"
             << "begin...";
    startRequest(REQUEST_TEXT, QStringLiteral("nlpPaser()"));
    // Held until WS_OPENED, when slotNetworkStateChange() sends and clears it. That signal must be
    // handled after this line, or the text would count as empty; the same goes for startTTS().
    m_sentNlpTextContext = text;
    qDebug() << "nlpPaser"
             << "end";
    return 0;
}

int NAXOWapperWebapi::startTTS(QString text)
{
    qDebug() << "startTTS"
             << "begin...";
    startRequest(REQUEST_TTS, QStringLiteral("startTTS()"));
    m_sentTTSTextContext = text;
    qDebug() << "startTTS"
             << "end";
    return 0;
}

void NAXOWapperWebapi::clearhistory()
{
    qDebug() << "clearhistory"
             << "begin...";
    // Nothing is sent after the connection opens: the parameters in its address are the whole
    // request, and the slot retires the agent on WS_OPENED.
    startRequest(REQUEST_CLEAN_HISTORY, QStringLiteral("clearhistory()"));
    qDebug() << "clearhistory"
             << "end";
}

int NAXOWapperWebapi::appendAudio(QByteArray data)
{
    // Audio that arrives while the latest request is of another type is dropped, still with 0 as
    // the result.
    if (m_requestType == REQUEST_AUDIO) {
        std::lock_guard<std::mutex> locker(s_audioMutex);
        s_audioBuffer.append(data);
    }
    return 0;
}

// Stops sending and discards what is unsent, but leaves the connection and the answer timer alone,
// so an answer to the audio already sent can still arrive.
int NAXOWapperWebapi::sleep()
{
    qDebug() << "sleep"
             << "begin...";
    s_audioSendEnabled = false;
    {
        std::lock_guard<std::mutex> locker(s_audioMutex);
        s_audioBuffer.clear();
    }
    qDebug() << "sleep"
             << "end";
    return 0;
}

// Retires the current agent whatever the type of its request.
void NAXOWapperWebapi::cancelTts()
{
    qDebug() << "cancelTts"
             << "begin...";
    if (currentAgent())
        destoryAgent(QStringLiteral("cancelTts()"));
    qDebug() << "cancelTts"
             << "end";
}

// Does nothing without a current agent, so paths that may both retire it can each call this. The
// request is marked finished without any error signal; a caller that wants one calls reportError()
// afterwards.
int NAXOWapperWebapi::destoryAgent(QString destoryReason)
{
    NaxoWapperAgent *agent;
    {
        // Out of the current slot first: once the lock is released the
        // sender can no longer reach the agent being closed.
        std::lock_guard<std::mutex> locker(s_audioMutex);
        agent = s_currentAgent;
        s_currentAgent = nullptr;
    }
    if (!agent)
        return 0;
    qDebug() << "destoryAgent"
             << "begin... destory reason is called by" << destoryReason;
    finishRequest();
    disconnect(agent, nullptr, this, nullptr);
    dispose(agent);
    qDebug() << "destoryAgent"
             << "end";
    return 0;
}

void NAXOWapperWebapi::dispose(NaxoWapperAgent *agent)
{
    // Answers already queued for the agent are dropped with it; from here on
    // it and its websocket client (no child of it) belong to its disposal
    // thread, which takes them over and deletes them there.
    agent->moveToThread(nullptr);
    if (WsClient *client = agent->client())
        client->moveToThread(nullptr);
    std::lock_guard<std::mutex> lock(m_disposalMutex);
    // Threads that are done are joined here, which takes next to no time, so the list does not
    // grow with every request. Those still closing are left for a later call or for the
    // destructor.
    for (auto it = m_disposals.begin(); it != m_disposals.end();) {
        if (*it->done) {
            it->thread.join();
            it = m_disposals.erase(it);
        } else {
            ++it;
        }
    }
    // Shared by the thread and the list entry. It is set after the agent is deleted, so a true
    // value means that joining will not wait for a connection to close.
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_disposals.push_back({std::thread([agent, done] {
                               deleteInvalidNaxoWapperAgent(agent);
                               *done = true;
                           }),
                           done});
}

void NAXOWapperWebapi::deleteInvalidNaxoWapperAgent(NaxoWapperAgent *agent)
{
    qDebug() << "deleteInvalidNaxoWapperAgent"
             << "begin...";
    if (agent) {
        // Objects without a thread may be taken over by the current one.
        agent->moveToThread(QThread::currentThread());
        if (WsClient *client = agent->client())
            client->moveToThread(QThread::currentThread());
        // Must come before the delete: it returns once the client's loop has ended.
        agent->closeConnect();
        delete agent;
    }
    qDebug() << "deleteInvalidNaxoWapperAgent"
             << "end";
}

// Sends at most one chunk per pass, then sleeps until the next slot. The destructor ends it
// through m_stopSender, which both waits check.
void NAXOWapperWebapi::audioSendLoop()
{
    pthread_setname_np(pthread_self(), "naxo-audio");
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now();
    std::unique_lock<std::mutex> lock(m_senderMutex);
    while (!m_stopSender) {
        if (!s_audioSendEnabled) {
            // Between spoken requests it sleeps until one opens: an idle
            // program uses no CPU. Sending starts on a new grid.
            m_senderWake.wait(lock, [this] { return m_stopSender || s_audioSendEnabled; });
            next = Clock::now();
            continue;
        }
        // Released while sending, so that a slow send does not hold up the destructor or the slot
        // that opens the gate. It also means that the sender's mutex and s_audioMutex are not held
        // together here.
        lock.unlock();
        if (s_audioSendEnabled) {
            std::lock_guard<std::mutex> audioLocker(s_audioMutex);
            // Checked again under the lock: a new request clears the flag
            // before it replaces the agent.
            if (s_audioSendEnabled && s_audioBuffer.size() > kAudioChunk) {
                const QByteArray chunk = s_audioBuffer.left(kAudioChunk);
                s_audioBuffer.remove(0, kAudioChunk);
                // Called under s_audioMutex, which destoryAgent() needs to take the agent out of
                // its slot; the agent therefore cannot be retired during the call.
                if (s_currentAgent)
                    s_currentAgent->sendAudio(chunk.constData(), chunk.size());
            }
        }
        ++m_senderPasses;
        lock.lock();
        // Slots on a fixed grid keep the pace exact; a sender that fell a
        // whole slot behind starts a new grid rather than catching up.
        const auto interval = std::chrono::microseconds(audioIntervalUs.load());
        next += interval;
        const Clock::time_point now = Clock::now();
        // Example with an interval of 40 ms and a slot at 100: next becomes 140. At 150 the sender
        // is less than a slot late, so 140 stands, the wait returns at once and the following slot
        // is 180. At 190, past 180, next becomes 230 instead.
        if (now > next + interval)
            next = now + interval;
        // Wakes early for stopping alone; the notification sent when a connection opens does not
        // shorten a slot.
        m_senderWake.wait_until(lock, next, [this] { return m_stopSender; });
    }
}

// Marks the request as over without touching the agent, so a later close by the service is not
// taken for an error.
void NAXOWapperWebapi::finishRequest()
{
    m_requestFinished = true;
    m_answerTimer.stop();
}

void NAXOWapperWebapi::reportError(long code, const QString &info)
{
    // Flags and timer are settled before the signal goes out: a receiver called directly may start
    // the next request, whose fresh flags must not be overwritten afterwards.
    m_requestFailed = true;
    finishRequest();
    emit onNAXOError(code, info);
}

void NAXOWapperWebapi::onAnswerTimeout()
{
    if (!currentAgent() || m_requestFinished || m_requestFailed)
        return;
    qCritical() << kNoAnswer;
    // Retired before the error is reported: in the opposite order, a request started by the
    // error's receiver would be the one destroyed here.
    destoryAgent(QStringLiteral("answer timeout"));
    reportError(-1, kNoAnswer);
}

void NAXOWapperWebapi::slotNetworkStateChange(WsClient::NetworkState state)
{
    switch (state) {
    case WsClient::WS_OPENED:
        qDebug() << "websocket connect success";
        if (!m_requestFinished)
            m_answerTimer.start(m_answerTimeoutMs);
        if (m_requestType == REQUEST_AUDIO) {
            s_audioSendEnabled = true;
            // Under the sender's lock, so that its check and wait cannot miss it.
            { std::lock_guard<std::mutex> locker(m_senderMutex); }
            m_senderWake.notify_all();
        } else if (m_requestType == REQUEST_TEXT || m_requestType == REQUEST_TTS) {
            // A reference, so that clear() below empties the member itself and the text is sent
            // once.
            QString &pending = m_requestType == REQUEST_TEXT ? m_sentNlpTextContext : m_sentTTSTextContext;
            if (pending.isEmpty()) {
                reportError(-1, m_requestType == REQUEST_TEXT
                                    ? QStringLiteral("m_sentNlpTextContext is empty() process failed...")
                                    : QStringLiteral("m_sentTTSTextContext is empty() process failed..."));
                break;
            }
            if (NaxoWapperAgent *agent = currentAgent())
                agent->sendText(pending);
            pending.clear();
        } else if (m_requestType == REQUEST_CLEAN_HISTORY) {
            destoryAgent(QStringLiteral("clean history normal finshed"));
        }
        break;
    case WsClient::WS_FAILED:
        qDebug() << "websocket connect failed";
        // Keeps a request that has already reported an error from reporting a second one.
        if (!m_requestFailed)
            reportError(-1, kConnectFailed);
        break;
    case WsClient::WS_CLOSED:
        qDebug() << "websocket is disconnected!!!";
        // A connection of the request in progress closed by the service
        // would leave the microphone open or the answer pending.
        if (!m_requestFinished && !m_requestFailed) {
            destoryAgent(QStringLiteral("closed by the service"));
            reportError(-1, kClosedEarly);
        }
        break;
    }
}

void NAXOWapperWebapi::slotsOnTextReceived(QString result)
{
    if (!m_requestFinished)
        m_answerTimer.start(m_answerTimeoutMs);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(result.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qCritical() << "json parse error!";
        reportError(-1, QStringLiteral("json parse error!"));
        return;
    }
    const QJsonObject answer = document.object();
    const QString action = answer.value("action").toString();
    const QString code = answer.value("code").toString();
    const QString desc = answer.value("desc").toString();
    const QString sid = answer.value("sid").toString();

    // The code has to be the JSON string "0": toString() turns a bare number into an empty string,
    // which counts as an error. A code such as "42" is reported as 42, one that is not a number as
    // 0.
    if (code != QLatin1String("0") || action == QLatin1String("error")) {
        qCritical() << "action :" << action << "sid :" << sid << "errcode =" << code << "desc :" << desc;
        bool numeric = false;
        const long value = code.toLong(&numeric);
        reportError(numeric ? value : 0, desc);
        return;
    }
    if (action == QLatin1String("started")) {
        qInfo() << "action :" << action << "sid :" << sid << "errcode =" << code << "desc :" << desc;
        return;
    }
    // Logged only; on this path onNAXOEos() is emitted with the finishing nlp answer below.
    if (action == QLatin1String("vad")) {
        qInfo() << "action :" << action << "sid :" << sid << "errcode =" << code << "desc :" << desc
                << "NAXO IAT EVENT_VAD:"
                << "EOS";
        return;
    }
    if (action != QLatin1String("result"))
        return;

    const QJsonObject data = answer.value("data").toObject();
    const QString sub = data.value("sub").toString();
    // Receivers get the whole "data" object as compact JSON, not just the recognised words.
    const QString text = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    if (sub == QLatin1String("iat")) {
        qDebug() << "EVENT_RESULT iat:" << text;
        emit onNAXOIatResult(text);
    } else if (sub == QLatin1String("nlp")) {
        const QJsonValue intent = data.value("intent");
        if (!intent.isObject() || intent.toObject().isEmpty())
            return;
        qDebug() << "EVENT_RESULT nlp:" << text;
        if (data.value("is_finish").toBool()) {
            finishRequest();
            emit onNAXOEos();
            qInfo() << "NAXO NLP EVENT_VAD:"
                    << "EOS";
            destoryAgent(QStringLiteral("nlp normal finished"));
        }
        // Comes after the agent of a finished request is retired, so a receiver may start the next
        // request straight from this signal: nothing after it touches the agent or the flags.
        emit onNAXONlpResult(text);
    } else if (sub == QLatin1String("tts")) {
        // Missing content decodes to empty audio, which is still passed on, so that the "last"
        // mark is not lost.
        const QByteArray audio = QByteArray::fromBase64(data.value("content").toString().toLatin1());
        const bool last = data.value("is_last").toBool();
        if (!m_synthesisHeard) {
            m_synthesisHeard = true;
            // Read by the turn benchmark (bench/turns.sh).
            qDebug() << "[time measurement] first synthesis frame";
        }
        // The whole speech is here: a close after it loses nothing.
        if (last)
            finishRequest();
        emit onNAXOTTSResult(audio, last);
        // Read apart from is_last: that one ends the speech and stops the timer, this one retires
        // the connection.
        if (data.value("is_finish").toBool()) {
            qInfo() << "NAXO TTS EVENT_VAD:"
                    << "EOS";
            destoryAgent(QStringLiteral("tts normal finished"));
        }
    }
}
