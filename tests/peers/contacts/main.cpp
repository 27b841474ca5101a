// The desktop's contacts application on the private session bus:
// "com.tessel.tesselid.Contact" with invoke(action, parameter) at "/" (interface
// "com.tessel.ExportedInterface"). The answer comes later as the signal
// actionReturn(action, returnInfo) at "/com/tessel/tesselid/Contact/Ret"
// (interface "com.tessel.tesselid.Contact").
//
// Arguments:
//   --answer TEXT   return information for "Is Conference Host" (default {"ret":"True"})
//   --delay MS      delay of the answer signal (default 0)
//   --mode MODE     answer (default) | silent (no signal) | error (D-Bus error reply)
//                   | other-action (the signal names another action)
//                   | no-reply (invoke is never answered, nor signalled)
// Actions other than "Is Conference Host", or a non-empty parameter, get an
// error reply. Calls() on "/control" (interface "com.tessel.test.ContactControl")
// lists every invoke received as "action|parameter".
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDebug>
#include <QObject>
#include <QTimer>

namespace {
const QString kConferenceHost = QStringLiteral("Is Conference Host");
}

class Contact : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.ExportedInterface")
public:
    Contact(const QString &answer, int delayMs, const QString &mode)
        : m_answer(answer), m_delayMs(delayMs), m_mode(mode) {}
    QStringList calls() const { return m_calls; }

public slots:
    void invoke(const QString &action, const QString &parameter)
    {
        m_calls << action + QLatin1Char('|') + parameter;
        if (m_mode == QLatin1String("no-reply")) {
            setDelayedReply(true);
            return;
        }
        if (m_mode == QLatin1String("error")) {
            sendErrorReply(QStringLiteral("com.tessel.tesselid.Error.Failed"), QStringLiteral("contact service failed"));
            return;
        }
        if (action != kConferenceHost || !parameter.isEmpty()) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("unknown action or parameter: ") + action);
            return;
        }
        if (m_mode == QLatin1String("silent"))
            return;
        const QString answered = m_mode == QLatin1String("other-action") ? QStringLiteral("Query Conference") : action;
        QTimer::singleShot(m_delayMs, this, [this, answered] {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/tessel/tesselid/Contact/Ret"),
                                                             QStringLiteral("com.tessel.tesselid.Contact"),
                                                             QStringLiteral("actionReturn"));
            signal << answered << m_answer;
            QDBusConnection::sessionBus().send(signal);
        });
    }

private:
    QString m_answer;
    int m_delayMs;
    QString m_mode;
    QStringList m_calls;
};

class Control : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.test.ContactControl")
public:
    explicit Control(Contact *contact) : m_contact(contact) {}

public slots:
    QStringList Calls() { return m_contact->calls(); }

private:
    Contact *m_contact;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("answer"), QStringLiteral("return information"), QStringLiteral("text"),
                      QStringLiteral("{\"ret\":\"True\"}")});
    parser.addOption({QStringLiteral("delay"), QStringLiteral("answer delay in ms"), QStringLiteral("ms"),
                      QStringLiteral("0")});
    parser.addOption({QStringLiteral("mode"), QStringLiteral("answer|silent|error|other-action|no-reply"),
                      QStringLiteral("mode"), QStringLiteral("answer")});
    parser.process(app);
    const QString mode = parser.value(QStringLiteral("mode"));
    if (!QStringList{"answer", "silent", "error", "other-action", "no-reply"}.contains(mode)) {
        qCritical() << "contacts-peer: unknown mode" << mode;
        return 2;
    }

    Contact contact(parser.value(QStringLiteral("answer")), parser.value(QStringLiteral("delay")).toInt(), mode);
    Control control(&contact);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/"), &contact, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("com.tessel.tesselid.Contact"))) {
        qCritical() << "contacts-peer: cannot register:" << bus.lastError().message();
        return 1;
    }
    return app.exec();
}

#include "main.moc"
