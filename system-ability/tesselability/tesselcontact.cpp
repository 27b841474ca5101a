#include "tesselcontact.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "abilitycode.h"
#include "invokeawait.h"

namespace {
const char *const kService = "com.tessel.tesselid.Contact";
const char *const kInvokePath = "/";
const char *const kInvokeInterface = "com.tessel.ExportedInterface";
const char *const kAnswerPath = "/com/tessel/tesselid/Contact/Ret";
const char *const kAnswerInterface = "com.tessel.tesselid.Contact";
const char *const kAnswerSignal = "actionReturn";
const char *const kAnswerSlot = SLOT(slotActionReturn(QString, QString));
} // namespace

TesselContact::TesselContact(QObject *parent) : QObject(parent)
{
    QDBusConnection::sessionBus().connect(kService, kAnswerPath, kAnswerInterface, kAnswerSignal, this, kAnswerSlot);
    m_recvTimer = new QTimer(this);
    m_recvTimer->setSingleShot(true);
    // A coarse timer may end the wait up to 5 % early.
    m_recvTimer->setTimerType(Qt::PreciseTimer);
    connect(m_recvTimer, &QTimer::timeout, this, [this] {
        qCritical() << "*** m_recvTimer timeout";
        emit signalFinished();
    });
    connect(this, &TesselContact::signalFinished, &m_eventloop, &QEventLoop::quit);
}

TesselContact::~TesselContact()
{
    QDBusConnection::sessionBus().disconnect(kService, kAnswerPath, kAnswerInterface, kAnswerSignal, this,
                                             kAnswerSlot);
    m_recvTimer->stop();
    delete m_recvTimer;
}

int TesselContact::setWaitTimeOut(const int &milliseconds)
{
    if (milliseconds > 0)
        m_waitTimeOut = milliseconds;
    return milliseconds;
}

int TesselContact::executeInvokeAction(const QString &action, const QString &param, QString &result)
{
    qDebug() << "action" << action;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kInvokePath, kInvokeInterface,
                                                       QStringLiteral("invoke"));
    call << action << param;
    // Awaited from the call on: an answer sent before the reply is taken
    // while the call's reply is awaited.
    const QString previous = m_action;
    m_action = action;
    m_answered = false;
    QString error;
    QString answer;
    // The call has the answer's bound too: the bus default would hold the
    // thread (a card's click on the GUI thread) for 25 s.
    const InvokeOutcome outcome = invokeAndAwaitSignal(call, m_waitTimeOut,
                                                       [&] { return getActionRetContext(answer); }, &error);
    if (outcome == InvokeOutcome::CallFailed) {
        m_action = previous;
        qCritical().noquote() << "Invoke contact<" + action + ">interface failed : " + error;
        return ERR_CONTACT_FAILED;
    }
    if (outcome == InvokeOutcome::Answered && !answer.isEmpty()) {
        result = answer;
        return RET_OK;
    }
    qCritical().noquote() << "Invoke contact<" + action + ">interface response timeout ...";
    return ERR_CONTACT_TIMEOUT;
}

bool TesselContact::getActionRetContext(QString &result)
{
    qInfo() << "*** connect signalFinished";
    awaitSignal({m_eventloop, *m_recvTimer, m_waitTimeOut, [this] { return m_answered; }});
    qInfo() << "*** receive signalFinished end m_eventloop.exec()";
    if (m_returnInfo.isEmpty() || !m_answered)
        return false;
    result = m_returnInfo;
    return true;
}

void TesselContact::slotActionReturn(QString action, QString returnInfo)
{
    qInfo() << "*** receive action:" << action << "resultContext:" << returnInfo;
    if (action == m_action) {
        m_returnInfo = returnInfo;
        m_answered = true;
        emit signalFinished();
        return;
    }
    // Joining a conference by number may be answered as joining one's own.
    if (m_action == QLatin1String("Join Conference") && action == QLatin1String("Join My Conference")) {
        // UTF-8, as D-Bus strings are: the local encoding may not hold the names.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(returnInfo.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError
            && document.object().value(QStringLiteral("ret")).toString() == QLatin1String("Not Found")) {
            m_returnInfo = returnInfo;
            m_answered = true;
            emit signalFinished();
        }
    }
}
