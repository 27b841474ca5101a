/*
 * Draws an on/off switch from the palette and places it in a settings row beside a title. The
 * button's checked state is the only copy of the state: the row reads and sets it there, and
 * passes its toggled signal on as checkedChanged.
 */
#include "switchwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace vcc {
namespace widgets {

SwitchButton::SwitchButton(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    // Reached with the Tab key; a click toggles it without taking the focus.
    setFocusPolicy(Qt::TabFocus);
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel is left free on each side so the smoothed edge is not clipped.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(track, track.height() / 2, track.height() / 2);
    QColor off = palette().color(QPalette::WindowText);
    off.setAlpha(60);
    painter.fillPath(path, isChecked() ? palette().color(QPalette::Highlight) : off);
    // The knob keeps 2 pixels from the track's edge. At 50 by 24 the track is 48 by 22 and the
    // knob 18 wide, its left edge at 3 when off and 29 when on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

SwitchWidget::SwitchWidget(const QString &title, QWidget *parent)
    : SettingsItem(parent), m_title(new QLabel(title, this)), m_switch(new SwitchButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    layout->addStretch();
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    setMinimumHeight(48);
    // toggled comes only with a real change, so setting the present state again emits nothing.
    connect(m_switch, &SwitchButton::toggled, this, &SwitchWidget::checkedChanged);
}

void SwitchWidget::setChecked(bool checked)
{
    m_switch->setChecked(checked);
}

bool SwitchWidget::checked() const
{
    return m_switch->isChecked();
}

void SwitchWidget::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString SwitchWidget::title() const
{
    return m_title->text();
}

} // namespace widgets
} // namespace vcc
