/*
 * Paints a rounded, translucent fill from the stored mask colour, mask alpha and corner radii.
 * Setters store their value and schedule a repaint.
 */
#include "vblureffectwidget.h"

#include <QPainter>
#include <QPainterPath>

VBlurEffectWidget::VBlurEffectWidget(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void VBlurEffectWidget::setBlendMode(BlendMode mode)
{
    m_blendMode = mode;
    update();
}

void VBlurEffectWidget::setMaskAlpha(quint8 alpha)
{
    m_maskAlpha = alpha;
    update();
}

void VBlurEffectWidget::setMaskColor(const QColor &color)
{
    m_maskColor = color;
    update();
}

QColor VBlurEffectWidget::maskColor() const
{
    // An invalid colour means none was set. The palette is read on each call, so the fallback
    // follows a theme change.
    return m_maskColor.isValid() ? m_maskColor : palette().color(QPalette::Window);
}

void VBlurEffectWidget::setBlurRectXRadius(int radius)
{
    m_xRadius = radius;
    update();
}

void VBlurEffectWidget::setBlurRectYRadius(int radius)
{
    m_yRadius = radius;
    update();
}

void VBlurEffectWidget::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void VBlurEffectWidget::paintEvent(QPaintEvent *)
{
    QColor fill = maskColor();
    // Replaces the colour's own alpha instead of scaling it: a mask colour with alpha 128 is still
    // painted at the default 204, which is 80 percent opaque.
    fill.setAlpha(m_maskAlpha);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_xRadius, m_yRadius);
    painter.fillPath(path, fill);
}
