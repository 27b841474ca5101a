#pragma once

#include <QObject>

#include "ibusinessintent.h"

// "SWITCH_WORKSPACE": shows the workspace numbered in spaceNumber, or the one
// prespace workspaces back or nextspace forward from the current one (the
// first present slot wins). Workspaces count from 1; there is no wrap-around.
// Spoken numbers are taken wide: a target outside the window manager's int is
// refused here as too high or too low, without a call.
class SwitchWorkSpaceIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit SwitchWorkSpaceIntent(QObject *parent = nullptr);

    int action(const CloudIntent &intent) override;
    virtual void saveForReply(int number);
    virtual int switchToWorkSpace(qint64 number);
    virtual int switchNextWorkspace(qint64 step);
    virtual int switchPrevWorkspace(qint64 step);
    int handleReply(int code, const CloudIntent &intent) override;

    // A slot's number: decimal, anything else 0; beyond any workspace count
    // it is kept within +-2^40 so that adding the current number is exact.
    static qint64 spokenNumber(const QString &value);

private:
    int switchRelative(qint64 step);

    int targetWorkspace = 0;
};
