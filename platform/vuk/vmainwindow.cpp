#include "vmainwindow.h"

#include "vtitlebar.h"

VMainWindow::VMainWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_titlebar(new VTitlebar(this))
{
    setMenuWidget(m_titlebar);
}
