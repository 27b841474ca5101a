// The desktop's contacts application on the private session bus:
// "com.tessel.tesselid.Contact" with invoke(action, parameter) at "/" (interface
// "com.tessel.ExportedInterface"). The answer comes later as the signal
// actionReturn(action, returnInfo) at "/com/tessel/tesselid/Contact/Ret"
// (interface "com.tessel.tesselid.Contact").
//
// Arguments (for "Is Conference Host" while it has no script):
//   --answer TEXT   return information (default {"ret":"True"})
//   --delay MS      delay of the answer signal (default 0)
//   --mode MODE     answer (default) | silent (no signal) | error (D-Bus error reply)
//                   | other-action (the signal names another action)
//                   | no-reply (invoke is never answered, nor signalled)
// An action without a script other than that one, or with a non-empty
// parameter, gets an error reply.
//
// Control object "/control" (interface "com.tessel.test.ContactControl"):
//   Calls()                every invoke received, as "action|parameter"
//   ClearCalls()
//   Script(action, json)   how the action is answered from now on, a JSON object:
//     "answer"      the answer text (default empty)
//     "delay"       ms from the invoke reply to the answer (default 0)
//     "replyDelay"  ms the invoke reply is held back (default 0)
//     "before"      true: the answer goes out before the invoke reply
//     "as"          the action the answer names (default the action itself)
//     "first"       {"as", "answer"}: an answer sent just before it
//     "mode"        "answer" (default) | "silent" (no answer) | "error" (error reply)
//   Returns false for a script that is no JSON object or has an unknown mode.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

namespace {
const QString kConferenceHost = QStringLiteral("Is Conference Host");

void sendAnswer(const QString &action, const QString &answer)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/tessel/tesselid/Contact/Ret"),
                                                     QStringLiteral("com.tessel.tesselid.Contact"),
                                                     QStringLiteral("actionReturn"));
    signal << action << answer;
    QDBusConnection::sessionBus().send(signal);
}
} // namespace

class Contact : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.ExportedInterface")
public:
    Contact(const QString &answer, int delayMs, const QString &mode)
        : m_answer(answer), m_delayMs(delayMs), m_mode(mode) {}
    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    bool script(const QString &action, const QString &json)
    {
        const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
        const QString mode = document.object().value(QStringLiteral("mode")).toString(QStringLiteral("answer"));
        if (!document.isObject() || !QStringList{"answer", "silent", "error"}.contains(mode))
            return false;
        m_scripts.insert(action, document.object());
        return true;
    }

public slots:
    void invoke(const QString &action, const QString &parameter)
    {
        m_calls << action + QLatin1Char('|') + parameter;
        if (m_scripts.contains(action)) {
            answerScripted(action, m_scripts.value(action));
            return;
        }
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
        QTimer::singleShot(m_delayMs, this, [this, answered] { sendAnswer(answered, m_answer); });
    }

private:
    void answerScripted(const QString &action, const QJsonObject &script)
    {
        const QString mode = script.value(QStringLiteral("mode")).toString(QStringLiteral("answer"));
        if (mode == QLatin1String("error")) {
            sendErrorReply(QStringLiteral("com.tessel.tesselid.Error.Failed"), QStringLiteral("contact service failed"));
            return;
        }
        setDelayedReply(true);
        const QDBusMessage reply = message().createReply();
        const auto answer = [script, action, mode] {
            if (mode == QLatin1String("silent"))
                return;
            const QJsonObject first = script.value(QStringLiteral("first")).toObject();
            if (!first.isEmpty())
                sendAnswer(first.value(QStringLiteral("as")).toString(), first.value(QStringLiteral("answer")).toString());
            sendAnswer(script.value(QStringLiteral("as")).toString(action), script.value(QStringLiteral("answer")).toString());
        };
        const int replyDelay = script.value(QStringLiteral("replyDelay")).toInt();
        const int delay = script.value(QStringLiteral("delay")).toInt();
        if (script.value(QStringLiteral("before")).toBool()) {
            answer();
            QTimer::singleShot(replyDelay, this, [reply] { QDBusConnection::sessionBus().send(reply); });
            return;
        }
        QTimer::singleShot(replyDelay, this, [this, reply, answer, delay] {
            QDBusConnection::sessionBus().send(reply);
            QTimer::singleShot(delay, this, answer);
        });
    }

    QString m_answer;
    int m_delayMs;
    QString m_mode;
    QStringList m_calls;
    QHash<QString, QJsonObject> m_scripts;
};

class Control : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tessel.test.ContactControl")
public:
    explicit Control(Contact *contact) : m_contact(contact) {}

public slots:
    QStringList Calls() { return m_contact->calls(); }
    void ClearCalls() { m_contact->clearCalls(); }
    bool Script(const QString &action, const QString &json) { return m_contact->script(action, json); }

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
