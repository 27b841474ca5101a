/*
 * Asks the voice note application to create a memo through its generic "invoke" method, and
 * reports success only when the reply carries a true value.
 */
#include "tesselvoicenote.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDebug>

#include "abilitycode.h"

TesselVoiceNote::TesselVoiceNote(QObject *parent) : QObject(parent) {}

TesselVoiceNote::~TesselVoiceNote() = default;

int TesselVoiceNote::createMemo()
{
    QDBusInterface note(QStringLiteral("com.tessel.VoiceNote"), QStringLiteral("/"),
                        QStringLiteral("com.tessel.ExportedInterface"), QDBusConnection::sessionBus());
    const QDBusMessage reply = note.call(QStringLiteral("invoke"), QStringLiteral("CREATEVOICEMEMO"), QString());
    // Catches bus failures; a refusal by the application arrives as an ordinary reply and is
    // judged below.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCritical() << "Invoke create voice memo failed: " << reply.errorMessage();
        return ERR_VOICE_MEMO_FAILED;
    }
    // Only a variant can say yes: a plain boolean does not.
    const QVariant first = reply.arguments().value(0);
    // For a reply without arguments, value(0) gives an invalid QVariant; its type does not match,
    // so the memo counts as not created.
    const bool created = first.userType() == qMetaTypeId<QDBusVariant>() && first.value<QDBusVariant>().variant().toBool();
    if (!created) {
        qCritical() << "Create voice memo failed";
        return ERR_VOICE_MEMO_FAILED;
    }
    return RET_OK;
}
