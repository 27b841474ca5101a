/*
 * Stacks settings rows in a vertical layout, which is itself the record of their order and count,
 * so there is no second list to keep in step.
 */
#include "settingsgroup.h"

#include "settingsitem.h"

#include <QVBoxLayout>

namespace vcc {
namespace widgets {

SettingsGroup::SettingsGroup(QFrame *parent, BackgroundStyle bgStyle)
    : QFrame(parent), m_layout(new QVBoxLayout(this)), m_style(bgStyle)
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

SettingsItem *SettingsGroup::getItem(int index) const
{
    // Null for an index out of range, and also for a layout entry that is not a SettingsItem.
    QLayoutItem *item = m_layout->itemAt(index);
    return item ? qobject_cast<SettingsItem *>(item->widget()) : nullptr;
}

void SettingsGroup::insertItem(int index, SettingsItem *item)
{
    if (m_style == ItemBackground)
        item->addBackground();
    m_layout->insertWidget(index, item);
    item->show();
}

void SettingsGroup::appendItem(SettingsItem *item)
{
    insertItem(m_layout->count(), item);
}

void SettingsGroup::removeItem(SettingsItem *item)
{
    // Only the layout lets go: the row keeps its parent, so the caller must hide, move or delete
    // it.
    m_layout->removeWidget(item);
}

int SettingsGroup::itemCount() const
{
    return m_layout->count();
}

void SettingsGroup::setSpacing(int spacing)
{
    m_layout->setSpacing(spacing);
}

} // namespace widgets
} // namespace vcc
