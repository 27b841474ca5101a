#pragma once

#include <QString>

#include "contactrecords.h"
#include "customizeitem.h"

class ConferenceMsgStaticWidget;
class QCheckBox;
class QHBoxLayout;
class VLabel;

// One contact on a rounded background, 330 × 40. In a card's selection list a
// click selects or deselects it, as far as the card still accepts members.
class TiTleItem : public CustomizeItem
{
public:
    // The title is not shown.
    TiTleItem(QString title, QWidget *parent);

    // Row background and label colour for the theme; no repaint.
    void setWidgetColor(QWidget *widget, int alpha);
    void insertConferenceMsg(UserInfo contact);
    void insertSinglePersonName(UserInfo contact);
    UserInfo getUserInfo() const { return m_contact; }
    bool isSelected() const { return m_selected; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QHBoxLayout *m_layout;
    VLabel *m_nameLabel = nullptr;
    VLabel *m_idLabel = nullptr;
    VLabel *m_accountLabel = nullptr;
    QCheckBox *m_checkBox = nullptr;
    bool m_selected = false;
    UserInfo m_contact;
    ConferenceMsgStaticWidget *m_card = nullptr;
};
