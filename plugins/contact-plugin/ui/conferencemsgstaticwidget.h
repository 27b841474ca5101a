#pragma once

#include <QDate>
#include <QMap>
#include <QTime>
#include <QVector>
#include <QWidget>

#include "contactrecords.h"
#include "reply.h"

class QPushButton;
class QVBoxLayout;
class VCommandLinkButton;
class VSuggestButton;

// The card of a conference answer in the chat: one conference read-only, a
// list of up to three, a booked conference to modify or cancel, or contacts
// to pick from. A click on it, or Return, Enter or Space while it has the
// focus, opens the contacts application's conference list.
class ConferenceMsgStaticWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ConferenceMsgStaticWidget(QWidget *parent = nullptr);
    ~ConferenceMsgStaticWidget() override;

    // Fill operations: one per card, right after construction.
    void singleInit(QVector<ContactDetailMsg> conferences);
    void multipleInit(QVector<ContactDetailMsg> conferences);
    void createInviteConference(QVector<ContactDetailMsg> &conferences);
    void createMultiplePerson(ContactCreatedConferenceDetail detail, bool selectable);
    void inviteMultiplePerson(ContactInviteMemberDetail detail);
    void invitePersonLimit(ContactInviteMemberDetail detail);

    // Row builders: a container whose parent is the card, kept in the card
    // widgets; the caller lays it out.
    QWidget *getConferenceTitleWidget();
    QWidget *getConferenceStatusWidget(ContactDetailMsg conference, bool showStatus);
    QWidget *getConferenceNumberWidget(ContactDetailMsg conference);
    QWidget *getConferenceBeginTimeWidget(ContactDetailMsg conference, bool readOnly);
    QWidget *getConferenceTimeLengthWidget(ContactDetailMsg conference, bool readOnly);
    QWidget *getConferencePersonNumWidget(ContactDetailMsg conference, bool readOnly);
    QWidget *getConferenceparticipateNameWidget(ContactDetailMsg conference);
    QWidget *getCreateConferenceBtn();

    void setWidgetColor(QWidget *widget, int alpha);
    void openContactApp();
    void setConstConferenceMsg(ContactDetailMsg conference);
    // Whether start, duration or limit differ from the booked ones.
    bool getConferenceMsgState();

    // How many more member rows may be selected.
    int remainingSelections() const { return m_remainingSelections; }
    void setRemainingSelections(int count) { m_remainingSelections = count; }

    void slotModifyConference();
    void slotCancleConference();
    void slotMultipleSelectBtn();
    void slotInviteMultipleSelectBtn();
    void slotReserverConferencepersonLimit();

    bool eventFilter(QObject *object, QEvent *event) override;

signals:
    void signalSendShowMessgae(Reply reply);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    enum ConfirmStep { CreateStep, InviteStep, LimitStep };
    void selectionCard(const QVector<UserInfo> &candidates, bool selectable, bool cardConfirm);
    void confirmSelection(ConfirmStep step);
    void removeCardWidgets();
    void refreshModifyButton();
    void sendMessage(int code, const QString &text);
    QWidget *captionRow(const QString &caption, QWidget *value);
    QWidget *valueLabel(const QString &text);

    QVector<ContactDetailMsg> m_conferences;
    QVBoxLayout *m_layout;
    QMap<qint64, QString> m_durationTexts;
    QMap<int, QString> m_hourTexts;
    QDate m_editDate;
    QTime m_editTime;
    int m_editParticipantLimit = 0;
    qint64 m_editDuration = 0;
    qint64 m_requestStartTime = 0;
    ContactInviteMemberDetail m_inviteDetail;
    QVector<QWidget *> m_cardWidgets;
    int m_remainingSelections = 65535;
    double m_scale = 1.0;
    QDate m_bookedDate;
    QTime m_bookedTime;
    int m_bookedParticipantLimit = 0;
    qint64 m_bookedDuration = 0;
    VSuggestButton *m_modifyButton = nullptr;
    bool m_focusFrame = false;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_confirmButton = nullptr;
    VCommandLinkButton *m_viewAllButton = nullptr;
    // A request of this card waits for its answer: its buttons do nothing.
    bool m_requestWaiting = false;
};
