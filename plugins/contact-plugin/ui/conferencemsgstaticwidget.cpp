/*
 * Draws the conference cards of the chat: read-only details, a list of up to three conferences, an
 * editable booking, and a choice among contacts. An init method fills m_layout and records the
 * widgets in m_cardWidgets, whose order confirmSelection relies on. Editors write to the m_edit
 * members, which are compared with the m_booked ones to enable the modify button. The button slots
 * send the request, wait for its code and report it through signalSendShowMessgae; the card may be
 * deleted during that wait, so they check a QPointer before touching members again.
 */
#include "conferencemsgstaticwidget.h"

#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "conferencecardinterface.h"
#include "customizecombobox.h"
#include "customizeitem.h"
#include "titleitem.h"
#include "vbuttons.h"
#include "vcombobox.h"
#include "vfontsizemanager.h"
#include "vguiapplicationhelper.h"
#include "vlabel.h"
#include "vspinbox.h"

namespace {

// Alpha out of 255 over the theme's black or white: 153 is 60 percent, 178 about 70 and 102 is 40.
const int kCaptionAlpha = 153;
const int kValueAlpha = 178;
const int kHeadingAlpha = 102;
// Given to the combo boxes as window titles, by which eventFilter recognises them.
const char kHourBox[] = "timeBox";
const char kDurationBox[] = "timeLengthBox";

bool isLight()
{
    return VGuiApplicationHelper::instance()->themeType() == VGuiApplicationHelper::LightType;
}

void setFontSize(QWidget *widget, VFontSizeManager::SizeType type)
{
    widget->setFont(VFontSizeManager::instance()->get(type, widget->font()));
}

// The brush goes into all colour groups, so the disabled and inactive groups carry the same colour
// as the active one.
void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(colour));
    widget->setPalette(palette);
}

bool isReturn(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// The layout is installed on container by its constructor, so container must not have a layout
// yet; it also owns the layout from then on.
QHBoxLayout *rowLayout(QWidget *container, int spacing)
{
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QString messageName(const UserInfo &contact)
{
    return contact.remarkName.isEmpty() ? contact.name : contact.remarkName;
}

// The request carries the contact's own name beside the id, whereas messageName prefers the remark
// name for what the user reads.
QJsonObject memberEntry(const UserInfo &contact)
{
    return QJsonObject{{QStringLiteral("userId"), contact.userId}, {QStringLiteral("name"), contact.name}};
}

// "a", "a和b", "a、b和c".
QString joinedNames(const QStringList &names)
{
    // An empty list ends here with an empty string, so names.last() below has an element to
    // return.
    if (names.size() < 2)
        return names.join(QString());
    return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral("、")) + QStringLiteral("和") + names.last();
}

// A one-pixel button serves as the line, kept out of the Tab order. The caller has to add it to
// m_cardWidgets, or removeCardWidgets would leave it behind.
QPushButton *separator(QWidget *parent)
{
    auto *line = new QPushButton(parent);
    line->setFixedHeight(1);
    line->setFocusPolicy(Qt::NoFocus);
    return line;
}

} // namespace

