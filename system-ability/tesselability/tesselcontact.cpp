#include "tesselcontact.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "abilitycode.h"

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
    // A plain call message: it blocks without handling this thread's events,
    // so an answer signalled before the reply waits for the loop below.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kInvokePath, kInvokeInterface,
                                                       QStringLiteral("invoke"));
    call << action << param;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCritical().noquote() << "Invoke contact<" + action + ">interface failed : " + reply.errorMessage();
        return ERR_CONTACT_FAILED;
    }
    m_action = action;
    QString answer;
    if (getActionRetContext(answer) && !answer.isEmpty()) {
        result = answer;
        return RET_OK;
    }
    qCritical().noquote() << "Invoke contact<" + action + ">interface response timeout ...";
    return ERR_CONTACT_TIMEOUT;
}

bool TesselContact::getActionRetContext(QString &result)
{
    m_recvTimer->start(m_waitTimeOut);
    const QMetaObject::Connection quit = connect(this, &TesselContact::signalFinished, &m_eventloop,
                                                 &QEventLoop::quit);
    qInfo() << "*** connect signalFinished";
    m_eventloop.exec(QEventLoop::AllEvents);
    qInfo() << "*** receive signalFinished end m_eventloop.exec()";
    disconnect(quit);
    if (m_returnInfo.isEmpty())
        return false;
    result = m_returnInfo;
    return true;
}

void TesselContact::slotActionReturn(QString action, QString returnInfo)
{
    qInfo() << "*** receive action:" << action << "resultContext:" << returnInfo;
    if (action == m_action) {
        m_returnInfo = returnInfo;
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
            emit signalFinished();
        }
    }
}
