/*
 * Leaves painting to QLabel unless an elide mode is set and word wrap is off; then it draws a
 * shortened text itself.
 */
#include "vlabel.h"

#include <QPainter>
#include <QStyle>

VLabel::VLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

void VLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    update();
}

void VLabel::paintEvent(QPaintEvent *event)
{
    if (m_elideMode == Qt::ElideNone || wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    // Worked out on each paint, so it follows the current width, while text() keeps the full
    // string.
    const QString shown = fontMetrics().elidedText(text(), m_elideMode, area.width());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}