ConferenceMsgStaticWidget::ConferenceMsgStaticWidget(QWidget *parent)
    : QWidget(parent), m_layout(new QVBoxLayout)
{
    // Keys are milliseconds, so 300000 is 5 minutes. The texts must stay distinct, because the
    // selected text is turned back into its key.
    m_durationTexts = {{300000, QStringLiteral("5分钟")},   {600000, QStringLiteral("10分钟")},
                       {900000, QStringLiteral("15分钟")},  {1800000, QStringLiteral("30分钟")},
                       {3600000, QStringLiteral("1小时")},  {7200000, QStringLiteral("2小时")},
                       {10800000, QStringLiteral("3小时")}, {14400000, QStringLiteral("4小时")}};
    // Hour 9 becomes "09:00" and hour 10 "10:00"; the start time editor looks the hour up again by
    // this text.
    for (int hour = 0; hour < 24; ++hour)
        m_hourTexts.insert(hour, QString(hour < 10 ? QStringLiteral("0%1:00") : QStringLiteral("%1:00")).arg(hour));
    setMinimumHeight(0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A screen 1920 wide at ratio 1 gives a scale of 1.0; 1920 at ratio 2 gives 0.5, so a width of
    // 160 becomes 80. Without a primary screen m_scale keeps its initial value.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_scale = screen->availableGeometry().width() / 1920.0 / screen->devicePixelRatio();
    m_layout->setContentsMargins(10, 10, 10, 10);
    m_layout->setSpacing(10);
    m_layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setLayout(m_layout);
    // Tab can reach the card but a click does not focus it; keyReleaseEvent and the focus frame
    // depend on this.
    setFocusPolicy(Qt::TabFocus);
}

ConferenceMsgStaticWidget::~ConferenceMsgStaticWidget()
{
    qDebug() << "~ConferenceMsgStaticWidget";
}

void ConferenceMsgStaticWidget::setWidgetColor(QWidget *widget, int alpha)
{
    QColor colour = isLight() ? QColor(Qt::black) : QColor(Qt::white);
    colour.setAlpha(alpha);
    setTextColour(widget, colour);
}

// The label has no parent yet: it is owned only once a layout on a widget takes it in, so the
// caller must add it to a row.
QWidget *ConferenceMsgStaticWidget::valueLabel(const QString &text)
{
    auto *label = new VLabel(text);
    setWidgetColor(label, kValueAlpha);
    setFontSize(label, VFontSizeManager::T6);
    return label;
}

// Builds a row with a 60 pixel caption and records it in m_cardWidgets. A null value leaves the
// row open for the caller's own editor, which is added through the container's layout; that layout
// is a QHBoxLayout, as the cast in getConferenceBeginTimeWidget expects.
QWidget *ConferenceMsgStaticWidget::captionRow(const QString &caption, QWidget *value)
{
    auto *container = new QWidget(this);
    QHBoxLayout *layout = rowLayout(container, 0);
    layout->setAlignment(Qt::AlignLeft);
    auto *label = new VLabel(caption, container);
    setWidgetColor(label, kCaptionAlpha);
    setFontSize(label, VFontSizeManager::T7);
    label->setFixedWidth(60);
    label->setMinimumHeight(20);
    layout->addWidget(label);
    layout->addSpacing(10);
    if (value)
        layout->addWidget(value);
    m_cardWidgets.append(container);
    return container;
}

// Must be the first entry of a selection card's m_cardWidgets, since confirmSelection starts
// reading rows at index 1.
QWidget *ConferenceMsgStaticWidget::getConferenceTitleWidget()
{
    auto *container = new QWidget(this);
    QHBoxLayout *layout = rowLayout(container, 10);
    auto *icon = new VLabel(QString(), container);
    icon->setPixmap(QPixmap(QStringLiteral(":/icon/tessel-contacts.svg")));
    icon->setFixedSize(16, 16);
    auto *text = new VLabel(QStringLiteral("联系人"), container);
    setWidgetColor(text, kHeadingAlpha);
    setFontSize(text, VFontSizeManager::T8);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    m_cardWidgets.append(container);
    return container;
}

QWidget *ConferenceMsgStaticWidget::getConferenceStatusWidget(ContactDetailMsg conference, bool showStatus)
{
    auto *container = new QWidget(this);
    QHBoxLayout *layout = rowLayout(container, 0);
    auto *title = new VLabel(conference.title, container);
    setWidgetColor(title, kValueAlpha);
    setFontSize(title, VFontSizeManager::T6);
    layout->addWidget(title, 1);
    if (showStatus) {
        // Running is the default: status 2 means ended, 0 not started, and any other value is
        // shown as in progress.
        QString text = QStringLiteral("进行中");
        QString icon = QStringLiteral(":/icon/conferenceIn.svg");
        QColor colour(89, 190, 45);
        if (conference.status == 2) {
            text = QStringLiteral("已结束");
            icon = QStringLiteral(":/icon/conferenceEnd.svg");
            colour = QColor(0, 0, 0, 77);
        } else if (conference.status == 0) {
            text = QStringLiteral("未开始");
            icon = QStringLiteral(":/icon/conferenceWaiting.svg");
            colour = QColor(0, 129, 255);
        }
        auto *status = new QHBoxLayout;
        status->setContentsMargins(0, 0, 0, 0);
        status->setSpacing(5);
        auto *iconLabel = new VLabel(QString(), container);
        iconLabel->setPixmap(QPixmap(icon));
        auto *statusLabel = new VLabel(text, container);
        setFontSize(statusLabel, VFontSizeManager::T8);
        setTextColour(statusLabel, colour);
        status->addWidget(iconLabel, 0, Qt::AlignRight | Qt::AlignVCenter);
        status->addWidget(statusLabel, 0, Qt::AlignRight | Qt::AlignVCenter);
        layout->addLayout(status);
    }
    m_cardWidgets.append(container);
    return container;
}

QWidget *ConferenceMsgStaticWidget::getConferenceNumberWidget(ContactDetailMsg conference)
{
    QWidget *value = valueLabel(conference.conferenceDialNumber);
    static_cast<QLabel *>(value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return captionRow(QStringLiteral("会议号"), value);
}

QWidget *ConferenceMsgStaticWidget::getConferenceBeginTimeWidget(ContactDetailMsg conference, bool readOnly)
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(conference.startTime, Qt::LocalTime);
    // Set for read-only rows as well, so building one replaces any edited date and time; callers
    // must save the edits first.
    m_editDate = start.date();
    m_editTime = start.time();
    QWidget *container = captionRow(QStringLiteral("时间"), nullptr);
    auto *layout = static_cast<QHBoxLayout *>(container->layout());
    if (readOnly) {
        layout->addWidget(valueLabel(QStringLiteral("%1月%2日    %3")
                                         .arg(m_editDate.month())
                                         .arg(m_editDate.day())
                                         .arg(m_editTime.toString(QStringLiteral("hh:mm:ss")))));
        layout->addSpacing(10);
        return container;
    }
    auto *dateBox = new CustomizeComboBox(container);
    connect(dateBox, &CustomizeComboBox::signalSelectionDate, this, [this](QDate date) {
        m_editDate = date;
        refreshModifyButton();
    });
    dateBox->slotSelectionData(m_editDate);
    dateBox->setMinimumWidth(int(m_scale * 160));
    layout->addWidget(dateBox);
    layout->addSpacing(10);

    auto *hourBox = new VComboBox(container);
    hourBox->setWindowTitle(QLatin1String(kHourBox));
    hourBox->installEventFilter(this);
    for (const QString &text : qAsConst(m_hourTexts))
        hourBox->addItem(text);
    // Filled and selected before the signal is connected, so m_editTime keeps the booked minutes
    // until the user picks an hour. A booking at 14:30 shows "14:00" but still counts as
    // unchanged.
    hourBox->setCurrentText(m_hourTexts.value(m_editTime.hour()));
    connect(hourBox, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        // Picking "09:00" gives 9:00:00 exactly; the booked minutes and seconds are gone.
        m_editTime = QTime(m_hourTexts.key(text), 0, 0, 0);
        refreshModifyButton();
    });
    hourBox->setMinimumWidth(int(m_scale * 100));
    layout->addWidget(hourBox, 0, Qt::AlignRight);
    return container;
}

