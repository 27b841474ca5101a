#pragma once

#include <QObject>
#include <QString>

class __tesselid;

// The device's hardware id and the account's user id, as the desktop's
// synchronisation daemon reports them; read once, on the thread that first
// asks for the instance. Empty and 0 when the daemon is absent or fails.
class InfoGather : public QObject
{
    Q_OBJECT
public:
    static InfoGather *getInstance();

    QString hardwareId() const { return m_hardwareId; }
    int userId() const { return m_userId; }
    // The first 64 characters of the hardware id, as the requests send it.
    QString deviceId() const { return m_hardwareId.left(64); }

private:
    InfoGather();

    QString m_hardwareId;
    int m_userId = 0;
    __tesselid *m_account = nullptr;
};
