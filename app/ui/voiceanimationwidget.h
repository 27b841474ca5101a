#pragma once

#include <QWidget>

class QTimer;

// The dictation panel's moving wave: three filled waves drawn from the bottom
// edge up whose height follows the microphone level, animated every 15 ms
// while painting.
class VoiceAnimationWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VoiceAnimationWidget(QWidget *parent = nullptr);
    ~VoiceAnimationWidget() override;

    void startPaint();
    // Back to the initial phases and levels, so every start looks the same.
    void stopPaint();
    // The caller keeps the level within 20 … 100.
    void updateMaxLevel(double level);
    double getAudioLineY(double x, int line) const;

    // One animation tick, as the timer runs it.
    void tick();
    double curLevel() const { return m_curLevel; }
    double maxLevel() const { return m_maxLevel; }
    bool isRising() const { return m_rising; }
    bool isPainting() const { return m_painting; }
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double m_phase1 = 0.0;
    double m_phase2 = 0.0;
    double m_phase3 = 0.0;
    double m_curLevel = 5.0;
    double m_maxLevel = 10.0;
    QTimer *m_timer;
    bool m_rising = true;
    bool m_painting = false;
};