QWidget *ConferenceMsgStaticWidget::getConferenceTimeLengthWidget(ContactDetailMsg conference, bool readOnly)
{
    if (readOnly)
        return captionRow(QStringLiteral("时长"), valueLabel(QString::number(conference.duration / 60000) +
                                                             QStringLiteral("分钟")));
    QWidget *container = captionRow(QStringLiteral("时长"), nullptr);
    auto *box = new VComboBox(container);
    box->setWindowTitle(QLatin1String(kDurationBox));
    box->installEventFilter(this);
    // Connected first: filling the box already sets the edited duration.
    connect(box, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        m_editDuration = m_durationTexts.key(text);
        refreshModifyButton();
    });
    for (auto it = m_durationTexts.cbegin(); it != m_durationTexts.cend(); ++it) {
        // Users who do not pay get the entries below one hour, the last being 30 minutes. Stopping
        // at the first such key relies on the keys coming in ascending order.
        if (!conference.isPayingUser && it.key() == 3600000)
            break;
        box->addItem(it.value());
    }
    // Adding the first entry selected 5 minutes and set m_editDuration to 300000; selecting the
    // booked duration here corrects it. Without a matching entry the first one stays selected.
    const int index = box->findText(m_durationTexts.value(conference.duration));
    if (index >= 0)
        box->setCurrentIndex(index);
    box->setMinimumWidth(int(m_scale * 138));
    container->layout()->addWidget(box);
    return container;
}

