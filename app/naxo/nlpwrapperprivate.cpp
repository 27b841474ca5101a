/*
 * Talks to a private dialogue server over one websocket session at a time. wakeup() builds the
 * session and starts its loop thread; once the connection opens, startRequest() sends a text or
 * synthesis request in one message, or starts run(), which paces out the audio that appendAudio()
 * buffers. Answers arrive on the loop thread and leave as signals through handleAnswer(). sleep()
 * ends both threads and frees the session, and has to come before the next wakeup(), because a
 * session stays in place even after its connection has closed or failed. The threads share the
 * session id and the audio buffer under m_mutex.
 */
#include "nlpwrapperprivate.h"

#include "__tesselid_interface.h"
#include "appinfo.h"
#include "privateanswer.h"
#include "threadhandoff.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QtDebug>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <type_traits>
#include <iostream>

namespace {

using Client = websocketpp::client<websocketpp::config::asio_client>;

const QString kNotFree = QStringLiteral("last wsclient not free");
const QString kAbility = QStringLiteral("nlp");

} // namespace

// Ties the class's own message_ptr to the type this endpoint passes to on_message(), so a change
// of the library configuration fails here at compile time.
static_assert(std::is_same<NlpWrapperPrivate::message_ptr, Client::message_ptr>::value, "the library's message type");

// Lives on the heap, so the references and raw pointers its threads hold stay valid until sleep()
// resets it. The loop must be joined before that, as destroying a joinable std::thread terminates
// the program.
struct NlpWrapperPrivate::Session
{
    Client endpoint;
    Client::connection_ptr con;
    std::thread loop;
    // Wakes the audio sender early when the session ends.
    std::mutex stopMutex;
    std::condition_variable stopWake;
};

NlpWrapperPrivate::NlpWrapperPrivate(const QString &appid, const NlpServerInfo &server)
    : NlpInterface(nullptr), m_appid(appid), m_server(server)
{
    auto *account = new __tesselid(QStringLiteral("com.tessel.sync.Daemon"), QStringLiteral("/com/tessel/tesselid"),
                                   QDBusConnection::sessionBus(), this);
    // Empty when the account service does not answer.
    m_clientId = account->hardwareID().left(kClientIdLength);
}

NlpWrapperPrivate::~NlpWrapperPrivate()
{
    // The handlers and run() use this object through a raw pointer, so both threads must have
    // ended before its members go.
    sleep();
}

QString NlpWrapperPrivate::sessionId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessionId;
}

int NlpWrapperPrivate::bufferedAudio() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_audioBuffer.size();
}

bool NlpWrapperPrivate::hasSession() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session != nullptr;
}

