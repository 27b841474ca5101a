/*
 * Stores a corner radius and a fill colour and reads both in paintEvent(); the setters only store,
 * so a change shows at the next paint.
 */
#include "customizeitem.h"

#include <QPainter>

CustomizeItem::CustomizeItem(QWidget *parent)
    : QWidget(parent)
{
}

void CustomizeItem::setRaidus(int radius)
{
    m_radius = radius;
}

void CustomizeItem::setBackGroundColor(QColor colour)
{
    m_backgroundColor = colour;
}

void CustomizeItem::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_backgroundColor);
    // The transparent pen leaves the fill without a visible outline.
    painter.setPen(Qt::transparent);
    painter.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), m_radius, m_radius);
    QWidget::paintEvent(event);
}
