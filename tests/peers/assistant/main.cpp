// The assistant application as the plugins and the settings module meet it
// on the session bus: owns "com.sarnova.zirarududoz" and serves the
// application's own translation, dictation and speech-output objects at
// "/zirarududoz/trans", "/zirarududoz/iat" and "/zirarududoz/tts" (their
// settings stores under the session's HOME), and records the wake-up
// ("/zirarududoz/voicewakeuper", answering 0) and main-window
// ("/zirarududoz/tesselmain": setNAXOSpeaker) calls. A recorder in front of
// each logs every call; "/control" (local.assistant.Control) answers Calls()
// as "member arg" lines and forgets them on ClearCalls().
// With --trans-error, getTransLanguage answers with a D-Bus error.
#include "iatdbusserviceproxy.h"
#include "transdbusserviceproxy.h"
#include "ttsdbusserviceproxy.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>
#include <cstdio>

namespace {
void record(QStringList *calls, const char *member, const QString &argument = QString())
{
    *calls << (argument.isNull() ? QString::fromLatin1(member) : QString::fromLatin1(member) + ' ' + argument);
}

QString flag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

class TransRecorder : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sarnova.zirarududoz.trans")
public:
    TransRecorder(QStringList *calls, bool failGet) : m_calls(calls), m_failGet(failGet) {}

public slots:
    void setTransEnable(bool on) { record("setTransEnable", on ? "true" : "false"); m_trans.setTransEnable(on); }
    bool getTransEnable() { record("getTransEnable"); return m_trans.getTransEnable(); }
    void setTransStatus(bool on) { record("setTransStatus", on ? "true" : "false"); m_trans.setTransStatus(on); }
    bool getTransStatus() { record("getTransStatus"); return m_trans.getTransStatus(); }
    void setTransLanguage(const QString &language)
    {
        record("setTransLanguage", language);
        m_trans.setTransLanguage(language);
    }
    QString getTransLanguage()
    {
        record("getTransLanguage");
        if (m_failGet) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("settings store not ready"));
            return QString();
        }
        return m_trans.getTransLanguage();
    }

private:
    void record(const char *member, const QString &argument = QString()) { ::record(m_calls, member, argument); }

    QStringList *m_calls;
    bool m_failGet;
    TransdbusServiceProxy m_trans;
};

class IatRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sarnova.zirarududoz.iat")
public:
    explicit IatRecorder(QStringList *calls) : m_calls(calls) {}

public slots:
    void setIatEnable(bool on) { record(m_calls, "setIatEnable", flag(on)); m_iat.setIatEnable(on); }
    bool getIatEnable() { record(m_calls, "getIatEnable"); return m_iat.getIatEnable(); }
    void setIatLanguage(const QString &language) { record(m_calls, "setIatLanguage", language); m_iat.setIatLanguage(language); }
    QString getIatLanguage() { record(m_calls, "getIatLanguage"); return m_iat.getIatLanguage(); }

private:
    QStringList *m_calls;
    IatdbusServiceProxy m_iat;
};

class TtsRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sarnova.zirarududoz.tts")
public:
    explicit TtsRecorder(QStringList *calls) : m_calls(calls), m_tts(nullptr) {}

public slots:
    void setTTSEnable(bool on) { record(m_calls, "setTTSEnable", flag(on)); m_tts.setTTSEnable(on); }
    bool getTTSEnable() { record(m_calls, "getTTSEnable"); return m_tts.getTTSEnable(); }
    void setEnableWindow(bool on) { record(m_calls, "setEnableWindow", flag(on)); m_tts.setEnableWindow(on); }
    bool getEnableWindow() { record(m_calls, "getEnableWindow"); return m_tts.getEnableWindow(); }
    void setSpeaker(const QString &speaker) { record(m_calls, "setSpeaker", speaker); m_tts.setSpeaker(speaker); }
    QString getSpeaker() { record(m_calls, "getSpeaker"); return m_tts.getSpeaker(); }

private:
    QStringList *m_calls;
    TtsdbusServiceProxy m_tts;
};

// The wake-up switches as the settings module sends them; the engine itself
// is not this peer's business.
class WakeupRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sarnova.zirarududoz.voicewakeuper")
public:
    explicit WakeupRecorder(QStringList *calls) : m_calls(calls) {}

public slots:
    int enableWkx() { record(m_calls, "enableWkx"); return 0; }
    int disableWkx() { record(m_calls, "disableWkx"); return 0; }
    int enableOneshot() { record(m_calls, "enableOneshot"); return 0; }
    int disableOneshot() { record(m_calls, "disableOneshot"); return 0; }

private:
    QStringList *m_calls;
};

class MainWindowRecorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sarnova.zirarududoz.mainWindow")
public:
    explicit MainWindowRecorder(QStringList *calls) : m_calls(calls) {}

public slots:
    void setNAXOSpeaker(const QString &speaker) { record(m_calls, "setNAXOSpeaker", speaker); }

private:
    QStringList *m_calls;
};

class Control : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.assistant.Control")
public:
    explicit Control(QStringList *calls) : m_calls(calls) {}

public slots:
    QStringList Calls() const { return *m_calls; }
    void ClearCalls() { m_calls->clear(); }

private:
    QStringList *m_calls;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList calls;
    TransRecorder trans(&calls, app.arguments().contains(QStringLiteral("--trans-error")));
    IatRecorder iat(&calls);
    TtsRecorder tts(&calls);
    WakeupRecorder wakeup(&calls);
    MainWindowRecorder mainWindow(&calls);
    Control control(&calls);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/zirarududoz/trans"), &trans, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(QStringLiteral("/zirarududoz/iat"), &iat, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(QStringLiteral("/zirarududoz/tts"), &tts, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(QStringLiteral("/zirarududoz/voicewakeuper"), &wakeup, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(QStringLiteral("/zirarududoz/tesselmain"), &mainWindow, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("com.sarnova.zirarududoz"))) {
        std::fprintf(stderr, "assistant-peer: cannot register: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "main.moc"
