/*
 * Keeps a horizontal row of KeyLabel children matching the last list of key names, rebuilding all
 * of them on each change.
 */
#include "shortcutkey.h"

#include "keylabel.h"

#include <QHBoxLayout>

ShortcutKey::ShortcutKey(QWidget *parent)
    : QWidget(parent), m_mainLayout(new QHBoxLayout(this))
{
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(5);
}

void ShortcutKey::setTextList(const QStringList &list)
{
    for (KeyLabel *label : qAsConst(m_list)) {
        m_mainLayout->removeWidget(label);
        // Deletion waits for the event loop, as the list may change during an event; m_list is
        // emptied now so that the hover handlers never reach a label about to go.
        label->deleteLater();
    }
    m_list.clear();
    for (const QString &key : list) {
        auto *label = new KeyLabel(key, this);
        m_list << label;
        m_mainLayout->addWidget(label);
    }
    // ShortcutItem::titleRoom() subtracts this widget's width, so it should follow the new caps.
    adjustSize();
}

void ShortcutKey::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    for (KeyLabel *label : qAsConst(m_list))
        label->setEnter(true);
}

void ShortcutKey::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    for (KeyLabel *label : qAsConst(m_list))
        label->setEnter(false);
}
