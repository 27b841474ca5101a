/*
 * Emits scripted engine results from a thread of its own and logs the calls it receives as
 * strings. Results are posted to m_threadContext, which lives on that thread, while calls are
 * logged on the caller's thread. m_mutex guards the script, the log, the audio and the set of
 * emitting threads, because both sides use them.
 */
#include "scriptengine.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTest>

#include <atomic>
#include <memory>

ScriptEngine::ScriptEngine() : m_threadContext(new QObject)
{
    // Calls queued to this object run on the engine's thread. It has no parent, since Qt refuses
    // to move an object that has one.
    m_threadContext->moveToThread(this);
    start();
}

ScriptEngine::~ScriptEngine()
{
    quit();
    // The thread must be finished before the context is deleted, or a running emitter could still
    // use it.
    wait();
    delete m_threadContext;
}

template<typename F>
void ScriptEngine::onEngineThread(F emitter)
{
    QMetaObject::invokeMethod(
        m_threadContext,
        [this, emitter] {
            {
                // The lock ends before the signal is emitted, so a directly connected receiver may
                // call back into this class without a deadlock.
                QMutexLocker locker(&m_mutex);
                m_emitThreads.insert(QThread::currentThread());
            }
            emitter();
        },
        Qt::QueuedConnection);
}

bool ScriptEngine::drain(int timeoutMs)
{
    // Shared ownership keeps the flag alive if the marker arrives after a timeout.
    auto arrived = std::make_shared<std::atomic<bool>>(false);
    QObject *gui = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        m_threadContext,
        [gui, arrived] { QMetaObject::invokeMethod(gui, [arrived] { *arrived = true; }, Qt::QueuedConnection); },
        Qt::QueuedConnection);
    // Runs the event loop while waiting, so it must be called on the GUI thread. False means the
    // time ran out.
    return QTest::qWaitFor([arrived] { return arrived->load(); }, timeoutMs);
}

void ScriptEngine::setWakeupResult(int result)
{
    QMutexLocker locker(&m_mutex);
    m_wakeupResult = result;
}

void ScriptEngine::setTextAnswer(const QString &nlpResult)
{
    QMutexLocker locker(&m_mutex);
    m_textAnswer = nlpResult;
}

void ScriptEngine::sendIatResult(const QString &result)
{
    onEngineThread([this, result] { emit onNAXOIatResult(result); });
}

void ScriptEngine::sendNlpResult(const QString &result)
{
    onEngineThread([this, result] { emit onNAXONlpResult(result); });
}

void ScriptEngine::sendTtsResult(const QByteArray &audio, bool last)
{
    onEngineThread([this, audio, last] { emit onNAXOTTSResult(audio, last); });
}

void ScriptEngine::sendError(long errcode, const QString &errInfo)
{
    onEngineThread([this, errcode, errInfo] { emit onNAXOError(errcode, errInfo); });
}

void ScriptEngine::sendEos()
{
    onEngineThread([this] { emit onNAXOEos(); });
}

QStringList ScriptEngine::calls() const
{
    QMutexLocker locker(&m_mutex);
    return m_calls;
}

// Empties the audio too, but keeps the recorded threads.
void ScriptEngine::clearCalls()
{
    QMutexLocker locker(&m_mutex);
    m_calls.clear();
    m_audio.clear();
}

QByteArray ScriptEngine::audio() const
{
    QMutexLocker locker(&m_mutex);
    return m_audio;
}

QSet<QThread *> ScriptEngine::emitThreads() const
{
    QMutexLocker locker(&m_mutex);
    return m_emitThreads;
}

void ScriptEngine::record(const QString &call)
{
    QMutexLocker locker(&m_mutex);
    m_calls.append(call);
}

int ScriptEngine::createAgent()
{
    record(QStringLiteral("createAgent"));
    return 0;
}

int ScriptEngine::destoryAgent(QString destoryReason)
{
    // A null reason is logged as "destoryAgent(null)", an empty one as "destoryAgent()".
    record(destoryReason.isNull() ? QStringLiteral("destoryAgent(null)")
                                  : QStringLiteral("destoryAgent(%1)").arg(destoryReason));
    return 0;
}

int ScriptEngine::wakeup(QVariantMap param)
{
    // record() locks the same non-recursive mutex, so it must finish before the lock below.
    record(param.isEmpty() ? QStringLiteral("wakeup") : QStringLiteral("wakeup(params)"));
    QMutexLocker locker(&m_mutex);
    return m_wakeupResult;
}

int ScriptEngine::sleep()
{
    record(QStringLiteral("sleep"));
    return 0;
}

void ScriptEngine::clearhistory()
{
    record(QStringLiteral("clearhistory"));
}

int ScriptEngine::appendAudio(QByteArray data)
{
    QMutexLocker locker(&m_mutex);
    m_audio.append(data);
    return 0;
}

int ScriptEngine::nlpPaser(QString text)
{
    record(QStringLiteral("nlpPaser(%1)").arg(text));
    QString answer;
    {
        QMutexLocker locker(&m_mutex);
        answer = m_textAnswer;
    }
    // No text set means no answer. Otherwise the result is queued and arrives after this call has
    // been logged.
    if (!answer.isEmpty())
        sendNlpResult(answer);
    return 0;
}

int ScriptEngine::startTTS(QString text)
{
    record(QStringLiteral("startTTS(%1)").arg(text));
    return 0;
}

void ScriptEngine::cancelTts()
{
    record(QStringLiteral("cancelTts"));
}
