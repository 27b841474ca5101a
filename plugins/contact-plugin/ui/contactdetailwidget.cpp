/*
 * Builds an edit form for one conference and turns what its boxes show into an update request.
 * gridLayout comes first: it takes the first conference of the list, has the three row builders
 * create and preset the combo boxes, and stores the record. The boxes themselves hold the edited
 * state, so confirm parses their texts, while the conference id and the year come from the stored
 * record. Times and durations are milliseconds in the records and in the JSON sent, but local
 * calendar fields and minutes on screen.
 */
#include "contactdetailwidget.h"

#include <QDateTime>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

#include "conferencecardinterface.h"
#include "vcombobox.h"
#include "vlabel.h"

namespace {
QHBoxLayout *boxLayout(QWidget *container)
{
    auto *layout = new QHBoxLayout(container);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignLeft);
    return layout;
}

// Entries run from the lower to the upper bound without gaps, so an entry's index is its number
// minus the lower bound. Callers preset the box through that relation or through the plain decimal
// text.
VComboBox *numberBox(QWidget *parent, int from, int to)
{
    auto *box = new VComboBox(parent);
    for (int n = from; n <= to; ++n)
        box->addItem(QString::number(n));
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    box->setFixedWidth(60);
    return box;
}
} // namespace

ContactDetailWidget::ContactDetailWidget(QWidget *parent)
    : QWidget(parent)
{
}

// An empty list leaves the widget without boxes or buttons, and m_monthBox stays null. Call it
// once per widget: a QWidget keeps its first layout and refuses a second one.
void ContactDetailWidget::gridLayout(QVector<ContactDetailMsg> conferences)
{
    if (conferences.isEmpty())
        return;
    const ContactDetailMsg conference = conferences.first();
    auto *grid = new QGridLayout;
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setSpacing(20);
    grid->setAlignment(Qt::AlignLeft);
    grid->addWidget(new VLabel(conference.title, this), 0, 0, 1, 5);
    const char *const captions[] = {"开始时间", "时长", "参会方数", "参与人"};
    // Row 0 holds the title, so the caption index is one behind the grid row: row 1 takes
    // captions[0], row 4 takes captions[3].
    for (int row = 1; row <= 4; ++row)
        grid->addWidget(new VLabel(QString::fromUtf8(captions[row - 1]), this), row, 0, Qt::AlignLeft);
    grid->addWidget(createMeetingTimeWidget(conference), 1, 1, 1, 4, Qt::AlignLeft);
    grid->addWidget(createMeetingTimeLengthWidget(conference), 2, 1, 1, 4, Qt::AlignLeft);
    grid->addWidget(createMeegtingPersonNumWidget(conference), 3, 1, 1, 4, Qt::AlignLeft);
    const QString firstName = conference.participants.isEmpty() ? QString() : conference.participants.first().name;
    grid->addWidget(new VLabel(firstName, this), 4, 1, Qt::AlignLeft);
    m_cancelButton = new QPushButton(QStringLiteral("取 消"), this);
    m_confirmButton = new QPushButton(QStringLiteral("确 认"), this);
    grid->addWidget(m_cancelButton, 5, 1, Qt::AlignRight);
    grid->addWidget(m_confirmButton, 5, 3, Qt::AlignLeft);
    connect(m_cancelButton, &QPushButton::clicked, this, &ContactDetailWidget::slotsClickCancel);
    connect(m_confirmButton, &QPushButton::clicked, this, &ContactDetailWidget::slotsClickConfirm);
    setLayout(grid);
    m_conference = conference;
}

QWidget *ContactDetailWidget::createMeetingTimeWidget(ContactDetailMsg conference)
{
    auto *container = new QWidget(this);
    QHBoxLayout *layout = boxLayout(container);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(conference.startTime / 1000, Qt::LocalTime);
    m_monthBox = numberBox(container, 1, 12);
    m_dayBox = numberBox(container, 1, 31);
    m_hourBox = numberBox(container, 0, 23);
    // Months and days start at 1 but indexes at 0: March is index 2. Hours start at 0 and are
    // matched by text instead.
    m_monthBox->setCurrentIndex(start.date().month() - 1);
    m_dayBox->setCurrentIndex(start.date().day() - 1);
    m_hourBox->setCurrentText(QString::number(start.time().hour()));
    const char *const units[] = {"月", "日", ""};
    VComboBox *boxes[] = {m_monthBox, m_dayBox, m_hourBox};
    for (int i = 0; i < 3; ++i) {
        layout->addWidget(boxes[i]);
        layout->addSpacing(5);
        layout->addWidget(new VLabel(QString::fromUtf8(units[i]), container));
        layout->addSpacing(10);
    }
    // The size hint counts just what the layout already holds, so the size is fixed after the last
    // box and label are in.
    container->setFixedSize(container->sizeHint());
    return container;
}

