/*
 * Turns settings changes into D-Bus method calls and checks the answers of queries before their
 * values are used. Queries wait in guiBlockingCall, and readBool and readString then accept a
 * reply only if it has the expected type. Setters go through send, which hands the message to the
 * bus and returns, so the 0 they return does not say that the assistant took the value. Nothing is
 * cached here: a caller that needs the current value has to ask for it again.
 */
#include "assistantstateproxy.h"

#include "guiblockingcall.h"
#include "networkstate.h"

#include "controlanswers.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QtDebug>

// Plain pointers to literals are set before any constructor runs, so statics in other files can
// already use them. Each path belongs with the interface that follows it.
const char *const AssistantStateProxy::kService = "com.sarnova.zirarududoz";
const char *const AssistantStateProxy::kIatPath = "/zirarududoz/iat";
const char *const AssistantStateProxy::kIatInterface = "com.sarnova.zirarududoz.iat";
const char *const AssistantStateProxy::kTtsPath = "/zirarududoz/tts";
const char *const AssistantStateProxy::kTtsInterface = "com.sarnova.zirarududoz.tts";
const char *const AssistantStateProxy::kTransPath = "/zirarududoz/trans";
const char *const AssistantStateProxy::kTransInterface = "com.sarnova.zirarududoz.trans";

namespace {
const QString kWakeupPath = QStringLiteral("/zirarududoz/voicewakeuper");
const QString kWakeupInterface = QStringLiteral("com.sarnova.zirarududoz.voicewakeuper");

// Hands back whatever came, an error message included, so callers have to look at the type and
// signature before they take an argument.
QDBusMessage read(const QString &path, const QString &interface, const QString &method)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(AssistantStateProxy::kService), path,
                                                             interface, method);
    return guiBlockingCall(call);
}
} // namespace

QString AssistantStateProxy::defaultSpeaker()
{
    return QStringLiteral(TZ_DEFAULT_SPEAKER);
}

QString AssistantStateProxy::maleSpeaker()
{
    return QStringLiteral(TZ_MALE_SPEAKER);
}

QString AssistantStateProxy::childSpeaker()
{
    return QStringLiteral(TZ_CHILD_SPEAKER);
}

// Strips the prefix only at the start and only once; a name without it comes back unchanged. If
// the prefix were "x_", both "x_anna" and "anna" would give "anna".
QString AssistantStateProxy::bareSpeaker(const QString &speaker)
{
    const QString prefix = QStringLiteral(TZ_SPEAKER_PREFIX);
    return speaker.startsWith(prefix) ? speaker.mid(prefix.size()) : speaker;
}

// Writes *value only on success, so a default the caller put there survives a false return.
bool AssistantStateProxy::readBool(const QString &path, const QString &interface, const QString &method, bool *value)
{
    const QDBusMessage reply = read(path, interface, method);
    // The exact signature matters because QVariant converts freely: without this test a string
    // such as "no" would read as true.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("b"))
        return false;
    *value = reply.arguments().value(0).toBool();
    return true;
}

bool AssistantStateProxy::readString(const QString &path, const QString &interface, const QString &method,
                                     QString *value)
{
    const QDBusMessage reply = read(path, interface, method);
    // The type test cannot be dropped in favour of the signature: an error message usually carries
    // its text as a string argument, which would then pass for the value.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("s"))
        return false;
    *value = reply.arguments().value(0).toString();
    return true;
}

void AssistantStateProxy::send(const QString &path, const QString &interface, const QString &method,
                               const QVariantList &arguments, bool logError)
{
    // A plain message: an interface object would first introspect the peer,
    // a blocking call that a silent assistant holds for the bus default.
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kService), path, interface, method);
    message.setArguments(arguments);
    // The message is on its way once this returns. Letting the pending call go out of scope does
    // not cancel it, it only discards the answer.
    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message);
    if (!logError)
        return;
    // Nothing waits for the answer; an error answer is logged when it comes.
    auto *watcher = new QDBusPendingCallWatcher(call);
    // The watcher has no parent, so this handler is what frees it. A timeout or a lost connection
    // also ends in finished, as an error, and the handler needs the calling thread's event loop to
    // run.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [](QDBusPendingCallWatcher *finished) {
        if (finished->isError())
            qCritical().noquote() << QStringLiteral("Error Message: ") + finished->error().message() + QLatin1Char('\n');
        // Deferred because the watcher is still emitting the signal that led here.
        finished->deleteLater();
    });
}

