#include "vtitlebar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

VTitlebar::VTitlebar(QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_title(new QLabel(this))
{
    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    m_separator = separator;
    auto *row = new QHBoxLayout;
    row->addWidget(m_icon);
    row->addWidget(m_title, 1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addWidget(m_separator);
}

void VTitlebar::setIcon(const QIcon &icon)
{
    m_icon->setPixmap(icon.pixmap(24, 24));
}

void VTitlebar::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString VTitlebar::title() const
{
    return m_title->text();
}

void VTitlebar::setDisableFlags(Qt::WindowFlags flags)
{
    m_disableFlags = flags;
}

void VTitlebar::setMenuVisible(bool visible)
{
    m_menuVisible = visible;
}

void VTitlebar::setSeparatorVisible(bool visible)
{
    m_separatorVisible = visible;
    m_separator->setVisible(visible);
}
