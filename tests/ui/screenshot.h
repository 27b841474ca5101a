#pragma once

// Helpers of the screenshot tests: pictures are checked for what they must
// show, not pixel for pixel, and kept in the build tree.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QtGlobal>

namespace Screenshot {

inline int luminance(QRgb c)
{
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

// Pixels of a rectangle that stand out from the background colour.
struct Ink
{
    int count = 0;
    int luminanceSum = 0;
    int mean() const { return count ? luminanceSum / count : -1; }
};

inline Ink inkIn(const QImage &image, const QRect &rect, QRgb background)
{
    Ink ink;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            const int diff = qMax(qAbs(qRed(c) - qRed(background)),
                                  qMax(qAbs(qGreen(c) - qGreen(background)), qAbs(qBlue(c) - qBlue(background))));
            if (diff > 60) {
                ++ink.count;
                ink.luminanceSum += luminance(c);
            }
        }
    return ink;
}

// A floating widget as it shows over a desktop of one colour (its
// translucent corners and shadow laid on that colour). A template, so that
// tests without Qt Widgets can use the rest of this file.
template <typename Widget>
QImage onDesktop(Widget *widget, const QColor &desktop)
{
    const QPixmap grabbed = widget->grab();
    QImage image(grabbed.size(), QImage::Format_RGB32);
    image.fill(desktop);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, grabbed);
    return image;
}

// Keeps the picture as NAME.png in the tests' artifact folder.
inline bool keep(const QImage &image, const QString &name)
{
    return image.save(QStringLiteral(TZ_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
}

} // namespace Screenshot
