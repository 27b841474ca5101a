#pragma once

#include <QMainWindow>

class VTitlebar;

// The toolkit's main window: a QMainWindow with the toolkit's title bar.
class VMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit VMainWindow(QWidget *parent = nullptr);

    VTitlebar *titlebar() const { return m_titlebar; }
    // Whether the window manager draws a shadow below the title bar.
    void setTitlebarShadowEnabled(bool enabled) { m_titlebarShadow = enabled; }
    bool titlebarShadowEnabled() const { return m_titlebarShadow; }

private:
    VTitlebar *m_titlebar;
    bool m_titlebarShadow = true;
};
