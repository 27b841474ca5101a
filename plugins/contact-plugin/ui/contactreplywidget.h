#pragma once

#include <QObject>
#include <QVariant>

#include "conferencecardinterface.h"
#include "contactrecords.h"
#include "reply.h"

class ConferenceMsgStaticWidget;

// Builds the card of each conference notice of the bridge into the intent's
// reply, and passes on the cards' later messages.
class ContactReplyWidget : public QObject
{
    Q_OBJECT
public:
    explicit ContactReplyWidget(QObject *parent = nullptr);

    // The card of the latest notice; the chat owns it.
    ConferenceMsgStaticWidget *lastCard() const { return card; }

public slots:
    void slotNoticeAction(const ActionType &type, const QVariant &qVarData, Reply *reply);

signals:
    void signaleSendShowMessage(Reply reply);

private:
    ConferenceCardInterface *cardInterface;
    ConferenceMsgStaticWidget *card = nullptr;
    ContactCreatedConferenceDetail createdDetail;
};
