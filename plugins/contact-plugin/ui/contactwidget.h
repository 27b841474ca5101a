#pragma once

#include <QVector>

#include "conferencecardinterface.h"
#include "contactrecords.h"
#include "customizeitem.h"

class QVBoxLayout;

// A container with a heading row and either the detail editor or a
// conference card.
class ContactWidget : public CustomizeItem
{
    Q_OBJECT
public:
    explicit ContactWidget(SignalActionType kind, QWidget *parent = nullptr);

    void init(SignalActionType kind, QVector<ContactDetailMsg> conferences);
    void initStatic(SignalActionType kind, QVector<ContactDetailMsg> conferences);

private:
    void heading(int height);

    QVBoxLayout *m_layout;
    SignalActionType m_kind;
};

// A scrolling list of conference cards below a 70-pixel head.
class ConferenceListWidget : public CustomizeItem
{
public:
    explicit ConferenceListWidget(QWidget *parent = nullptr);

    void multipleInit(SignalActionType kind);
};
