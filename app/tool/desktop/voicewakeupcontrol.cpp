/*
 * Asks the contacts application over the session bus about a conference and turns its answer into
 * a yes or no. isExcVoiceWakeup() first looks for the conference program, then
 * executeInvokeAction() sends the call and waits through getActionRetContext(). The answer comes
 * as a separate D-Bus signal to slotActionReturn(), which stores it and emits signalFinished() to
 * quit m_eventloop. The timer emits the same signal, so m_answered tells an answer from a timeout.
 */
#include "voicewakeupcontrol.h"

#include "runningprogram.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "invokeawait.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
const char *const kContactService = "com.tessel.tesselid.Contact";
const char *const kInvokePath = "/";
const char *const kInvokeInterface = "com.tessel.ExportedInterface";
const char *const kAnswerPath = "/com/tessel/tesselid/Contact/Ret";
const char *const kAnswerInterface = "com.tessel.tesselid.Contact";
const char *const kAnswerSignal = "actionReturn";
const char *const kConferenceProgram = "parlix";
const int kDefaultAnswerTimeoutMs = 3000;
std::atomic<int> answerTimeoutMs{kDefaultAnswerTimeoutMs};
} // namespace

void VoiceWakeupControl::setAnswerTimeout(int ms)
{
    answerTimeoutMs = ms > 0 ? ms : kDefaultAnswerTimeoutMs;
}

int VoiceWakeupControl::answerTimeout()
{
    return answerTimeoutMs;
}

VoiceWakeupControl::VoiceWakeupControl(QObject *parent)
    : QObject(parent)
{
    // Subscribed before a call can be made, so that no answer is missed.
    connectAnswer();
    m_recvTimer = new QTimer(this);
    m_recvTimer->setSingleShot(true);
    // A coarse timer may end the wait up to 5 % early.
    m_recvTimer->setTimerType(Qt::PreciseTimer);
    connect(m_recvTimer, &QTimer::timeout, this, [this] {
        qWarning() << "*** m_recvTimer timeout";
        emit signalFinished();
    });
    connect(this, &VoiceWakeupControl::signalFinished, &m_eventloop, &QEventLoop::quit);
}

VoiceWakeupControl::~VoiceWakeupControl()
{
    disconnectAnswer();
}

bool VoiceWakeupControl::connectAnswer()
{
    return QDBusConnection::sessionBus().connect(kContactService, kAnswerPath, kAnswerInterface, kAnswerSignal, this,
                                                 SLOT(slotActionReturn(QString, QString)));
}

void VoiceWakeupControl::disconnectAnswer()
{
    // The arguments must equal those in connectAnswer(), or the subscription is not found and
    // stays.
    QDBusConnection::sessionBus().disconnect(kContactService, kAnswerPath, kAnswerInterface, kAnswerSignal, this,
                                             SLOT(slotActionReturn(QString, QString)));
}

bool VoiceWakeupControl::isConferenceProgramRunning()
{
    // Only exactly one instance counts, as the conference program is seen.
    return runningProgramCount(QString::fromLatin1(kConferenceProgram)) == 1;
}

bool VoiceWakeupControl::isExcVoiceWakeup()
{
    // The local check comes first: without the conference program there is no bus call and no
    // wait.
    if (!isConferenceProgramRunning())
        return false;
    return executeInvokeAction(QStringLiteral("Is Conference Host"));
}

bool VoiceWakeupControl::executeInvokeAction(const QString &action)
{
    // A plain call message: no introspection round trip first. Bounded like
    // the answer: the bus default (about 25 s) would freeze the GUI thread on
    // a contacts application that never replies. Awaited from the call on,
    // so an answer sent before the reply is taken.
    QDBusMessage call = QDBusMessage::createMethodCall(kContactService, kInvokePath, kInvokeInterface,
                                                       QStringLiteral("invoke"));
    call << action << QString(QLatin1String(""));
    // Both are set before the call goes out: slotActionReturn() compares with m_action, and a flag
    // left from an earlier call would pass for an answer to this one.
    m_action = action;
    m_answered = false;
    QString error;
    QString returnInfo;
    const InvokeOutcome outcome = invokeAndAwaitSignal(call, answerTimeout(),
                                                       [&] { return getActionRetContext(returnInfo); }, &error);
    if (outcome == InvokeOutcome::CallFailed) {
        qCritical().noquote() << "Invoke contact<" + action + ">interface failed : " + error;
        return false;
    }
    // An answer with empty text is treated like none.
    if (outcome != InvokeOutcome::Answered || returnInfo.isEmpty()) {
        qCritical().noquote() << "Invoke contact<" + action + ">interface response timeout ...";
        return false;
    }
    // Once answered, the object is spent: without the timer getActionRetContext() returns false,
    // and the signal is no longer received. The failure returns above leave both in place.
    if (m_recvTimer) {
        m_recvTimer->stop();
        delete m_recvTimer;
        m_recvTimer = nullptr;
    }
    disconnectAnswer();

    // UTF-8, as D-Bus strings are: the local encoding may not hold the names.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(returnInfo.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qWarning() << "response error.error:" << int(parseError.error);
        return false;
    }
    // Either value counts, as what matters is that an answer came: {"ret":"False"} gives true. A
    // missing ret, or a JSON boolean such as {"ret":true}, becomes an empty string and gives
    // false.
    const QString ret = document.object().value(QStringLiteral("ret")).toString();
    return ret == QLatin1String("False") || ret == QLatin1String("True");
}

bool VoiceWakeupControl::getActionRetContext(QString &returnInfo)
{
    if (!m_recvTimer)
        return false;
    qInfo() << "*** connect signalFinished";
    awaitSignal({m_eventloop, *m_recvTimer, answerTimeout(), [this] { return m_answered; }});
    qInfo() << "*** receive signalFinished end m_eventloop.exec()";
    // m_returnInfo is not cleared between calls, so its text is valid only together with
    // m_answered. On false the caller's string stays untouched.
    if (m_returnInfo.isEmpty() || !m_answered)
        return false;
    returnInfo = m_returnInfo;
    return true;
}

void VoiceWakeupControl::slotActionReturn(QString action, QString returnInfo)
{
    qInfo() << "*** receive action:" << action << "resultContext:" << returnInfo;
    // A signal about another action is passed over and does not end the wait.
    if (action != m_action)
        return;
    // Stored before the signal is emitted, since that ends the loop whose caller then reads both
    // members.
    m_returnInfo = returnInfo;
    m_answered = true;
    emit signalFinished();
}
