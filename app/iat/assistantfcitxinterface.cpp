/*
 * Sends calls to the input method without waiting for it: each method returns a pending reply at
 * once.
 */
#include "assistantfcitxinterface.h"

AssistantFcitxInterface::AssistantFcitxInterface(const QString &service, const QString &path,
                                                 const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
}

AssistantFcitxInterface::~AssistantFcitxInterface() = default;

QDBusPendingReply<bool> AssistantFcitxInterface::DeleteChar()
{
    return asyncCallWithArgumentList(QStringLiteral("DeleteChar"), QList<QVariant>());
}

// The returned object says nothing yet about success. A caller that cares has to let the reply
// finish and check it for an error before using the bool.
QDBusPendingReply<bool> AssistantFcitxInterface::CommitString(const QString &txt)
{
    return asyncCallWithArgumentList(QStringLiteral("CommitString"), QList<QVariant>() << QVariant::fromValue(txt));
}
