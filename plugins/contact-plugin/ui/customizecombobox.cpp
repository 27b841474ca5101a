/*
 * Implements a combo box whose drop-down list is replaced by a calendar window. Mouse release,
 * Return or Enter, and showPopup all lead to openCalendar. A date chosen there arrives at
 * slotSelectionData, which announces it, stores it, writes it into item 0 and hides the calendar.
 * The calendar is built once in the constructor and reused for each choice.
 */
#include "customizecombobox.h"

#include <QCalendarWidget>
#include <QDebug>
#include <QKeyEvent>

namespace {
// Qt reports the main key and the keypad key as two different codes.
bool isReturn(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}
} // namespace

CustomizeComboBox::CustomizeComboBox(QWidget *parent)
    : VComboBox(parent), m_calendar(new QCalendarWidget)
{
    m_calendar->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // While the calendar is visible, the application's other windows take no input.
    m_calendar->setWindowModality(Qt::ApplicationModal);
    m_calendar->hide();
    m_calendar->installEventFilter(this);
    connect(m_calendar.get(), &QCalendarWidget::clicked, this, &CustomizeComboBox::slotSelectionData);
}

// Defined here, where QCalendarWidget is a complete type; unique_ptr could not delete it from the
// header's forward declaration.
CustomizeComboBox::~CustomizeComboBox() = default;

void CustomizeComboBox::slotSelectionData(QDate date)
{
    // Emitted before m_date changes, so a directly connected slot that calls getConferenceDate
    // still reads the previous date.
    emit signalSelectionDate(date);
    m_date = date;
    static const char *const weekdays[] = {"周一", "周二", "周三", "周四", "周五", "周六"};
    // Runs from 1 for Monday to 7 for Sunday: 3 reads index 2, 周三. 7 lies outside the table and
    // gives 周日, as does the 0 of an invalid date.
    const int day = date.dayOfWeek();
    const QString weekday = QString::fromUtf8(day >= 1 && day <= 6 ? weekdays[day - 1] : "周日");
    const QString text = QStringLiteral("%1月%2日 %3").arg(date.month()).arg(date.day()).arg(weekday);
    if (count() == 0)
        addItem(text);
    else
        setItemText(0, text);
    m_calendar->hide();
}

bool CustomizeComboBox::eventFilter(QObject *object, QEvent *event)
{
    // Replays the key as the calendar's own clicked signal, so keyboard and mouse choices share
    // one path. The event is still passed on to the base class.
    if (object == m_calendar.get() && event->type() == QEvent::KeyRelease && isReturn(static_cast<QKeyEvent *>(event)))
        emit m_calendar->clicked(m_calendar->selectedDate());
    return VComboBox::eventFilter(object, event);
}

void CustomizeComboBox::showPopup()
{
    openCalendar();
}

void CustomizeComboBox::mouseReleaseEvent(QMouseEvent *)
{
    openCalendar();
}

void CustomizeComboBox::keyReleaseEvent(QKeyEvent *event)
{
    if (isReturn(event))
        openCalendar();
}

void CustomizeComboBox::focusInEvent(QFocusEvent *)
{
    qDebug() << "focusInEvent";
}

void CustomizeComboBox::focusOutEvent(QFocusEvent *)
{
    qDebug() << "focusOutEvent";
}

void CustomizeComboBox::openCalendar()
{
    const QPoint corner = mapToGlobal(QPoint(0, 0));
    // Centres the calendar under the box: a calendar 300 wide below a box 200 wide starts 50
    // pixels to its left.
    m_calendar->move(corner.x() - (m_calendar->width() - width()) / 2, corner.y() + height());
    m_calendar->show();
    m_calendar->adjustSize();
    m_calendar->setFocus(Qt::OtherFocusReason);
}
