/*
 * Runs a timed microphone test by fanning the recorder's chunks out to the quality check and a
 * dictation. start opens a new session, then the recorder, then the dictation, and finally arms
 * the timer, whose timeout calls stop. stop ends the streams but keeps the check's proxy, so a
 * verdict that comes later still reaches the listener.
 */
#include "aqcwrapper.h"

#include "audiorecorder.h"
#include "com_sarnova_ruvovozir_aqc_interface.h"
#include "controlsession.h"
#include "ruvovozirsession.h"

#include <QDBusConnection>
#include <QTimer>
#include <QtDebug>

namespace {
const QString kAqc = QStringLiteral("aqc");
}

AqcWrapper::AqcWrapper(QObject *parent)
    : QObject(parent), m_recorder(AudioRecorder::getInstance()), m_timer(new QTimer), m_iat(std::make_shared<IatWapper>())
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(10000);
    connect(m_timer, &QTimer::timeout, this, &AqcWrapper::stop);
}

AqcWrapper::~AqcWrapper()
{
    // An active timer is what marks a running test, here and in isTesting.
    if (m_timer->isActive()) {
        m_timer->stop();
        stop();
    }
    releaseProxy();
    // The last test's session goes with the page.
    controlSession().destroySession(kAqc);
    // Created without a parent, so it is deleted by hand, after its last use above.
    delete m_timer;
}

void AqcWrapper::setTestDuration(int ms)
{
    m_timer->setInterval(ms);
}

int AqcWrapper::testDuration() const
{
    return m_timer->interval();
}

bool AqcWrapper::isTesting() const
{
    return m_timer->isActive();
}

// Disconnected before the deferred deletion, so a late verdict of the old test cannot be taken for
// one of the next.
void AqcWrapper::releaseProxy()
{
    if (!m_aqc)
        return;
    disconnect(m_aqc, &ComSarnovaRuvovozirAqcInterface::onNotify, this, &AqcWrapper::signalAqcResult);
    m_aqc->deleteLater();
    m_aqc = nullptr;
}

// Expects the previous test to be stopped. The old proxy goes before its session is destroyed; a
// session error returns before the recorder or the timer is touched.
int AqcWrapper::start()
{
    releaseProxy();
    RUVovozirSession *session = &controlSession();
    // Each test opens a session of its own: the previous one is freed first.
    session->destroySession(kAqc);
    const int code = session->openSession(kAqc);
    if (code != 0) {
        qDebug() << "ruvovozir createsession error!";
        return code;
    }
    m_aqc = new ComSarnovaRuvovozirAqcInterface(QStringLiteral("com.sarnova.ruvovozir"), session->queryObjectPath(kAqc),
                                                QDBusConnection::sessionBus(), this);
    m_aqc->startAqc();
    connect(m_aqc, &ComSarnovaRuvovozirAqcInterface::onNotify, this, &AqcWrapper::signalAqcResult);

    if (!m_recorder->start()) {
        // Without a microphone there is nothing to check: no test runs.
        qWarning() << "AqcWrapper: the recorder did not start";
        m_aqc->stopAqc();
        releaseProxy();
        session->destroySession(kAqc);
        return -1;
    }
    connect(m_recorder, &AudioRecorder::levelUpdated, this, &AqcWrapper::signalUpdateAudioLevel);
    connect(m_recorder, &AudioRecorder::audioRecorded, this, &AqcWrapper::recAudioData);

    // Connected first: what is recorded while the dictation starts is kept for it.
    connect(m_recorder, &AudioRecorder::audioRecorded, m_iat.get(), &IatWapper::appendAudio);
    m_iat->startIat();
    connect(m_iat.get(), &IatWapper::onIatResult, this, &AqcWrapper::signaleIatResult);

    // Armed last, so the failed starts above leave isTesting false.
    m_timer->start();
    return 0;
}

// May be called when no test runs, as the settings page does after a failed start; m_aqc is then
// null and is skipped.
void AqcWrapper::stop()
{
    qInfo("stop");
    m_timer->stop();
    if (m_aqc)
        m_aqc->stopAqc();
    m_recorder->stop();
    m_iat->stopIat();
    // Comes after stopIat, so results emitted during that call are still forwarded.
    disconnectRecorder();
}

// Mirrors the connections made in start. Qt does not merge repeated connections, so one left over
// would deliver each chunk twice in the next test.
void AqcWrapper::disconnectRecorder()
{
    disconnect(m_recorder, &AudioRecorder::audioRecorded, m_iat.get(), &IatWapper::appendAudio);
    disconnect(m_iat.get(), &IatWapper::onIatResult, this, &AqcWrapper::signaleIatResult);
    disconnect(m_recorder, &AudioRecorder::levelUpdated, this, &AqcWrapper::signalUpdateAudioLevel);
    disconnect(m_recorder, &AudioRecorder::audioRecorded, this, &AqcWrapper::recAudioData);
}

void AqcWrapper::recAudioData(QByteArray data)
{
    if (m_aqc)
        m_aqc->putAudio(data, false);
}
