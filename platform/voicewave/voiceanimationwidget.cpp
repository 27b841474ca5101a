/*
 * Animates the voice wave by splitting the work between timer and painting: each tick moves the
 * current level towards or around the target and asks for a repaint, and each paint moves the
 * phases on. updateMaxLevel() changes just the target, so the wave's height follows gradually
 * instead of jumping.
 */
#include "voiceanimationwidget.h"

#include "voicewave.h"

#include <QPainter>
#include <QTimer>

VoiceAnimationWidget::VoiceAnimationWidget(QWidget *parent) : VoiceAnimationWidget(Levels(), parent) {}

VoiceAnimationWidget::VoiceAnimationWidget(const Levels &levels, QWidget *parent)
    : QWidget(parent), m_levels(levels), m_maxLevel(levels.resting), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &VoiceAnimationWidget::tick, Qt::DirectConnection);
}

VoiceAnimationWidget::~VoiceAnimationWidget() = default;

void VoiceAnimationWidget::startPaint()
{
    m_painting = true;
    m_timer->start(VoiceWave::kTickIntervalMs);
    show();
}

void VoiceAnimationWidget::stopPaint()
{
    m_painting = false;
    m_timer->stop();
    // The phases and current level go back to the values their declarations give them; keep the
    // two places equal.
    m_phase1 = m_phase2 = m_phase3 = 0.0;
    m_curLevel = 5.0;
    m_maxLevel = m_levels.resting;
    update();
    hide();
}

void VoiceAnimationWidget::updateMaxLevel(double level)
{
    const double scaled = level * m_levels.scale;
    // With bounds 20 and 100 and scale 1, a level of 5 becomes 20 and 130 becomes 100.
    m_maxLevel = m_levels.bounded ? qBound(m_levels.low, scaled, m_levels.high) : scaled;
}

double VoiceAnimationWidget::getAudioLineY(double x, int line) const
{
    return VoiceWave::lineY(x, line, width(), height(), m_curLevel, m_phase1, m_phase2, m_phase3);
}

void VoiceAnimationWidget::tick()
{
    VoiceWave::tick(m_curLevel, m_maxLevel, m_rising);
    update();
}

bool VoiceAnimationWidget::isAnimating() const
{
    return m_timer->isActive();
}

void VoiceAnimationWidget::paintEvent(QPaintEvent *)
{
    // Returning here also leaves the phases untouched, since VoiceWave::paint() advances them.
    if (!m_painting)
        return;
    QPainter painter(this);
    VoiceWave::paint(painter, width(), height(), m_curLevel, m_phase1, m_phase2, m_phase3);
}

void VoiceAnimationWidget::mouseReleaseEvent(QMouseEvent *)
{
    // The widget keeps painting until whoever receives this calls stopPaint().
    emit signalStopPaint();
}
