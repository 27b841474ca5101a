#include "vspinner.h"

#include <QPainter>
#include <QTimer>
#include <QtMath>

namespace {
constexpr int kDots = 12;
}

VSpinner::VSpinner(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer->setInterval(1000 / kDots);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_frame = (m_frame + 1) % kDots;
        update();
    });
}

void VSpinner::start()
{
    m_timer->start();
}

void VSpinner::stop()
{
    m_timer->stop();
}

bool VSpinner::isPlaying() const
{
    return m_timer->isActive();
}

void VSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal side = qMin(width(), height());
    const qreal dot = side / 7.0;
    const qreal orbit = side / 2.0 - dot;
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = palette().color(QPalette::Highlight);
    for (int i = 0; i < kDots; ++i) {
        // The head is the frame's dot; the dots behind it fade out.
        const int behind = (m_frame - i + kDots) % kDots;
        color.setAlphaF(1.0 - 0.8 * behind / (kDots - 1));
        painter.setBrush(color);
        const qreal angle = 2.0 * M_PI * i / kDots - M_PI / 2.0;
        painter.drawEllipse(QPointF(orbit * qCos(angle), orbit * qSin(angle)), dot / 2.0, dot / 2.0);
    }
}
