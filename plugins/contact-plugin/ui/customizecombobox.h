#pragma once

#include <QDate>

#include <memory>

#include "vcombobox.h"

class QCalendarWidget;

// The date field of the editable card: one item, the day as month, day and
// weekday; a click, or Return or Enter released on it, opens a calendar
// popup below it, and a day picked there becomes the box's date.
class CustomizeComboBox : public VComboBox
{
    Q_OBJECT
public:
    explicit CustomizeComboBox(QWidget *parent = nullptr);
    ~CustomizeComboBox() override;

    QDate getConferenceDate() const { return m_date; }
    QCalendarWidget *calendar() const { return m_calendar.get(); }

    bool eventFilter(QObject *object, QEvent *event) override;
    // The box's own list would take the click: the calendar opens instead.
    void showPopup() override;

signals:
    void signalMouseClicked();
    void signalSelectionDate(QDate date);

public slots:
    void slotSelectionData(QDate date);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void openCalendar();

    // A top-level window of its own, so it has no parent.
    std::unique_ptr<QCalendarWidget> m_calendar;
    QDate m_date;
};