QString AssistantStateProxy::getShortCut(QString id, int type)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.tessel.daemon.Keybinding"),
                                                       QStringLiteral("/com/tessel/daemon/Keybinding"),
                                                       QStringLiteral("com.tessel.daemon.Keybinding"),
                                                       QStringLiteral("GetShortcut"));
    call << id << qint32(type);
    const QDBusReply<QString> reply = guiBlockingCall(call);
    bool missingAccels = false;
    // A failed call is passed on as empty text, which parses to an object without "Accels". It
    // therefore gives an empty shortcut and the same log line as an answer that lacks the key.
    const QString shortcut = ControlAnswers::shortcutText(reply.isValid() ? reply.value() : QString(), &missingAccels);
    if (missingAccels)
        qCritical("Key Accels not found in JSON.");
    return shortcut;
}

// A failed read is treated as an empty name and handled like an unknown voice, so a result of 2
// does not prove that the child voice is set.
int AssistantStateProxy::getVoiceTTSSpeaker()
{
    QString speaker;
    if (!readString(QLatin1String(kTtsPath), QLatin1String(kTtsInterface), QStringLiteral("getSpeaker"), &speaker))
        speaker.clear();
    qDebug() << "getVoiceTTSSpeaker" << speaker;
    if (speaker == defaultSpeaker() || speaker == bareSpeaker(defaultSpeaker()))
        return 0;
    if (speaker == maleSpeaker())
        return 1;
    return 2;
}

qint32 AssistantStateProxy::setVoiceIatState(bool enable)
{
    QElapsedTimer elapsed;
    elapsed.start();
    send(QLatin1String(kIatPath), QLatin1String(kIatInterface), QStringLiteral("setIatEnable"), {enable}, true);
    // Measures only the time to hand over the message, not the assistant's answer. Dividing by
    // 1000.0 keeps the fraction: 3 ms is logged as 0.003.
    qDebug() << "setVoiceIatState" << elapsed.elapsed() / 1000.0 << "s";
    return 0;
}

qint32 AssistantStateProxy::setVoiceTTSState(bool enable)
{
    send(QLatin1String(kTtsPath), QLatin1String(kTtsInterface), QStringLiteral("setTTSEnable"), {enable}, true);
    return 0;
}

qint32 AssistantStateProxy::setVoiceTTSWindowState(bool enable)
{
    send(QLatin1String(kTtsPath), QLatin1String(kTtsInterface), QStringLiteral("setEnableWindow"), {enable}, true);
    return 0;
}

qint32 AssistantStateProxy::setVoiceTTSSpeaker(int index)
{
    // An index outside 0 to 2, such as -1, selects the default voice. The three valid indexes
    // match the numbers getVoiceTTSSpeaker returns.
    const QString speaker = index == 1 ? maleSpeaker() : index == 2 ? childSpeaker() : defaultSpeaker();
    send(QLatin1String(kTtsPath), QLatin1String(kTtsInterface), QStringLiteral("setSpeaker"), {speaker}, true);
    return 0;
}

qint32 AssistantStateProxy::setAssistantTransState(bool enable)
{
    send(QLatin1String(kTransPath), QLatin1String(kTransInterface), QStringLiteral("setTransEnable"), {enable}, true);
    return 0;
}

qint32 AssistantStateProxy::setAssistantTransLang(QString language)
{
    send(QLatin1String(kTransPath), QLatin1String(kTransInterface), QStringLiteral("setTransLanguage"), {language}, true);
    return 0;
}

qint32 AssistantStateProxy::setOneShotMode(int state)
{
    // The state picks the method and is not sent as an argument. With Qt check states, both 1
    // (partly checked) and 2 (checked) enable the mode. An error answer is not logged here.
    send(kWakeupPath, kWakeupInterface, state != 0 ? QStringLiteral("enableOneshot") : QStringLiteral("disableOneshot"),
         {}, false);
    return 0;
}

qint32 AssistantStateProxy::setAssistantSpeaker(int index)
{
    // The index is read differently from setVoiceTTSSpeaker: everything but 0 means the male
    // voice, so 2 does not reach the child voice. The male name goes out without its prefix, the
    // default name in full.
    const QString speaker = index == 0 ? defaultSpeaker() : bareSpeaker(maleSpeaker());
    send(QStringLiteral("/zirarududoz/tesselmain"), QStringLiteral("com.sarnova.zirarududoz.mainWindow"),
         QStringLiteral("setNAXOSpeaker"), {speaker}, true);
    return 0;
}

// A failed query also gives false, so only the log tells it apart from being offline.
bool AssistantStateProxy::checkNetworkState()
{
    quint32 state = 0;
    if (!networkManagerState(&state)) {
        qCritical("dbus call network manager state failed");
        return false;
    }
    // Tested for equality, so a lesser connected state such as 60, site-only connectivity, counts
    // as not connected.
    return state == kNetworkConnectedGlobal;
}