QWidget *ConferenceMsgStaticWidget::getConferencePersonNumWidget(ContactDetailMsg conference, bool readOnly)
{
    if (readOnly)
        return captionRow(QStringLiteral("人数"),
                          valueLabel(QString::number(conference.participantLimit) + QStringLiteral("人")));
    QWidget *container = captionRow(QStringLiteral("人数"), nullptr);
    auto *holder = new QWidget(container);
    QHBoxLayout *holderLayout = rowLayout(holder, 0);
    auto *spin = new VSpinBox(holder);
    spin->setEnabledEmbedStyle(true);
    // A paying user may go up to 100, others no higher than the booked limit: with 20 booked the
    // range is 2 to 20.
    spin->setMaximum(conference.isPayingUser ? 100 : conference.participantLimit);
    spin->setMinimum(2);
    spin->setValue(conference.participantLimit);
    // Set by hand because the signal is connected afterwards, so setValue does not reach the
    // handler.
    m_editParticipantLimit = conference.participantLimit;
    connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int value) {
        m_editParticipantLimit = value;
        refreshModifyButton();
    });
    spin->setMinimumWidth(int(m_scale * 138));
    holderLayout->addWidget(spin);
    container->layout()->addWidget(holder);
    return container;
}

QWidget *ConferenceMsgStaticWidget::getConferenceparticipateNameWidget(ContactDetailMsg conference)
{
    QString names;
    for (const UserInfo &participant : qAsConst(conference.participants))
        names += participant.name + QLatin1Char(' ');
    return captionRow(QStringLiteral("参与人"), valueLabel(names));
}

// Return on either button is handled by eventFilter, and the member pointers let it and
// refreshModifyButton find them. Modify starts disabled, as nothing has been edited yet.
QWidget *ConferenceMsgStaticWidget::getCreateConferenceBtn()
{
    auto *container = new QWidget(this);
    QHBoxLayout *layout = rowLayout(container, 10);
    m_cancelButton = new QPushButton(QStringLiteral("取 消"), container);
    m_cancelButton->installEventFilter(this);
    setFontSize(m_cancelButton, VFontSizeManager::T6);
    setWidgetColor(m_cancelButton, kValueAlpha);
    connect(m_cancelButton, &QPushButton::clicked, this, &ConferenceMsgStaticWidget::slotCancleConference);
    auto *divider = new QPushButton(container);
    divider->setFixedWidth(1);
    divider->setFocusPolicy(Qt::NoFocus);
    m_modifyButton = new VSuggestButton(QStringLiteral("修 改"), container);
    m_modifyButton->setEnabled(false);
    m_modifyButton->installEventFilter(this);
    setFontSize(m_modifyButton, VFontSizeManager::T6);
    setWidgetColor(m_modifyButton, kValueAlpha);
    connect(m_modifyButton, &QPushButton::clicked, this, &ConferenceMsgStaticWidget::slotModifyConference);
    layout->addWidget(m_cancelButton);
    layout->addWidget(divider);
    layout->addWidget(m_modifyButton);
    m_cardWidgets.append(container);
    return container;
}

// The editors are built before the button row and can signal while they are filled, so the button
// may not exist yet.
void ConferenceMsgStaticWidget::refreshModifyButton()
{
    if (m_modifyButton)
        m_modifyButton->setEnabled(getConferenceMsgState());
}

// Adds the read-only card of the first conference; an empty list adds nothing. m_cardWidgets is
// only cleared, its widgets stay in the layout, so an older card must go through removeCardWidgets
// first, as the modify and cancel slots do.
void ConferenceMsgStaticWidget::singleInit(QVector<ContactDetailMsg> conferences)
{
    if (conferences.isEmpty())
        return;
    const ContactDetailMsg conference = conferences.first();
    m_cardWidgets.clear();
    m_layout->addWidget(getConferenceTitleWidget());
    m_layout->addWidget(getConferenceStatusWidget(conference, true));
    QPushButton *line = separator(this);
    m_cardWidgets.append(line);
    m_layout->addWidget(line);
    m_layout->addWidget(getConferenceNumberWidget(conference));
    m_layout->addWidget(getConferenceBeginTimeWidget(conference, true));
    m_layout->addWidget(getConferenceTimeLengthWidget(conference, true));
    m_layout->addWidget(getConferencePersonNumWidget(conference, true));
    m_layout->addWidget(getConferenceparticipateNameWidget(conference));
    update();
    adjustSize();
}