// Expects data already in Base64: the typed text "hi" arrives as "aGk=" and goes out with dataType
// 0 and scheduler "nlp". Call it without holding m_mutex, because sessionId() takes that lock and
// std::mutex is not recursive.
QString NlpWrapperPrivate::buildRequest(QString data) const
{
    const int type = m_requestType;
    const QString ability = type == REQUEST_AUDIO ? QStringLiteral("iat,nlp")
        : type == REQUEST_TTS                     ? QStringLiteral("tts")
                                                  : QStringLiteral("nlp");
    // QJsonObject keeps its members sorted by name, as the server expects.
    QJsonObject params{
        {"client_id", m_clientId},
        {"session_id", sessionId()},
        {"which_ability", ability},
        {"vad_switch", "false"},
    };
    if (type == REQUEST_AUDIO) {
        params.insert("iat.dwa", "wpgs");
        params.insert("iat.aue", "raw");
        params.insert("iat.rst", "json");
        params.insert("iat.eos", "1500");
        params.insert("vad_eos", "1500");
    } else if (type == REQUEST_TTS) {
        params.insert("tts.native_voice_name", QString::fromUtf8(AppInfo::kDefaultSpeaker));
    }
    const QJsonObject request{
        {"params", params},
        {"dataType", type == REQUEST_AUDIO ? 1 : 0},
        {"version", "1.0"},
        {"dialogEndFlag", false},
        {"scheduler", ability},
        {"data", data},
    };
    return QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

int NlpWrapperPrivate::createAgent()
{
    return 0;
}

int NlpWrapperPrivate::destoryAgent(QString)
{
    return 0;
}

// Returns 0 once the connection attempt is under way, which does not mean it is open: a later
// failure comes through onFailHandle(). Otherwise -1 means a session is still in place, -2 that
// the address was refused, and -3 that the library or the thread start threw. The request type
// must be set beforehand, as startRequest() reads it on the loop thread.
int NlpWrapperPrivate::wakeup(QVariantMap)
{
    qDebug() << "wakeup"
             << "begin...";
    int result = 0;
    QString error;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (m_session) {
            result = -1;
            error = kNotFree;
        } else {
            try {
                m_session.reset(new Session);
                Client &endpoint = m_session->endpoint;
                endpoint.clear_access_channels(websocketpp::log::alevel::all);
                endpoint.set_error_channels(websocketpp::log::elevel::all);
                endpoint.get_elog().set_ostream(&std::cout);
                // No keep-alive: the loop ends by itself with its connection.
                endpoint.init_asio();
                using std::placeholders::_1;
                using std::placeholders::_2;
                // The handlers are static, so the bound this becomes their engine argument. They
                // are set before the connection is created and run on the loop thread.
                endpoint.set_message_handler(std::bind(&NlpWrapperPrivate::on_message, this, _1, _2));
                endpoint.set_open_handler(std::bind(&NlpWrapperPrivate::onOpenHandle, this, _1));
                endpoint.set_close_handler(std::bind(&NlpWrapperPrivate::onCloseHandle, this, _1));
                endpoint.set_fail_handler(std::bind(&NlpWrapperPrivate::onFailHandle, this, _1));
                websocketpp::lib::error_code ec;
                Client::connection_ptr con = endpoint.get_connection(m_server.url.toUtf8().toStdString(), ec);
                if (ec) {
                    // The endpoint stays until the next sleep().
                    error = QString::fromStdString(ec.message());
                    qCritical() << "*********could not create connection because: " << error << "**********";
                    result = -2;
                } else {
                    m_session->con = con;
                    endpoint.connect(con);
                    // Started only after connect() has queued its work, since run() returns as
                    // soon as it has nothing to do. The lock is still held here, so a handler that
                    // needs m_mutex waits until wakeup() lets go.
                    m_session->loop = std::thread([&endpoint] {
                        try {
                            endpoint.run();
                        } catch (const std::exception &e) {
                            qCritical() << "run" << e.what();
                        }
                    });
                }
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
                qCritical() << "*******" << error << "***********";
                result = -3;
            }
        }
    }
    // Raised only now: a receiver may well call sleep() straight away.
    if (result != 0)
        emit onNAXOError(result, error);
    qDebug() << "wakeup"
             << "end";
    return result;
}

// Blocks until the loop and the sender have ended, so it must not be called on either of them.
// Without a session it only puts the request type back to audio, which makes a plain wakeup() a
// spoken interaction.
int NlpWrapperPrivate::sleep()
{
    qDebug() << "sleep"
             << "begin...";
    bool closeFailed = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_session) {
            m_requestType = REQUEST_AUDIO;
            return 0;
        }
        stopSender();
        try {
            m_session->endpoint.stop();
            // A connection still connecting has no websocket to close (the
            // library refuses, and refusing for ever would leave every later
            // wakeup "not free"): released below, its socket goes with it.
            Client::connection_ptr con = m_session->con;
            if (con && con->get_state() == websocketpp::session::state::open) {
                websocketpp::lib::error_code ec;
                con->close(websocketpp::close::status::normal, std::string(), ec);
                if (ec)
                    qCritical() << "sleep" << QString::fromStdString(ec.message());
            }
        } catch (const std::exception &e) {
            qCritical() << "sleep" << e.what();
            closeFailed = true;
        }
    }
    // The sender takes the lock for every chunk: wait without it. The loop
    // first, since only the loop starts the sender.
    if (m_session->loop.joinable())
        m_session->loop.join();
    // Needed a second time: an open handler still running after the first call may have cleared
    // m_stopAudio and started the sender. With the loop joined, nothing can clear it again.
    stopSender();
    // Returns at once when the sender was never started, as for text and synthesis.
    wait();
    ThreadHandOff::joined();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After a failed stop or close the session is kept, so wakeup() answers -1 until a later
        // sleep() succeeds.
        if (!closeFailed)
            m_session.reset();
        m_audioBuffer.clear();
    }
    m_senderPasses = 0;
    m_requestType = REQUEST_AUDIO;
    qDebug() << "sleep"
             << "end";
    return 0;
}

