#pragma once

#include <QWidget>

class QTimer;

// The microphone test's input-level wave: redrawn every 15 ms while it
// paints; a mouse release on it asks to stop the test.
class VoiceAnimationWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VoiceAnimationWidget(QWidget *parent = nullptr);

    void startPaint();
    // Back to the resting wave, hidden.
    void stopPaint();
    bool isPainting() const { return m_painting; }
    double maxLevel() const { return m_maxLevel; }
    // One animation tick, as the timer runs it.
    void tick();

public slots:
    // level 0 … 1 of the input; the wave's amplitude is level × 100 within 20 … 100.
    void updateMaxLevel(double level);

signals:
    void signalStopPaint();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QTimer *m_timer;
    double m_phase1 = 0.0;
    double m_phase2 = 0.0;
    double m_phase3 = 0.0;
    double m_curLevel = 5.0;
    double m_maxLevel = 20.0;
    bool m_rising = true;
    bool m_painting = false;
};
