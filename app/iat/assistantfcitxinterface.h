#pragma once

#include <QDBusAbstractInterface>
#include <QDBusPendingReply>
#include <QString>

// Proxy of the input method's assistant object ("org.fcitx.Fcitx.zirarududoz"):
// commits a string into the focused client as if typed.
class AssistantFcitxInterface : public QDBusAbstractInterface
{
    Q_OBJECT
public:
    static inline const char *staticInterfaceName() { return "org.fcitx.Fcitx.zirarududoz"; }

    AssistantFcitxInterface(const QString &service, const QString &path, const QDBusConnection &connection,
                            QObject *parent = nullptr);
    ~AssistantFcitxInterface() override;

public slots:
    QDBusPendingReply<bool> DeleteChar();
    QDBusPendingReply<bool> CommitString(const QString &txt);
};
