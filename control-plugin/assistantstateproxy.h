#pragma once

#include <QString>
#include <QVariant>

// The settings module's calls to the running assistant, the keybinding daemon
// and the network manager. Reads wait for their answer (keeping the event
// loop running), writes never do; the module stores nothing itself.
class AssistantStateProxy
{
public:
    AssistantStateProxy() = delete;

    // Display text of the first accelerator of a desktop shortcut, such as
    // "Ctrl+Alt+T"; empty when there is none.
    static QString getShortCut(QString id, int type);
    // 0 the default voice (or its bare form), 1 the male voice, 2 anything else.
    static int getVoiceTTSSpeaker();

    static qint32 setVoiceIatState(bool enable);
    static qint32 setVoiceTTSState(bool enable);
    static qint32 setVoiceTTSWindowState(bool enable);
    static qint32 setVoiceTTSSpeaker(int index);
    static qint32 setAssistantTransState(bool enable);
    static qint32 setAssistantTransLang(QString language);
    static qint32 setOneShotMode(int state);
    static qint32 setAssistantSpeaker(int index);
    // True exactly when the network manager reports global connectivity (70).
    static bool checkNetworkState();

    // Voice identifiers of the synthesis service.
    static QString defaultSpeaker();
    static QString maleSpeaker();
    static QString childSpeaker();
    // An identifier without the voices' common prefix.
    static QString bareSpeaker(const QString &speaker);

    // A read of the assistant (service "com.sarnova.zirarududoz"): false when
    // the answer is an error or not of the type asked for.
    static bool readBool(const QString &path, const QString &interface, const QString &method, bool *value);
    static bool readString(const QString &path, const QString &interface, const QString &method, QString *value);
    // A write that does not wait; logError writes the "Error Message: " line
    // when the answer, later, is an error.
    static void send(const QString &path, const QString &interface, const QString &method,
                     const QVariantList &arguments, bool logError);

    static const char *const kService;
    static const char *const kIatPath;
    static const char *const kIatInterface;
    static const char *const kTtsPath;
    static const char *const kTtsInterface;
    static const char *const kTransPath;
    static const char *const kTransInterface;
};