QWidget *ContactDetailWidget::createMeetingTimeLengthWidget(ContactDetailMsg conference)
{
    auto *container = new QWidget(this);
    QHBoxLayout *layout = boxLayout(container);
    m_durationBox = new VComboBox(this);
    m_durationBox->addItem(QStringLiteral("15分钟"));
    m_durationBox->addItem(QStringLiteral("30分钟"));
    m_durationBox->setFixedWidth(100);
    layout->addWidget(m_durationBox);
    layout->addSpacing(5);
    container->setFixedSize(container->sizeHint());
    // The text must equal an entry exactly to select it: 1800000 ms / 60000 gives 30, hence the
    // second entry. A changed suffix has to change here, in the entries and in the parsing on
    // confirm.
    m_durationBox->setCurrentText(QString::number(conference.duration / 60000) + QStringLiteral("分钟"));
    return container;
}

// The unit sits in its own label, so the box text stays a bare number that confirm converts
// without cutting off a suffix.
QWidget *ContactDetailWidget::createMeegtingPersonNumWidget(ContactDetailMsg conference)
{
    auto *container = new QWidget(this);
    QHBoxLayout *layout = boxLayout(container);
    m_limitBox = new VComboBox(container);
    m_limitBox->addItem(QString::number(conference.participantLimit));
    m_limitBox->setFixedWidth(100);
    layout->addWidget(m_limitBox);
    layout->addSpacing(5);
    layout->addWidget(new VLabel(QStringLiteral("人"), container));
    container->setFixedSize(container->sizeHint());
    return container;
}

void ContactDetailWidget::slotsClickConfirm()
{
    qDebug() << "slotsClickConfirm";
    // The slot is public and can run before gridLayout has created the boxes. Testing one box is
    // enough, since gridLayout creates them all in one pass.
    if (!m_monthBox)
        return;
    // The form has no year box, so the year of the booked start is kept. It also decides whether
    // 29 February is accepted.
    const int year = QDateTime::fromSecsSinceEpoch(m_conference.startTime / 1000, Qt::LocalTime).date().year();
    const QDate date(year, m_monthBox->currentText().toInt(), m_dayBox->currentText().toInt());
    if (!date.isValid()) {
        // 31 in a 30-day month, 30 February: no such start to send.
        qWarning() << "slotsClickConfirm: no such day" << year << m_monthBox->currentText() << m_dayBox->currentText();
        return;
    }
    const QTime time(m_hourBox->currentText().toInt(), 0, 0);
    const QDateTime start = QDateTime::fromString(date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                                                      time.toString(QStringLiteral("hh:mm:ss")),
                                                  QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The suffix is two UTF-16 units long, so chopping 2 leaves the digits: 15 minutes become 15 *
    // 60000 = 900000 ms.
    const qint64 duration = m_durationBox->currentText().chopped(2).toLongLong() * 60000;
    const QJsonObject param{{QStringLiteral("conferenceId"), m_conference.confId},
                            {QStringLiteral("startTime"), start.toMSecsSinceEpoch()},
                            {QStringLiteral("duration"), duration},
                            {QStringLiteral("participantLimit"), m_limitBox->currentText().toInt()}};
    const QString json = QString::fromUtf8(QJsonDocument(param).toJson(QJsonDocument::Compact));
    qDebug() << "slotsClickConfirm start:" << start << json;
    // The result goes to the log alone; the boxes and m_conference keep their values whatever it
    // is.
    const int code = ConferenceCardInterface::UpdateVideoConference(json);
    qDebug() << "slotsClickConfirm result:" << code;
}

void ContactDetailWidget::slotsClickCancel()
{
    qDebug() << "slotsClickCancel";
    // Only this connection is removed, so the slot answers one click, while the confirm button
    // stays connected.
    disconnect(m_cancelButton, &QPushButton::clicked, this, &ContactDetailWidget::slotsClickCancel);
}
