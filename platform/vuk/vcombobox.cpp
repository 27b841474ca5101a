/*
 * Draws the closed combo box in three layers: a rounded fill, a down arrow near the right edge,
 * and the current text elided to the room left of the arrow. The rest of the behaviour stays with
 * QComboBox.
 */
#include "vcombobox.h"

#include <QPainter>
#include <QPainterPath>

VComboBox::VComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

void VComboBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Button);
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.4);
    else if (underMouse())
        fill = fill.lighter(106);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);

    const int arrowSide = 8;
    // The arrow ends 14 pixels from the right edge: at width 100 its centre is at x = 82 and it
    // spans 78 to 86.
    const QPointF arrowCentre(width() - 14 - arrowSide / 2.0, height() / 2.0);
    QPainterPath arrow;
    arrow.moveTo(arrowCentre + QPointF(-arrowSide / 2.0, -arrowSide / 4.0));
    arrow.lineTo(arrowCentre + QPointF(0, arrowSide / 4.0));
    arrow.lineTo(arrowCentre + QPointF(arrowSide / 2.0, -arrowSide / 4.0));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette().color(QPalette::ButtonText), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(arrow);

    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    // The right inset of 30 is the 14 pixel margin, the 8 pixel arrow and a gap of 8. At width 100
    // the text gets 58 pixels, from 12 to 70.
    const QRect textRect = rect().adjusted(12, 0, -(arrowSide + 22), 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(currentText(), Qt::ElideRight, textRect.width()));
}
