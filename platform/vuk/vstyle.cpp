#include "vstyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace {

// Vector artwork of the toolkit's pixmaps, so they stay sharp at any size.
class StandardIconEngine : public QIconEngine
{
public:
    explicit StandardIconEngine(VStyle::StandardPixmap pixmap) : m_pixmap(pixmap) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.4);
        const qreal side = qMin(rect.width(), rect.height());
        const QRectF circle(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0, side,
                            side);
        switch (m_pixmap) {
        case VStyle::SP_DeleteButton: {
            // A red disc with a white bar: remove this row.
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(mode == QIcon::Active ? 0xE0 : 0xF0, 0x45, 0x3A));
            painter->drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
            const qreal bar = qMax(1.0, side / 8.0);
            painter->setBrush(Qt::white);
            painter->drawRoundedRect(QRectF(circle.left() + side * 0.25, circle.center().y() - bar / 2.0, side * 0.5, bar),
                                     bar / 2.0, bar / 2.0);
            break;
        }
        }
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new StandardIconEngine(m_pixmap); }

private:
    VStyle::StandardPixmap m_pixmap;
};

} // namespace

QIcon VStyle::standardIcon(StandardPixmap pixmap)
{
    return QIcon(new StandardIconEngine(pixmap));
}
