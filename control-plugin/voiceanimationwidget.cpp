/*
 * Drives an animated wave: startPaint starts the timer, and each tick moves the current level and
 * asks for a repaint, which draws only while m_painting is set. updateMaxLevel merely stores a
 * limit that the next tick reads.
 */
#include "voiceanimationwidget.h"

#include "voicewave.h"

#include <QPainter>
#include <QTimer>

VoiceAnimationWidget::VoiceAnimationWidget(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &VoiceAnimationWidget::tick);
}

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
    m_phase1 = m_phase2 = m_phase3 = 0.0;
    m_curLevel = 5.0;
    m_maxLevel = 20.0;
    update();
    hide();
}

void VoiceAnimationWidget::updateMaxLevel(double level)
{
    // A quiet input of 0.05 gives 5 and is raised to 20; 0.5 gives 50.
    m_maxLevel = qBound(20.0, level * 100.0, 100.0);
}

void VoiceAnimationWidget::tick()
{
    VoiceWave::tick(m_curLevel, m_maxLevel, m_rising);
    update();
}

void VoiceAnimationWidget::paintEvent(QPaintEvent *)
{
    if (!m_painting)
        return;
    QPainter painter(this);
    VoiceWave::paint(painter, width(), height(), m_curLevel, m_phase1, m_phase2, m_phase3);
}

void VoiceAnimationWidget::mouseReleaseEvent(QMouseEvent *)
{
    emit signalStopPaint();
}
