#pragma once

#include <QWidget>

class QLabel;

// The toolkit's title bar: icon, title, and which window buttons are off.
class VTitlebar : public QWidget
{
    Q_OBJECT
public:
    explicit VTitlebar(QWidget *parent = nullptr);

    void setIcon(const QIcon &icon);
    void setTitle(const QString &title);
    QString title() const;
    // Window hints whose buttons and menu entries are disabled.
    void setDisableFlags(Qt::WindowFlags flags);
    Qt::WindowFlags disableFlags() const { return m_disableFlags; }
    void setMenuVisible(bool visible);
    bool menuVisible() const { return m_menuVisible; }
    void setSeparatorVisible(bool visible);
    bool separatorVisible() const { return m_separatorVisible; }

private:
    QLabel *m_icon;
    QLabel *m_title;
    QWidget *m_separator;
    Qt::WindowFlags m_disableFlags;
    bool m_menuVisible = true;
    bool m_separatorVisible = true;
};
