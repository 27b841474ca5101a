#pragma once

#include <QVector>
#include <QWidget>

#include "contactrecords.h"

class QPushButton;
class VComboBox;

// A grid form that changes a conference's start (month, day, hour),
// duration and participant limit and sends the update on confirm.
class ContactDetailWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ContactDetailWidget(QWidget *parent = nullptr);

    void init() {}
    void gridLayout(QVector<ContactDetailMsg> conferences);
    QWidget *createMeetingTimeWidget(ContactDetailMsg conference);
    QWidget *createMeetingTimeLengthWidget(ContactDetailMsg conference);
    QWidget *createMeegtingPersonNumWidget(ContactDetailMsg conference);

public slots:
    void slotsClickConfirm();
    void slotsClickCancel();

private:
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    VComboBox *m_monthBox = nullptr;
    VComboBox *m_dayBox = nullptr;
    VComboBox *m_hourBox = nullptr;
    VComboBox *m_durationBox = nullptr;
    VComboBox *m_limitBox = nullptr;
    ContactDetailMsg m_conference;
};
