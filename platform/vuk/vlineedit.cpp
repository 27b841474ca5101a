/*
 * Paints a rounded box and lets QLineEdit draw its text and cursor over it.
 */
#include "vlineedit.h"

#include <QPainter>

VLineEdit::VLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setTextMargins(8, 0, 8, 0);
    // The field's own panel would cover the rounded fill.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
}

void VLineEdit::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before the base class opens its own on the same
        // widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the 1 pixel outline on whole pixels, inside the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(hasFocus() ? QPen(palette().color(QPalette::Highlight), 1) : Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Button));
        painter.drawRoundedRect(box, 8, 8);
    }
    QLineEdit::paintEvent(event);
}