void ConferenceMsgStaticWidget::multipleInit(QVector<ContactDetailMsg> conferences)
{
    m_cardWidgets.clear();
    m_layout->addWidget(getConferenceTitleWidget());
    // Five conferences give three entries and a link naming all 5; three or fewer give no link.
    for (int i = 0; i < conferences.size() && i < 3; ++i) {
        auto *entry = new CustomizeItem(this);
        entry->setRaidus(8);
        entry->setBackGroundColor(QColor(0, 0, 0, 7));
        entry->setFocusPolicy(Qt::NoFocus);
        auto *layout = new QVBoxLayout(entry);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(10);
        layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(getConferenceStatusWidget(conferences.at(i), true));
        layout->addWidget(getConferenceNumberWidget(conferences.at(i)));
        layout->addWidget(getConferenceBeginTimeWidget(conferences.at(i), true));
        m_cardWidgets.append(entry);
        m_layout->addWidget(entry);
    }
    if (conferences.size() > 3) {
        m_viewAllButton = new VCommandLinkButton(
            QStringLiteral("在“联系人”中查看所有%1个结果…").arg(conferences.size()), this);
        setFontSize(m_viewAllButton, VFontSizeManager::T8);
        setTextColour(m_viewAllButton, QColor(0, 0, 0, 102));
        m_viewAllButton->setFixedWidth(200);
        m_viewAllButton->installEventFilter(this);
        connect(m_viewAllButton, &QAbstractButton::clicked, this, &ConferenceMsgStaticWidget::openContactApp);
        m_cardWidgets.append(m_viewAllButton);
        m_layout->addWidget(m_viewAllButton);
    }
    update();
    adjustSize();
}

// Shows a fresh booking for editing. m_conferences keeps the copy that the slots later change and
// send, and the booked values are stored before the editors are built so that the comparison has
// its baseline. The button row comes last.
void ConferenceMsgStaticWidget::createInviteConference(QVector<ContactDetailMsg> &conferences)
{
    m_conferences = conferences;
    m_cardWidgets.clear();
    if (conferences.isEmpty())
        return;
    const ContactDetailMsg conference = conferences.first();
    setConstConferenceMsg(conference);
    m_layout->addWidget(getConferenceTitleWidget());
    m_layout->addWidget(getConferenceStatusWidget(conference, false));
    QPushButton *line = separator(this);
    m_cardWidgets.append(line);
    m_layout->addWidget(line);
    m_layout->addWidget(getConferenceBeginTimeWidget(conference, false));
    m_layout->addWidget(getConferenceTimeLengthWidget(conference, false));
    m_layout->addWidget(getConferencePersonNumWidget(conference, false));
    m_layout->addWidget(getConferenceparticipateNameWidget(conference));
    m_layout->addWidget(getCreateConferenceBtn());
    adjustSize();
}

void ConferenceMsgStaticWidget::setConstConferenceMsg(ContactDetailMsg conference)
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(conference.startTime, Qt::LocalTime);
    m_bookedDate = start.date();
    m_bookedTime = start.time();
    m_bookedParticipantLimit = conference.participantLimit;
    m_bookedDuration = conference.duration;
}

// True when anything differs from the booking, so restoring the booked values turns the modify
// button off again. Times are compared as local time in whole seconds.
bool ConferenceMsgStaticWidget::getConferenceMsgState()
{
    const qint64 edited = QDateTime(m_editDate, m_editTime, Qt::LocalTime).toSecsSinceEpoch();
    const qint64 booked = QDateTime(m_bookedDate, m_bookedTime, Qt::LocalTime).toSecsSinceEpoch();
    return edited != booked || m_editDuration != m_bookedDuration || m_editParticipantLimit != m_bookedParticipantLimit;
}

// Called while one of these buttons is still emitting clicked, so they are deleted later rather
// than at once; hiding takes them off the screen meanwhile. The null pointers keep eventFilter and
// refreshModifyButton away from the dying buttons.
void ConferenceMsgStaticWidget::removeCardWidgets()
{
    for (QWidget *widget : qAsConst(m_cardWidgets)) {
        widget->hide();
        m_layout->removeWidget(widget);
        widget->deleteLater();
    }
    m_cardWidgets.clear();
    m_modifyButton = nullptr;
    m_cancelButton = nullptr;
}

void ConferenceMsgStaticWidget::sendMessage(int code, const QString &text)
{
    emit signalSendShowMessgae(Reply(code, text, REPLY_TEXT));
}

