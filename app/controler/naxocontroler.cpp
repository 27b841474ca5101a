/*
 * Drives a turn from start() to endTurn(): m_busy marks it as running and m_mode picks the
 * teardown. In a spoken turn recorder data passes through processAudio into the engine, whose
 * signals bring back recognised text, the end of speech and the semantic result; the dispatcher
 * turns that result into a Reply. End of speech and result stop the recorder but leave m_busy set,
 * so a new turn is refused until stop(), the listening time-out or an engine error ends the old
 * one. The lock is recursive because these methods call one another while holding it.
 */
#include "naxocontroler.h"

#include <QTimer>
#include <QVariantMap>
#include <QtDebug>

#include "audioformat.h"
#include "audioplayerstream.h"
#include "audiorecorder.h"
#include "kovsessionsyncagent.h"
#include "nlpwrapper.h"
#include "networkmonitor.h"
#include "nlpinterface.h"
#include "plugindispatcher.h"
#include "spokenpiece.h"

namespace {

const QString kNoNetworkText = QStringLiteral("抱歉，我现在还连接不上网络，请稍后再试。");
const QString kMicrophoneText = QStringLiteral("很抱歉，录音设备异常，请检查设备。");
const QString kEngineErrorText = QStringLiteral("抱歉，系统繁忙，请稍后再试。");

// A semantic result this short carries no intent worth dispatching.
constexpr int kMinDispatchedResult = 30;

} // namespace

NaxoControler *NaxoControler::getInstance()
{
    static NaxoControler instance(new NlpWrapper, PluginDispatcher::getInstance());
    return &instance;
}

NaxoControler::NaxoControler(NlpInterface *engine, PluginDispatcher *dispatcher)
    : m_engine(engine), m_dispatcher(dispatcher)
{
    // A queued connection stores copies of its arguments and finds their types by registered name,
    // so this comes before the connections below.
    qRegisterMetaType<NaxoControler::MessageType>("NaxoControler::MessageType");
    qRegisterMetaType<NaxoControler::RecorderState>("NaxoControler::RecorderState");
    qRegisterMetaType<Reply>("Reply");

    m_format = speechPcmFormat();

    m_dispatcher->loadPlugins();
    m_engine->createAgent();

    // These are automatic connections: a signal the engine emits on another thread is queued to
    // this object's thread instead of running the slot there.
    connect(m_engine, &NlpInterface::onNAXOIatResult, this, &NaxoControler::onNAXOIatResult);
    connect(m_engine, &NlpInterface::onNAXONlpResult, this, &NaxoControler::onNAXONlpResult);
    connect(m_engine, &NlpInterface::onNAXOTTSResult, this, &NaxoControler::onNAXOTTSResult);
    connect(m_engine, &NlpInterface::onNAXOError, this, &NaxoControler::onNAXOError);
    connect(m_engine, &NlpInterface::onNAXOEos, this, &NaxoControler::onNAXOEos);
    connect(m_dispatcher, &PluginDispatcher::pluginFinishedReplySig, this, &NaxoControler::pluginDispatchFinished);
}

NaxoControler::~NaxoControler()
{
    shutdown();
    delete m_timer;
}

void NaxoControler::shutdown()
{
    // A null engine marks a finished shutdown, so the destructor's call after an explicit one does
    // nothing.
    if (!m_engine)
        return;
    // The turn has to end while the engine still exists, since both teardown paths call it. Using
    // endTurn() instead of stop() sends no end report.
    endTurn();
    disconnectRecorder();
    disconnectNetwork();
    m_engine->destoryAgent(QString());
    delete m_engine;
    m_engine = nullptr;
}

bool NaxoControler::start(QString text)
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    // A start during a running turn is refused and leaves that turn untouched.
    if (m_busy || !m_engine)
        return false;
    if (!NetworkMonitor::getInstance()->isOnline()) {
        qWarning() << "network not available";
        emit popMessage(MSG_ANSWER, kNoNetworkText);
        return false;
    }
    KovSessionSyncAgent::getInstance()->startSession();
    if (!text.isEmpty()) {
        m_busy = startProcessText(text);
        m_mode = MODE_TEXT;
    } else {
        m_busy = startProcessAudio();
        m_mode = MODE_AUDIO;
    }
    // While this is set, a lost connection is reported to the user; onNAXONlpResult clears it.
    m_resultPending = true;
    m_lastShouldEndSession = true;
    return m_busy;
}

bool NaxoControler::startProcessText(QString text)
{
    qInfo() << "startProcessText";
    if (!NetworkMonitor::getInstance()->isOnline()) {
        qCritical() << "naxo startProcessText:network not available";
        emit popMessage(MSG_ANSWER, kNoNetworkText);
        return false;
    }
    // Drops the recognition text gathered in the turn before.
    m_pgsParser.reset();
    m_engine->nlpPaser(text);
    return true;
}

