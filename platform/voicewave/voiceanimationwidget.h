#pragma once

#include <QWidget>

class QTimer;

// A moving voice-level wave: three filled waves drawn from the bottom edge up
// whose height follows the microphone level, animated every 15 ms while
// painting. The dictation panel and the settings module's microphone test
// each show one, with their own resting level and level scale (Levels); a
// mouse release on it asks to stop (signalStopPaint).
class VoiceAnimationWidget : public QWidget
{
    Q_OBJECT
public:
    struct Levels
    {
        // The target level a stop returns to.
        double resting = 10.0;
        // updateMaxLevel's input is multiplied by scale and, when bounded,
        // kept within low … high; unbounded, the caller keeps it there.
        double scale = 1.0;
        bool bounded = false;
        double low = 20.0;
        double high = 100.0;
    };

    // The dictation panel's levels: a target of 20 … 100 as given, resting at 10.
    explicit VoiceAnimationWidget(QWidget *parent = nullptr);
    VoiceAnimationWidget(const Levels &levels, QWidget *parent = nullptr);
    ~VoiceAnimationWidget() override;

    void startPaint();
    // Back to the initial phases and levels, hidden, so every start looks the same.
    void stopPaint();
    double getAudioLineY(double x, int line) const;

    // One animation tick, as the timer runs it.
    void tick();
    double curLevel() const { return m_curLevel; }
    double maxLevel() const { return m_maxLevel; }
    bool isRising() const { return m_rising; }
    bool isPainting() const { return m_painting; }
    bool isAnimating() const;

public slots:
    void updateMaxLevel(double level);

signals:
    void signalStopPaint();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Levels m_levels;
    double m_phase1 = 0.0;
    double m_phase2 = 0.0;
    double m_phase3 = 0.0;
    double m_curLevel = 5.0;
    double m_maxLevel;
    QTimer *m_timer;
    bool m_rising = true;
    bool m_painting = false;
};
