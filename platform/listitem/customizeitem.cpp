/*
 * Paints a filled, rounded background from values that the setters only store, so a change shows
 * at the next repaint.
 */
#include "customizeitem.h"

#include <QPainter>

CustomizeItem::CustomizeItem(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::TabFocus);
}

void CustomizeItem::setRaidus(int radius)
{
    m_radius = radius;
}

void CustomizeItem::setBackGroundColor(QColor colour)
{
    m_backgroundColor = colour;
}

void CustomizeItem::setBottomRadius(bool rounded)
{
    m_bottomRounded = rounded;
}

void CustomizeItem::setTopRadius(bool rounded)
{
    m_topRounded = rounded;
}

void CustomizeItem::setEdgeInset(int pixels)
{
    m_inset = pixels;
}

void CustomizeItem::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_backgroundColor);
    painter.setPen(Qt::transparent);
    // With an inset of 2, a widget of 100 by 40 is filled over 98 by 38.
    painter.drawRoundedRect(QRect(0, 0, width() - m_inset, height() - m_inset), m_radius, m_radius);
    // Drawn over the rounded shape: a strip as high as the radius covers both lower corners.
    if (!m_bottomRounded)
        painter.drawRect(QRect(0, height() - m_radius, width(), m_radius));
    painter.end();
    QWidget::paintEvent(event);
}
