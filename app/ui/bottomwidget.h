#pragma once

#include "systemmode.h"

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QTimer;
class VFloatingButton;
class VLineEdit;

// The input bar along the bottom of the main window. Text mode: a text field
// (Enter sends the trimmed text) and the voice button. Wave mode, while the
// microphone records: the voice-level waves, a click on which stops
// listening. The bar only reports what the user did; the main window decides.
class BottomWidget : public QWidget
{
    Q_OBJECT
public:
    explicit BottomWidget(QWidget *parent = nullptr);
    ~BottomWidget() override;

    void initLayout(int width, int height);
    void setTextInputMode(bool textMode);
    void setInputEnabled(bool enabled);
    // A one-shot command text, passed on as if it had been entered.
    void sendVoiceText(const QString &text);

    VLineEdit *textField() const { return m_textEdit; }
    VFloatingButton *voiceButton() const { return m_voiceButton; }
    bool isListening() const { return listening; }
    double currentAudioLevel() const { return currentLevel; }
    double targetAudioLevel() const { return targetLevel; }
    bool isRising() const { return rising; }
    bool isAnimating() const;
    // One animation tick, as the timer runs it.
    void tick();

    // The current turn was started by voice rather than by typed text; after
    // a spoken answer the main window listens again only then.
    bool startedByVoice = false;

signals:
    void signalSendMessage(int type, QString text);
    void signalStartNAXOBtnClicked();
    void signalStopNAXO(SystemMode mode);

public slots:
    void slotUpdateCurrentAudioVolume(double value);

private slots:
    void slotRecodBtn();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    VLineEdit *m_textEdit;
    VFloatingButton *m_voiceButton;
    bool listening = false;
    QHBoxLayout *m_layout;
    double phase1 = 0;
    double phase2 = 0;
    double phase3 = 0;
    double currentLevel = 5;
    double targetLevel = 10;
    QTimer *animationTimer;
    bool rising = true;
};
