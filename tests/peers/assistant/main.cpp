// The assistant application as the plugins meet it on the session bus: owns
// "com.sarnova.zirarududoz" and serves the application's own translation
// object at "/zirarududoz/trans" (its settings store under the session's
// HOME). A recorder in front of it logs each call; "/control"
// (local.assistant.Control) answers Calls() as "member arg" lines.
// With --trans-error, getTransLanguage answers with a D-Bus error.
#include "transdbusserviceproxy.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>
#include <cstdio>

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
    void record(const char *member, const QString &argument = QString())
    {
        *m_calls << (argument.isNull() ? QString::fromLatin1(member) : QString::fromLatin1(member) + ' ' + argument);
    }

    QStringList *m_calls;
    bool m_failGet;
    TransdbusServiceProxy m_trans;
};

class Control : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.assistant.Control")
public:
    explicit Control(QStringList *calls) : m_calls(calls) {}

public slots:
    QStringList Calls() const { return *m_calls; }

private:
    QStringList *m_calls;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList calls;
    TransRecorder trans(&calls, app.arguments().contains(QStringLiteral("--trans-error")));
    Control control(&calls);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/zirarududoz/trans"), &trans, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("com.sarnova.zirarududoz"))) {
        std::fprintf(stderr, "assistant-peer: cannot register: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "main.moc"
