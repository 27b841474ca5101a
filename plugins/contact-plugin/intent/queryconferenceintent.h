#pragma once

#include <QObject>
#include <QVector>

#include "contactrecords.h"
#include "ibusinessintent.h"
#include "intentanswer.h"

// QUERY_CONFERENCE: lists the user's conferences of the spoken day (today
// when none), from the spoken moment when there is one, as a card.
class QueryConferenceIntent : public QObject, public IReplyableIntent
{
    Q_OBJECT
    Q_INTERFACES(IReplyableIntent)
public:
    explicit QueryConferenceIntent(QObject *parent = nullptr);

    int action(const CloudIntent &intent) override;
    virtual int handleQueryConference(const CloudIntent &intent);
    int handleReply(int code, const CloudIntent &intent) override;

private:
    QVector<ContactDetailMsg> m_conferences;
};