bool NaxoControler::startProcessAudio()
{
    qInfo() << "naxo startProcessAudio";
    // Any code but 0 is a failure. It is handled before connections and timer are made, so putting
    // the engine back to sleep is the only undoing needed.
    if (m_engine->wakeup(QVariantMap()) != 0) {
        qWarning() << "startProcessAudio"
                   << "failed!";
        m_engine->sleep();
        return false;
    }
    m_timeout = m_configuredTimeout;
    m_pgsParser.reset();

    // The old connections go first; a second set would show the no-network answer twice for one
    // change. The monitor's signal is relayed through this object's own networkStateChanged, which
    // also serves outside listeners.
    disconnectNetwork();
    m_networkConnections << connect(NetworkMonitor::getInstance(), &NetworkMonitor::stateChanged, this,
                                    &NaxoControler::networkStateChanged)
                         << connect(this, &NaxoControler::networkStateChanged, this,
                                    &NaxoControler::onNetworkStateChanged);

    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // A coarse timer may fire up to 5% early.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &NaxoControler::onListeningTimeout);

    AudioRecorder *recorder = AudioRecorder::getInstance();
    disconnectRecorder();
    // Direct connections run in the thread that emits, so stateChanged and audioLevel go out
    // before the recorder's emit returns. Audio data uses an automatic connection and reaches
    // processAudio on this object's thread.
    m_recorderConnections << connect(
        recorder, &AudioRecorder::recordStarted, this,
        [this] {
            qDebug() << "naxocontroler recorder started";
            emit stateChanged(ST_RECORD_START);
        },
        Qt::DirectConnection)
                          << connect(
                                 recorder, &AudioRecorder::recordStoped, this,
                                 [this] {
                                     qDebug() << "naxocontroler recorder stopped";
                                     emit stateChanged(ST_RECORD_STOP);
                                 },
                                 Qt::DirectConnection)
                          << connect(recorder, &AudioRecorder::audioRecorded, this, &NaxoControler::processAudio)
                          << connect(recorder, &AudioRecorder::levelUpdated, this, &NaxoControler::audioLevel,
                                     Qt::DirectConnection);

    // Started only after the connections stand, so that a recordStarted emitted from within
    // start() is not missed. The listening limit counts from a successful start.
    if (recorder->start()) {
        qInfo() << "naxo start success";
        m_timer->start(m_timeout);
        return true;
    }
    qCritical() << "recorder start failed";
    disconnectRecorder();
    // Nothing stops a turn that never started, so it cleans up here.
    disconnectNetwork();
    m_timer->deleteLater();
    m_timer = nullptr;
    emit popMessage(MSG_ANSWER, kMicrophoneText);
    // start() already holds m_lock here and processTTS takes it again, which works only because
    // the lock is recursive.
    processTTS(kMicrophoneText);
    return false;
}

void NaxoControler::processAudio(QByteArray data)
{
    // The engine is null after shutdown, when a queued chunk may still arrive.
    if (!data.isEmpty() && m_engine)
        m_engine->appendAudio(data);
}

void NaxoControler::onListeningTimeout()
{
    qCritical() << "naxo recorder timeout";
    // The turn is over before the time-out is announced, so a receiver sees isRunning() false.
    stop();
    emit stateChanged(ST_RECORD_TIMEOUT);
}

void NaxoControler::stopListeningTimer()
{
    // There is no timer before the first spoken turn, nor after stopProcessAudio has let it go.
    if (m_timer && m_timer->isActive())
        m_timer->stop();
}

void NaxoControler::onNAXOIatResult(QString result)
{
    // An empty result is no sign of speech, so the listening limit keeps running. The first
    // non-empty one ends it.
    if (result.isEmpty())
        return;
    stopListeningTimer();
    const QString question = m_pgsParser.appendResult(result);
    emit popMessage(MSG_QUESTION, question);
}

void NaxoControler::onNAXOEos()
{
    stopListeningTimer();
    AudioRecorder::getInstance()->stop();
    emit signalIatEos();
    qInfo() << "[time measurement] nlp interactive iat eos";
}

void NaxoControler::onNAXONlpResult(QString result)
{
    qInfo() << "recv NAXO NLP result len:" << result.length();
    m_resultPending = false;
    stopListeningTimer();
    // A result of 29 characters is not dispatched and so yields no signalNaxoResult; one of 30 is.
    // Recorder stop and end report follow in both cases. A plugin that needs no thread of its own
    // does its work inside this call.
    if (result.length() >= kMinDispatchedResult)
        m_dispatcher->dispatchNlpResult(result);
    AudioRecorder::getInstance()->stop();
    KovSessionSyncAgent::getInstance()->endSession(result, true);
}

