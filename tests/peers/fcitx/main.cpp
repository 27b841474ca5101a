// The input method's assistant object on the private session bus:
// "org.fcitx.Fcitx" at "/zirarududoz", interface "org.fcitx.Fcitx.zirarududoz"
// with CommitString(s) -> b and DeleteChar() -> b. It records every call.
// Arguments: [--error] (every call answers a D-Bus error), [--no-object]
// (owns the name but has no object at "/zirarududoz"), [--refuse] (answers
// false). The test reads the calls through Calls() on "/control" (interface
// "local.fcitx.Control"), each "CommitString(HEX)" with the text's UTF-8 in
// hex, or "DeleteChar()".
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDebug>
#include <QObject>
#include <QStringList>

class CallLog
{
public:
    QStringList list;
};

class Assistant : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.fcitx.Fcitx.zirarududoz")
public:
    Assistant(CallLog *calls, bool error, bool refuse) : m_calls(calls), m_error(error), m_refuse(refuse) {}

public slots:
    bool CommitString(const QString &text)
    {
        m_calls->list << QStringLiteral("CommitString(%1)").arg(QString::fromLatin1(text.toUtf8().toHex()));
        return answer();
    }
    bool DeleteChar()
    {
        m_calls->list << QStringLiteral("DeleteChar()");
        return answer();
    }

private:
    bool answer()
    {
        if (m_error)
            sendErrorReply(QStringLiteral("org.fcitx.Fcitx.Error.NoFocus"), QStringLiteral("no focused input context"));
        return !m_refuse;
    }
    CallLog *m_calls;
    bool m_error;
    bool m_refuse;
};

class Control : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.fcitx.Control")
public:
    explicit Control(CallLog *calls) : m_calls(calls) {}
public slots:
    QStringList Calls() { return m_calls->list; }

private:
    class CallLog *m_calls;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    CallLog calls;
    Assistant assistant(&calls, args.contains(QStringLiteral("--error")), args.contains(QStringLiteral("--refuse")));
    Control control(&calls);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool object = args.contains(QStringLiteral("--no-object"))
                        || bus.registerObject(QStringLiteral("/zirarududoz"), &assistant, QDBusConnection::ExportAllSlots);
    if (!object || !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.fcitx.Fcitx"))) {
        qCritical() << "fcitx-peer: cannot register:" << bus.lastError().message();
        return 1;
    }
    return app.exec();
}

#include "main.moc"
