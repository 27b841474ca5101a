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

private:
    VTitlebar *m_titlebar;
};
