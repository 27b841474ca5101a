/*
 * Loads a picture at the resolution the device pixel ratio asks for when its format can scale
 * while decoding.
 */
#include "vhidpihelper.h"

#include <QGuiApplication>
#include <QImageReader>

QPixmap VHiDPIHelper::loadNxPixmap(const QString &fileName)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QImageReader reader(fileName);
    qreal pixmapRatio = 1.0;
    if (ratio > 1.0 && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const QSize size = reader.size();
        if (size.isValid()) {
            // A 24 x 24 SVG at ratio 2 is read as 48 x 48 pixels and marked with ratio 2 below, so
            // it still occupies 24 x 24 in a layout.
            reader.setScaledSize(size * ratio);
            pixmapRatio = ratio;
        }
    }
    const QImage image = reader.read();
    if (image.isNull())
        return QPixmap();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(pixmapRatio);
    return pixmap;
}