void ConferenceMsgStaticWidget::slotModifyConference()
{
    // Events go on during the request, so a second click can arrive here before the first is
    // answered.
    if (m_requestWaiting || m_conferences.isEmpty())
        return;
    // The edits are stored before the card is rebuilt, because singleInit overwrites m_editDate
    // and m_editTime.
    ContactDetailMsg &conference = m_conferences.first();
    conference.duration = m_editDuration;
    conference.participantLimit = m_editParticipantLimit;
    conference.startTime = QDateTime(m_editDate, m_editTime, Qt::LocalTime).toMSecsSinceEpoch();
    removeCardWidgets();
    singleInit(m_conferences);
    adjustSize();
    update();
    const QJsonObject param{{QStringLiteral("conferenceId"), conference.confId},
                            {QStringLiteral("startTime"), conference.startTime},
                            {QStringLiteral("duration"), conference.duration},
                            {QStringLiteral("participantLimit"), conference.participantLimit}};
    // Set before the call and reset after it. The local QPointer has to be checked before anything
    // else once the call returns, as this object may be gone.
    m_requestWaiting = true;
    QPointer<ConferenceMsgStaticWidget> alive(this);
    const int code = ConferenceCardInterface::UpdateVideoConference(
        QString::fromUtf8(QJsonDocument(param).toJson(QJsonDocument::Compact)));
    if (!alive)
        return; // the chat dropped the card meanwhile
    m_requestWaiting = false;
    qDebug() << "create conference code:" << code;
    sendMessage(code, code == 0 ? QStringLiteral("会议信息修改成功。") : QStringLiteral("修改失败，请前往联系人应用修改。"));
}

// Works like slotModifyConference, but shows the booking as it was and drops unsaved edits. The
// card turns read-only before the answer arrives, whatever the code will be.
void ConferenceMsgStaticWidget::slotCancleConference()
{
    if (m_requestWaiting || m_conferences.isEmpty())
        return;
    removeCardWidgets();
    singleInit(m_conferences);
    m_requestWaiting = true;
    QPointer<ConferenceMsgStaticWidget> alive(this);
    const int code = ConferenceCardInterface::deleteVideoConference(m_conferences.first().confId);
    if (!alive)
        return;
    m_requestWaiting = false;
    qDebug() << "Cancle conference code:" << code;
    sendMessage(code, code == 0 ? QStringLiteral("已为您取消会议。") : QStringLiteral("会议取消失败，请前往联系人应用取消。"));
    // A disabled card no longer opens the contacts application on a click or key.
    setEnabled(false);
}

// Fills m_cardWidgets with the title, one row per candidate and, if selectable, the confirm button
// at the end; confirmSelection and the callers' last() depend on that order. cardConfirm gives the
// button Return through eventFilter and a shortcut for the keypad key as well.
void ConferenceMsgStaticWidget::selectionCard(const QVector<UserInfo> &candidates, bool selectable, bool cardConfirm)
{
    m_layout->setSpacing(0);
    m_layout->addWidget(getConferenceTitleWidget());
    m_layout->addSpacing(10);
    for (const UserInfo &contact : candidates) {
        auto *row = new TiTleItem(QString(), this);
        row->insertConferenceMsg(contact);
        row->setEnabled(selectable);
        m_layout->addWidget(row);
        m_layout->addSpacing(2);
        m_cardWidgets.append(row);
    }
    if (selectable) {
        m_layout->addSpacing(8);
        auto *confirm = new QPushButton(QStringLiteral("确 认"), this);
        confirm->setFixedHeight(36);
        confirm->setShortcut(QKeySequence(Qt::Key_Return));
        if (cardConfirm) {
            m_confirmButton = confirm;
            confirm->installEventFilter(this);
            auto *enter = new QShortcut(QKeySequence(Qt::Key_Enter), confirm);
            connect(enter, &QShortcut::activated, confirm, &QPushButton::click);
        }
        m_cardWidgets.append(confirm);
        m_layout->addWidget(confirm);
    }
    setLayout(m_layout);
    adjustSize();
}

