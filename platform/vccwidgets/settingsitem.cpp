#include "settingsitem.h"

#include <QPainter>
#include <QPainterPath>

namespace vcc {
namespace widgets {

SettingsItem::SettingsItem(QWidget *parent) : QFrame(parent) {}

void SettingsItem::addBackground()
{
    m_background = true;
    update();
}

void SettingsItem::removeBackground()
{
    m_background = false;
    update();
}

void SettingsItem::paintEvent(QPaintEvent *event)
{
    if (m_background) {
        // The window colour moved a step towards the text colour: light grey
        // on the light palette, a lighter grey on the dark one.
        const QColor window = palette().color(QPalette::Window);
        const QColor text = palette().color(QPalette::WindowText);
        QColor fill = window;
        fill.setRgb((window.red() * 92 + text.red() * 8) / 100, (window.green() * 92 + text.green() * 8) / 100,
                    (window.blue() * 92 + text.blue() * 8) / 100);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }
    QFrame::paintEvent(event);
}

} // namespace widgets
} // namespace vcc
