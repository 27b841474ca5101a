#pragma once

#include "settingsitem.h"

#include <QMetaType>
#include <QString>

class QLabel;
class QLineEdit;
class ShortcutKey;
class VIconButton;

// A settings row showing a shortcut as key caps: its title on the left, the
// caps on the right; an edit mode with edit and delete buttons; a click on
// the caps swaps them for a read-only field inviting a new shortcut. The row
// only reports what the user asks for; whoever places it records the new
// shortcut and changes the binding.
class ShortcutItem : public vcc::widgets::SettingsItem
{
    Q_OBJECT
public:
    struct ShortcutInfo
    {
        QString name;
        QString accels;
    };

    explicit ShortcutItem(QFrame *parent = nullptr);

    void setTitle(const QString &title);
    void setShortcut(const QString &shortcut);
    void setShortcutInfo(const ShortcutInfo &info);
    void updateTitleSize();

    const ShortcutInfo &shortcutInfo() const { return m_info; }
    QLabel *titleLabel() const { return m_title; }
    ShortcutKey *keyRow() const { return m_shortKey; }
    QLineEdit *shortcutField() const { return m_shortcutEdit; }
    VIconButton *editButton() const { return m_editBtn; }
    VIconButton *deleteButton() const { return m_delBtn; }

signals:
    void shortcutEditChanged(const ShortcutItem::ShortcutInfo &info);
    void requestUpdateKey(const ShortcutItem::ShortcutInfo &info);
    void requestRemove(const ShortcutItem::ShortcutInfo &info);

public slots:
    void onEditMode(bool value);
    void onRemoveClick();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onShortcutEdit();
    // Width left for the title beside the key caps.
    int titleRoom() const;

    QLineEdit *m_shortcutEdit;
    QLabel *m_title;
    ShortcutInfo m_info;
    VIconButton *m_delBtn;
    VIconButton *m_editBtn;
    ShortcutKey *m_shortKey;
};

Q_DECLARE_METATYPE(ShortcutItem::ShortcutInfo)
