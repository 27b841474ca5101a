#pragma once

#include <QObject>

#include "ibusinessintent.h"

// "WALLPAPER_SET": opens the wallpaper chooser ("set") or switches the
// wallpaper ("next", "previous", "switch"), as the slot operation says.
class WallPaperSetIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit WallPaperSetIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    virtual int handleWallPaper(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;
};

// "SCREENSAVER_SET": opens the screensaver chooser.
class ScreenSaverSetIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
public:
    explicit ScreenSaverSetIntent(QObject *parent = nullptr);
    int action(const CloudIntent &intent) override;
    virtual int handleScreenSaver(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;
};
