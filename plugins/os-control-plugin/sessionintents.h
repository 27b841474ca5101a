#pragma once

#include <QObject>

#include "ibusinessintent.h"

// "SHUTDOWN_FRONT": shows the desktop's shutdown screen, on which the user
// chooses by hand; the assistant never shuts down itself.
class ShutdownFrontIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit ShutdownFrontIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    virtual int switchToShutdownFront(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;
};

// "SCREENLOCK": locks the screen.
class ScreenLockIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit ScreenLockIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    virtual int showScreenLock();
    int handleReply(int code, const CloudIntent &intent) override;
};

// "STARTER_SET": shows the application launcher.
class StarterSetIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit StarterSetIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    virtual int showStarter();
    int handleReply(int code, const CloudIntent &intent) override;
};

// "DISPLAYDESKTOP": shows the desktop.
class ShowDesktopIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit ShowDesktopIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    virtual int showDesktop();
    int handleReply(int code, const CloudIntent &intent) override;
};