// Offers the same-named candidates of all groups in one list. Names found without doubt are kept
// in m_inviteDetail and added on confirming. When not selectable there is no confirm button to
// connect.
void ConferenceMsgStaticWidget::createMultiplePerson(ContactCreatedConferenceDetail detail, bool selectable)
{
    m_cardWidgets.clear();
    m_inviteDetail = detail.inviteDetail;
    m_requestStartTime = detail.startTime;
    QVector<UserInfo> candidates;
    for (const DuplicateUsers &group : qAsConst(m_inviteDetail.duplicateUsers))
        candidates += group.users;
    selectionCard(candidates, selectable, true);
    if (m_confirmButton)
        connect(m_confirmButton, &QPushButton::clicked, this, &ConferenceMsgStaticWidget::slotMultipleSelectBtn);
}

void ConferenceMsgStaticWidget::inviteMultiplePerson(ContactInviteMemberDetail detail)
{
    m_cardWidgets.clear();
    m_inviteDetail = detail;
    QVector<UserInfo> candidates;
    for (const DuplicateUsers &group : qAsConst(detail.duplicateUsers))
        candidates += group.users;
    selectionCard(candidates, true, false);
    // Selectable is true here, so the confirm button is the last entry and the cast holds.
    connect(static_cast<QPushButton *>(m_cardWidgets.last()), &QPushButton::clicked, this,
            &ConferenceMsgStaticWidget::slotInviteMultipleSelectBtn);
}

void ConferenceMsgStaticWidget::invitePersonLimit(ContactInviteMemberDetail detail)
{
    m_inviteDetail = detail;
    m_remainingSelections = detail.canInviteNum;
    // The members already found are offered too, so that the user can choose among them within the
    // limit; LimitStep therefore does not add them again.
    QVector<UserInfo> candidates = detail.normalUsers;
    for (const DuplicateUsers &group : qAsConst(detail.duplicateUsers))
        candidates += group.users;
    selectionCard(candidates, true, false);
    connect(static_cast<QPushButton *>(m_cardWidgets.last()), &QPushButton::clicked, this,
            &ConferenceMsgStaticWidget::slotReserverConferencepersonLimit);
    update();
}

void ConferenceMsgStaticWidget::slotMultipleSelectBtn()
{
    confirmSelection(CreateStep);
}

void ConferenceMsgStaticWidget::slotInviteMultipleSelectBtn()
{
    confirmSelection(InviteStep);
}

void ConferenceMsgStaticWidget::slotReserverConferencepersonLimit()
{
    confirmSelection(LimitStep);
}

// Collects the chosen contacts, sends them as a create or invite request, waits, then removes the
// confirm button and reports the outcome. members goes into the request, names only into the
// message.
void ConferenceMsgStaticWidget::confirmSelection(ConfirmStep step)
{
    // Once confirmed the card has no confirm button left, and nothing to repeat.
    if (m_requestWaiting || m_cardWidgets.size() < 2 || !qobject_cast<QPushButton *>(m_cardWidgets.last()))
        return;
    QJsonArray members;
    QStringList names;
    // Index 0 is the title and the last entry the confirm button: with two candidates the list has
    // four entries and the rows are 1 and 2.
    for (int i = 1; i < m_cardWidgets.size() - 1; ++i) {
        auto *row = dynamic_cast<TiTleItem *>(m_cardWidgets.at(i));
        if (!row || !row->isSelected())
            continue;
        const UserInfo contact = row->getUserInfo();
        members.append(memberEntry(contact));
        // Two chosen contacts with the same shown name are both sent, but named once.
        if (!names.contains(messageName(contact)))
            names.append(messageName(contact));
    }
    // Names found at once had no row to tick in these steps, so they join the chosen ones here.
    if (step != LimitStep) {
        for (const UserInfo &contact : qAsConst(m_inviteDetail.normalUsers)) {
            members.append(memberEntry(contact));
            names.append(messageName(contact));
        }
    }

    m_requestWaiting = true;
    QPointer<ConferenceMsgStaticWidget> alive(this);
    int code = 0;
    if (step == CreateStep) {
        const QJsonObject param{{QStringLiteral("members"), members},
                                {QStringLiteral("startTime"), m_requestStartTime}};
        code = ConferenceCardInterface::createVideoConference(
            QString::fromUtf8(QJsonDocument(param).toJson(QJsonDocument::Compact)), m_requestStartTime);
    } else {
        const QJsonObject param{{QStringLiteral("members"), members}};
        code = ConferenceCardInterface::inviteVideoConference(
            QString::fromUtf8(QJsonDocument(param).toJson(QJsonDocument::Compact)));
    }
    if (!alive)
        return; // the chat dropped the card meanwhile
    m_requestWaiting = false;

    // Taking the button out makes the check at the top refuse another confirm.
    QWidget *confirm = m_cardWidgets.takeLast();
    m_layout->removeWidget(confirm);
    confirm->hide();
    confirm->deleteLater();
    // Keeps eventFilter from using the button after its deletion.
    if (confirm == m_confirmButton)
        m_confirmButton = nullptr;
    adjustSize();

    QString text;
    if (code != 0) {
        text = step == CreateStep ? QStringLiteral("抱歉无法为您开启视频会议。") : QStringLiteral("抱歉无法为您邀请。");
    } else if (names.isEmpty()) {
        text = step == CreateStep ? QStringLiteral("好的，已为您发起视频会议。") : QStringLiteral("好的，已为您邀请加入会议。");
    } else if (names.size() == 1) {
        text = QStringLiteral("好的，已为您发起和%1的视频会议。").arg(names.first());
    } else if (step == LimitStep) {
        text = QStringLiteral("好的，已为您发起%1和%2的视频会议。").arg(names.at(0), names.at(1));
    } else if (names.size() == 2) {
        text = QStringLiteral("好的，已为您发起与%1和%2的视频会议。").arg(names.at(0), names.at(1));
    } else {
        // Three or more names end up here: a, b and c give "a、b和c".
        text = QStringLiteral("好的，已为您发起与%1的视频会议。").arg(joinedNames(names));
    }
    sendMessage(code, text);
    // An invite card stays enabled, so clicking it still opens the contacts application.
    if (step == CreateStep)
        setEnabled(false);
}

