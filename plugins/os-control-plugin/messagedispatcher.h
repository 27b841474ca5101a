#pragma once

#include <QObject>
#include <QWidget>

#include "reply.h"

// Carries a worker thread's request for a card to the GUI thread: the open
// intent emits actionSignal with its own Reply, and the generator, connected
// blocking and queued, fills in the card while the worker waits.
class MessageDispatcher : public QObject
{
    Q_OBJECT
public:
    // Out of line: an inline accessor's static would be shared by every
    // module in the process.
    static MessageDispatcher *instance();

signals:
    void actionSignal(int code, Reply *reply);
};

// Lives in the GUI thread (the plugin makes it there) and builds the cards;
// relays their later replies.
class widgetGenerater : public QWidget
{
    Q_OBJECT
public:
    explicit widgetGenerater(QWidget *parent = nullptr);

signals:
    void updateWidgetMsgReply(Reply reply);

public slots:
    void onActionSignal(int code, Reply *reply);

private:
    QWidget *m_widget = nullptr; // the card built last; the chat owns it
};
