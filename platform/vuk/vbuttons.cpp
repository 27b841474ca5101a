/*
 * Paints the toolkit's buttons by hand from the widget's palette, so they follow a theme change.
 * The paint methods read the enabled, pressed and hover state at the moment of painting.
 * stateColor turns that state into a shade of a base colour, while VIconButton lays a translucent
 * fill under its icon instead. VWindowCloseButton lets VIconButton paint first and then adds its
 * cross.
 */
#include "vbuttons.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace {
// Darker while pressed, lighter while the pointer is over the button.
QColor stateColor(const QAbstractButton *button, QColor color)
{
    // The order matters: disabled wins over pressed, and pressed over hover, since a button held
    // down is usually under the pointer too. A disabled colour keeps its hue at 40 percent of its
    // alpha.
    if (!button->isEnabled())
        color.setAlphaF(color.alphaF() * 0.4);
    else if (button->isDown())
        color = color.darker(120);
    else if (button->underMouse())
        color = color.lighter(112);
    return color;
}
} // namespace

VFloatingButton::VFloatingButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void VFloatingButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(stateColor(this, palette().color(QPalette::Highlight)));
    // The circle takes the shorter side and is centred along the longer one: in 50 x 36 the side
    // is 36 and the circle starts at x = 7.
    const qreal side = qMin(width(), height());
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.drawEllipse(circle);
    // At the 36 pixel size hint this gives 20 (36 * 0.56 = 20.16), so the icon runs from 8 to 28
    // both ways.
    const int iconSide = qRound(side * 0.56);
    const QRect iconRect(int(circle.center().x()) - iconSide / 2, int(circle.center().y()) - iconSide / 2,
                         iconSide, iconSide);
    icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

VIconButton::VIconButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

VIconButton::VIconButton(VStyle::StandardPixmap pixmap, QWidget *parent)
    : VIconButton(parent)
{
    setIcon(VStyle::standardIcon(pixmap));
}

QSize VIconButton::sizeHint() const
{
    // Adds 4 pixels on each side of the icon, where the hover fill shows as a margin.
    return iconSize() + QSize(8, 8);
}

void VIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (isDown() || underMouse())) {
        QColor fill = palette().color(QPalette::WindowText);
        // Alpha is out of 255, so the fill is about 16 percent opaque when pressed and 8 percent
        // on hover.
        fill.setAlpha(isDown() ? 40 : 20);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    // Limits the icon's box to the widget when a layout makes the button smaller than its icon.
    const QSize side = iconSize().boundedTo(size());
    const QRect iconRect(QPoint((width() - side.width()) / 2, (height() - side.height()) / 2), side);
    icon().paint(&painter, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

VWindowCloseButton::VWindowCloseButton(QWidget *parent)
    : VIconButton(parent)
{
    setAccessibleName(QStringLiteral("VWindowCloseButton"));
}

void VWindowCloseButton::paintEvent(QPaintEvent *event)
{
    VIconButton::paintEvent(event);
    // An icon that was set takes the place of the cross; the base class has already painted it.
    if (!icon().isNull())
        return;
    // The base class's painter has ended by now, which matters because a widget takes one active
    // painter at a time.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(stateColor(this, palette().color(QPalette::WindowText)), 1.5));
    // At the 50 pixel size hint an arm reaches about 7 pixels from the centre in x and y, so the
    // cross is some 14 pixels wide.
    const qreal arm = qMin(width(), height()) / 7.0;
    const QPointF c = QRectF(rect()).center();
    painter.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    painter.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
}

VSuggestButton::VSuggestButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
}

void VSuggestButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(stateColor(this, palette().color(QPalette::Highlight)));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    painter.setPen(palette().color(QPalette::HighlightedText));
    painter.setFont(font());
    // The mnemonic flag shows "&Save" as "Save" with its S marked, not with a literal ampersand.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

VCommandLinkButton::VCommandLinkButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

QSize VCommandLinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 4, metrics.height() + 2);
}

void VCommandLinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont linkFont = font();
    linkFont.setUnderline(underMouse());
    painter.setFont(linkFont);
    painter.setPen(stateColor(this, palette().color(QPalette::Link)));
    painter.drawText(rect(), Qt::AlignCenter, text());
}
