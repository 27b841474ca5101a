#pragma once

#include <QObject>
#include <QString>

#include "reply.h"

// Result of IService::service and of intent handling: 0 success, negative failure.
typedef int IRet;

enum ServicePriority {
    SERVICE_PRIORITY_LOW = 0,     // translation and weather services
    SERVICE_PRIORITY_SYSTEM = 10, // the framework's intent-driven service
};

// One service object per request, created by a plugin for one service name.
class IService : public QObject
{
    Q_OBJECT
public:
    explicit IService(QObject *parent = nullptr) : QObject(parent) {}

    virtual QString serviceName() = 0;
    virtual int servicePriority() = 0;
    virtual bool canHandle(const QString &serviceName) = 0;
    virtual IRet service(const QString &data) = 0;
    virtual Reply &getServiceReply() = 0;

signals:
    void signalSendShowMessage(Reply reply);
};