void ConferenceMsgStaticWidget::openContactApp()
{
    ConferenceCardInterface::instance();
    ConferenceCardInterface::openConferenceList();
}

// Mouse events that a child widget ignores arrive here too, so a click need not hit the bare
// background.
void ConferenceMsgStaticWidget::mouseReleaseEvent(QMouseEvent *)
{
    if (isEnabled())
        openContactApp();
}

void ConferenceMsgStaticWidget::keyReleaseEvent(QKeyEvent *event)
{
    const bool key = isReturn(event) || event->key() == Qt::Key_Space;
    // Keys ignored by a child widget also arrive here; hasFocus limits this to the card itself
    // being focused, so Return on a button does not open the application.
    if (key && hasFocus() && isEnabled())
        openContactApp();
}

void ConferenceMsgStaticWidget::focusInEvent(QFocusEvent *event)
{
    qDebug() << "focusInEvent";
    if (event->reason() == Qt::TabFocusReason) {
        m_focusFrame = true;
        update();
    }
}

void ConferenceMsgStaticWidget::focusOutEvent(QFocusEvent *)
{
    m_focusFrame = false;
    update();
}

void ConferenceMsgStaticWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill(247, 247, 247, 200);
    if (!isLight()) {
        fill = QColor(QStringLiteral("#191919"));
        fill.setAlpha(204);
    }
    painter.setBrush(fill);
    // The 4 pixel pen is centred on the outline, so about half of it lies inside the widget and
    // the rest is clipped.
    if (m_focusFrame)
        painter.setPen(QPen(QColor(0, 129, 255), 4));
    else
        painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), 8.0, 8.0);
}

// Makes Return and the keypad's Enter work on the card's buttons and combo boxes. A button is
// triggered by emitting its clicked signal, which runs the connected slot before this function
// goes on; a combo box opens its list.
bool ConferenceMsgStaticWidget::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isReturn(static_cast<QKeyEvent *>(event))) {
        QObject *buttons[] = {m_cancelButton, m_modifyButton, m_confirmButton, m_viewAllButton};
        for (QObject *button : buttons)
            if (button && object == button && static_cast<QWidget *>(button)->isEnabled()) {
                QPointer<QObject> target(object);
                emit static_cast<QAbstractButton *>(button)->clicked(false);
                // The request's wait may have deleted the button: nothing left to deliver to.
                return target ? QObject::eventFilter(object, event) : true;
            }
        auto *widget = qobject_cast<QComboBox *>(object);
        if (widget && (widget->windowTitle() == QLatin1String(kHourBox) ||
                       widget->windowTitle() == QLatin1String(kDurationBox)))
            widget->showPopup();
    }
    return QWidget::eventFilter(object, event);
}
