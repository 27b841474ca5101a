/*
 * Asks a session-bus proxy for two values while the single instance is constructed, so the getters
 * later answer from memory.
 */
#include "infogather.h"

#include "__tesselid_interface.h"

#include <QDBusConnection>
#include <QVariantMap>

InfoGather *InfoGather::getInstance()
{
    static InfoGather instance;
    return &instance;
}

InfoGather::InfoGather()
    : m_account(new __tesselid(QStringLiteral("com.tessel.sync.Daemon"), QStringLiteral("/com/tessel/tesselid"),
                               QDBusConnection::sessionBus(), this))
{
    m_hardwareId = m_account->hardwareID();
    bool ok = false;
    const int userId = m_account->userInfo().value(QStringLiteral("UserID")).toInt(&ok);
    // A UserID that is missing or not a number leaves ok false and counts as 0.
    m_userId = ok ? userId : 0;
}