// Needs a session, and leaves m_stopAudio set until the next spoken request opens.
void NlpWrapperPrivate::stopSender()
{
    m_stopAudio = true;
    // Taken once, so that a sender between its check and its wait still
    // gets the wake-up.
    { std::lock_guard<std::mutex> lock(m_session->stopMutex); }
    m_session->stopWake.notify_all();
}

void NlpWrapperPrivate::cancelTts()
{
    sleep();
}

int NlpWrapperPrivate::nlpPaser(QString text)
{
    // The order matters: sleep() resets the request type and frees the old session, so text and
    // type are set after it, and before wakeup(), whose loop thread may read them at once.
    sleep();
    m_nlpText = text;
    m_requestType = REQUEST_TEXT;
    // Clears what a failed attempt left behind. The caller still gets 0 and learns of the failure
    // through onNAXOError.
    if (wakeup({}) != 0)
        sleep();
    return 0;
}

int NlpWrapperPrivate::startTTS(QString text)
{
    sleep();
    m_ttsText = text;
    m_requestType = REQUEST_TTS;
    if (wakeup({}) != 0)
        sleep();
    return 0;
}

void NlpWrapperPrivate::clearhistory()
{
    m_requestType = REQUEST_CLEAN_HISTORY;
}

// Audio arriving without a session is dropped, also with 0, so nothing captured between
// interactions leaks into the next one.
int NlpWrapperPrivate::appendAudio(QByteArray data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_session)
        m_audioBuffer.append(data);
    return 0;
}

bool NlpWrapperPrivate::connectionOpen() const
{
    // The session and its connection outlive both threads that ask.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session && m_session->con && m_session->con->get_state() == websocketpp::session::state::open;
}

// Copies the connection pointer under the lock and sends without it, so a send does not hold up
// appendAudio(). A connection that is not open yields 0 with nothing sent; -1 means the send
// itself failed.
int NlpWrapperPrivate::sendws(const QString &text)
{
    Client::connection_ptr con;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_session)
            con = m_session->con;
    }
    if (!con || con->get_state() != websocketpp::session::state::open)
        return 0;
    try {
        const websocketpp::lib::error_code ec = con->send(text.toUtf8().toStdString(), websocketpp::frame::opcode::text);
        if (ec) {
            std::cout << "> Error sending message: " << ec.message() << std::endl;
            return -1;
        }
    } catch (const std::exception &e) {
        qCritical() << "sendws" << __LINE__ << e.what();
        return -1;
    }
    return 0;
}

void NlpWrapperPrivate::onOpenHandle(NlpWrapperPrivate *engine, WsClient::ConnectionHandle)
{
    qDebug() << "onOpenHandle";
    engine->startRequest();
    qDebug() << "onOpenHandle"
             << "ws connect success!";
}

// The session is left for sleep() to release; a running sender stops by itself, since
// connectionOpen() turns false.
void NlpWrapperPrivate::onCloseHandle(NlpWrapperPrivate *, WsClient::ConnectionHandle)
{
    qDebug() << "onCloseHandle";
}

void NlpWrapperPrivate::startRequest()
{
    switch (m_requestType) {
    case REQUEST_AUDIO:
        // The last sleep() may have left this set, and run() would then end before its first pass,
        // so it is cleared before start().
        m_stopAudio = false;
        start();
        break;
    case REQUEST_TEXT:
        sendws(buildRequest(QString::fromLatin1(m_nlpText.toUtf8().toBase64())));
        break;
    case REQUEST_TTS:
        sendws(buildRequest(QString::fromLatin1(m_ttsText.toUtf8().toBase64())));
        break;
    case REQUEST_CLEAN_HISTORY:
        // sleep() stops and waits for this very thread: run it on the engine's.
        ThreadHandOff::post(this, [this] { sleep(); });
        break;
    }
}