void NaxoControler::pluginDispatchFinished(Reply reply)
{
    // Stored before the signal, so a receiver that asks lastShouldEndSession() gets this reply's
    // value. The signal passes a reference to the local copy, which is valid only during the emit.
    m_lastShouldEndSession = reply.shouldEndSession;
    emit signalNaxoResult(reply);
}

void NaxoControler::onNAXOTTSResult(QByteArray data, bool isLast)
{
    AudioPlayerStream::getInstance()->appendStreamAudio(data, isLast);
}

void NaxoControler::onNAXOError(long errcode, QString errInfo)
{
    qCritical().noquote() << QStringLiteral("NAXO error code = %1, msg = %2").arg(errcode).arg(errInfo);
    emit popMessage(MSG_ANSWER, kEngineErrorText);
    // The failed turn gets one end report, the failure, not a success first.
    endTurn();
    // Reported even when no turn was running, unlike the report in stop().
    KovSessionSyncAgent::getInstance()->endSession(QString(), false);
}

void NaxoControler::onNetworkStateChanged(bool flag)
{
    if (m_resultPending && !flag)
        emit popMessage(MSG_ANSWER, kNoNetworkText);
}

void NaxoControler::processTTS(QString text)
{
    qInfo() << "processTTS";
    if (!m_engine)
        return;
    if (text.isEmpty()) {
        qWarning() << "processTTS"
                   << "input text is empty, need not tts, so return!!!";
        return;
    }
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (!NetworkMonitor::getInstance()->isOnline()) {
        qCritical() << "naxo processTTS:network not available";
        emit popMessage(MSG_ANSWER, kNoNetworkText);
        return;
    }
    // The stream is opened before synthesis is requested, so onNAXOTTSResult has one to append to.
    AudioPlayerStream::getInstance()->startStream(m_format);
    // value(0) gives an empty string when the split yields no piece, where indexing would be out
    // of range.
    const QString piece = splitTtsText(text).value(0);
    m_engine->startTTS(piece);
    qDebug() << "naxo tts text:" << piece;
}

bool NaxoControler::stop()
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    const bool wasBusy = endTurn();
    // Only a turn that was running gets an end report, so a second stop() sends none and returns
    // false.
    if (wasBusy)
        KovSessionSyncAgent::getInstance()->endSession(QString(), true);
    return wasBusy;
}

bool NaxoControler::endTurn()
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    const bool wasBusy = m_busy;
    if (wasBusy) {
        // m_mode keeps its value after a turn, so it is meaningful here only because m_busy was
        // checked first.
        if (m_mode == MODE_AUDIO)
            stopProcessAudio();
        else
            stopProcessText();
        m_busy = false;
    }
    return wasBusy;
}

bool NaxoControler::stopProcessAudio()
{
    qInfo() << "naxo stopProcessAudio";
    // Stopped while the connections still stand, so a recordStoped emitted during this call still
    // becomes ST_RECORD_STOP.
    AudioRecorder::getInstance()->stop();
    disconnectRecorder();
    if (m_timer) {
        m_timer->stop();
        // The time-out handler may be what stops the turn: the timer goes
        // once its own signal has returned.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    stopTTS();
    m_engine->sleep();
    m_busy = false;
    disconnectNetwork();
    return true;
}

bool NaxoControler::stopProcessText()
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    stopTTS();
    m_engine->sleep();
    return true;
}

void NaxoControler::stopTTS()
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (!m_engine)
        return;
    // Synthesis is cancelled before the player stops, so the source of new audio is cut off first.
    m_engine->cancelTts();
    AudioPlayerStream::getInstance()->stopStream();
}

void NaxoControler::clearHistory()
{
    qInfo() << "clear naxo history";
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (!m_engine)
        return;
    m_engine->sleep();
    m_engine->clearhistory();
    // Makes an answer still due from a plugin stale; the dispatcher then drops it instead of
    // showing it after the clearing.
    m_dispatcher->resetCurrentService();
}

void NaxoControler::dispatch(QString service, QString intent, QString data)
{
    std::lock_guard<std::recursive_mutex> locker(m_lock);
    // Goes straight to the dispatcher without engine or turn; the reply returns through
    // pluginDispatchFinished like that of a cloud result.
    m_dispatcher->dispatch(service, intent, data);
}

void NaxoControler::disconnectRecorder()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_recorderConnections))
        disconnect(connection);
    // Emptied so that the list holds just the connections of the latest spoken turn.
    m_recorderConnections.clear();
}

void NaxoControler::disconnectNetwork()
{
    for (const QMetaObject::Connection &connection : qAsConst(m_networkConnections))
        disconnect(connection);
    m_networkConnections.clear();
}
