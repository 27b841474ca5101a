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

public slots:
    void slotNoticeAction(const ActionType &type, const QVariant &qVarData, Reply *reply);

signals:
    void signaleSendShowMessage(Reply reply);

private:
    ConferenceCardInterface *cardInterface;
    ConferenceMsgStaticWidget *card = nullptr; // the latest; the chat owns it
    ContactCreatedConferenceDetail createdDetail;
};