void NlpWrapperPrivate::run()
{
    using Clock = std::chrono::steady_clock;
    Session *session = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The raw pointer stays valid because sleep() waits for this thread before it resets the
        // session.
        session = m_session.get();
    }
    auto next = Clock::now();
    while (session && connectionOpen() && !m_stopAudio) {
        QByteArray chunk;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Exactly one chunk waits for more.
            if (m_audioBuffer.size() > kAudioChunk) {
                chunk = m_audioBuffer.left(kAudioChunk);
                m_audioBuffer.remove(0, kAudioChunk);
            }
        }
        if (!chunk.isEmpty())
            sendws(buildRequest(QString::fromLatin1(chunk.toBase64())));
        ++m_senderPasses;
        // A fixed grid keeps the pace; a sender a whole slot behind starts anew.
        const auto interval = std::chrono::milliseconds(kAudioIntervalMs);
        // Take an interval of 40 ms and next at 80 after this line. A sender here at 100 does not
        // wait and aims for 120 on the following pass, so it catches up; one here at 130 is past
        // 120 and aims for 170, dropping the missed slots instead of sending a burst.
        next += interval;
        const auto now = Clock::now();
        if (now > next + interval)
            next = now + interval;
        std::unique_lock<std::mutex> wait(session->stopMutex);
        session->stopWake.wait_until(wait, next, [this] { return m_stopAudio.load(); });
    }
    ThreadHandOff::finished();
}

void NlpWrapperPrivate::raiseError(const QString &info)
{
    emit onNAXOError(-1, info);
    emit notifyAutoFreeSession(kAbility, m_appid);
}

void NlpWrapperPrivate::on_message(NlpWrapperPrivate *engine, WsClient::ConnectionHandle, message_ptr message)
{
    if (message->get_opcode() != websocketpp::frame::opcode::text)
        return;
    engine->handleAnswer(message->get_payload());
}

// One payload may yield several events, raised in the parser's order. The signals leave on the
// loop thread, so a receiver that calls sleep() must be connected queued, or the loop would join
// itself.
void NlpWrapperPrivate::handleAnswer(const std::string &payload)
{
    for (const PrivateAnswerEvent &event : parsePrivateAnswer(QByteArray::fromStdString(payload))) {
        switch (event.kind) {
        case PrivateAnswerEvent::Iat:
            qDebug() << "EVENT_RESULT iat:" << event.text;
            emit onNAXOIatResult(event.text);
            break;
        case PrivateAnswerEvent::Eos:
            emit onNAXOEos();
            qInfo() << "NAXO IAT EVENT_VAD:"
                    << "EOS";
            break;
        case PrivateAnswerEvent::Nlp:
            qDebug() << "EVENT_RESULT nlp:" << event.text;
            emit onNAXONlpResult(event.text);
            break;
        case PrivateAnswerEvent::Tts:
            emit onNAXOTTSResult(event.audio, event.last);
            qDebug() << "append tts audio data len:" << event.audio.size();
            break;
        case PrivateAnswerEvent::Error:
            raiseError(event.text);
            break;
        }
    }
}

void NlpWrapperPrivate::onFailHandle(NlpWrapperPrivate *engine, WsClient::ConnectionHandle hdl)
{
    // The session lives until sleep(), which stops this loop first.
    websocketpp::lib::error_code ec;
    // Gives null for an expired handle, and the detail then stays empty. It goes to the log only;
    // receivers get the fixed text below.
    Client::connection_ptr con = engine->m_session->endpoint.get_con_from_hdl(hdl, ec);
    const std::string detail = con ? "failed info : " + con->get_ec().message() + " , server:"
                                         + con->get_response_header("Server") + " , msg:" + con->get_response_msg()
                                         + " , code:" + std::to_string(int(con->get_response_code()))
                                   : std::string();
    qDebug() << "onFailHandle" << QString::fromStdString(detail);
    qDebug() << "websocket connect failed";
    emit engine->onNAXOError(-1, QStringLiteral("websocket connect failed"));
}
