#pragma once

#include <QAtomicInt>
#include <QJsonObject>

#include "iservice.h"

// A plain service of the test plugins. The request's data may hold an object
// "echo" with "code" (int), "text" (string) and "delayMs" (int) steering the
// answer. The spoken text carries where the service ran: "gui" or "worker".
class TestService : public IService
{
public:
    explicit TestService(const QString &name);
    ~TestService() override;

    QString serviceName() override { return m_name; }
    int servicePriority() override { return SERVICE_PRIORITY_SYSTEM; }
    bool canHandle(const QString &name) override { return name == m_name; }
    IRet service(const QString &data) override;
    Reply &getServiceReply() override { return m_reply; }

    // Live and destroyed services of this plugin module.
    static int liveCount();
    static int destroyedCount();

protected:
    // Fills the reply; the default answers with echo.code and echo.text.
    virtual void answer(const QJsonObject &echo);
    static QString threadMarker();

    QString m_name;
    Reply m_reply;
};
