/*
 * Builds the application-selection card in the generator's thread while the emitting thread waits,
 * then forwards the card's later replies.
 */
#include "messagedispatcher.h"

#include "appselectionpluginwidget.h"

MessageDispatcher *MessageDispatcher::instance()
{
    static MessageDispatcher dispatcher;
    return &dispatcher;
}

widgetGenerater::widgetGenerater(QWidget *parent) : QWidget(parent)
{
    // A blocking queued connection deadlocks when the emitter runs in the receiver's own thread.
    connect(MessageDispatcher::instance(), &MessageDispatcher::actionSignal, this, &widgetGenerater::onActionSignal,
            Qt::BlockingQueuedConnection);
}

void widgetGenerater::onActionSignal(int, Reply *reply)
{
    auto *card = new AppSelectionPluginWidget(nullptr);
    m_widget = card;
    connect(card, &AppSelectionPluginWidget::updateWidgetMsgReply, this, &widgetGenerater::updateWidgetMsgReply);
    reply->widget = card;
    reply->type = REPLY_CARD;
}
