#pragma once

#include <QObject>

#include "ibusinessintent.h"

// The assistant cannot tell where the user is: a request naming the current
// position ("CURRENT_ORI_LOC") is refused and never reaches the map.
enum MapIntentCode : int { ERR_CURRENT_LOCATION = -11402 };

// "LOCATE": marks the place endLoc.ori_loc.
class MarkLocationIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit MarkLocationIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    virtual int handleMap(const CloudIntent &intent);
    virtual int mapLocate(const QString &location);
    int handleReply(int code, const CloudIntent &intent) override;
};

// "QUERY": a route from startLoc.ori_loc to endLoc.ori_loc.
class NavigationIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit NavigationIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    virtual int handleMap(const CloudIntent &intent);
    virtual int mapNavigation(const QString &from, const QString &to);
    int handleReply(int code, const CloudIntent &intent) override;
};
