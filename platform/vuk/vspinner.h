#pragma once

#include <QWidget>

class QTimer;

// The toolkit's busy indicator: a ring of dots whose bright head turns while
// it plays. Stopped, it keeps showing the frame it stopped at.
class VSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit VSpinner(QWidget *parent = nullptr);

    void start();
    void stop();
    bool isPlaying() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    int m_frame = 0;
};
