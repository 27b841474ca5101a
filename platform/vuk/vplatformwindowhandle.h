#pragma once

#include <QObject>

class QWidget;

// The toolkit's handle on a top-level window's platform behaviour.
class VPlatformWindowHandle : public QObject
{
    Q_OBJECT
public:
    explicit VPlatformWindowHandle(QWidget *window, QObject *parent = nullptr);

    // Whether the window manager may move the window by a drag on its body.
    void setEnableSystemMove(bool enable);
    bool enableSystemMove() const { return m_systemMove; }
    // Radius of the rounded corners the window manager gives the window.
    void setWindowRadius(int radius) { m_windowRadius = radius; }
    int windowRadius() const { return m_windowRadius; }
    QWidget *window() const { return m_window; }

private:
    QWidget *m_window;
    bool m_systemMove = true;
    int m_windowRadius = 8;
};
