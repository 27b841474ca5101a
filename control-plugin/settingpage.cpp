/*
 * Builds the parts a settings page is made of and leaves their meaning to the page. A page takes
 * its layout from createLayout(), adds the description and a group to it, and then appends switch
 * and choice rows to the group. Nothing is stored between calls: each function returns what it
 * made, for the page to connect or change.
 */
#include "settingpage.h"

#include "settingsgroup.h"
#include "settingsitem.h"
#include "switchwidget.h"
#include "tipslabel.h"
#include "vfontsizemanager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace SettingPage {

QString descriptionColor(const QWidget *page)
{
    // The colour is compared by name, so only exact black counts; a bright text of "#010101"
    // already selects the second colour.
    return page->palette().color(QPalette::Current, QPalette::BrightText).name() == QLatin1String("#000000")
        ? QStringLiteral("#8AA1B4")
        : QStringLiteral("#C0C6D4");
}

void setFontSize(QWidget *widget, int sizeType)
{
    // The cast checks no range, so the caller must pass a valid size type.
    widget->setFont(VFontSizeManager::instance()->get(VFontSizeManager::SizeType(sizeType), widget->font()));
}

QVBoxLayout *createLayout(QWidget *page)
{
    // Passing the page installs the layout on it. Qt refuses a second layout on a widget, so call
    // this once per page.
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignTop);
    layout->setContentsMargins(10, 10, 10, 10);
    return layout;
}

vcc::widgets::TipsLabel *createTips(QWidget *page, const QString &text)
{
    auto *tips = new vcc::widgets::TipsLabel(text, page);
    const QMargins margins = tips->contentsMargins();
    // Only the left margin changes; the label keeps its own other three.
    tips->setContentsMargins(7, margins.top(), margins.right(), margins.bottom());
    setFontSize(tips, 7);
    QPalette palette = tips->palette();
    palette.setBrush(QPalette::Text, QColor(descriptionColor(page)));
    // A label draws its text in the window-text role.
    palette.setBrush(QPalette::WindowText, QColor(descriptionColor(page)));
    tips->setPalette(palette);
    tips->setWordWrap(true);
    return tips;
}

vcc::widgets::TipsLabel *addDescription(QVBoxLayout *layout, QWidget *page, const QString &text)
{
    vcc::widgets::TipsLabel *description = createTips(page, text);
    layout->addWidget(description);
    layout->addSpacing(10);
    return description;
}

vcc::widgets::SettingsGroup *addGroup(QVBoxLayout *layout, int spacing)
{
    // Created without a parent; addWidget() below hands it to the widget that the layout is
    // installed on.
    auto *group = new vcc::widgets::SettingsGroup(nullptr, vcc::widgets::SettingsGroup::ItemBackground);
    group->setSpacing(spacing);
    group->getLayout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    return group;
}

vcc::widgets::SwitchWidget *addSwitch(vcc::widgets::SettingsGroup *group, const QString &title, bool checked)
{
    auto *row = new vcc::widgets::SwitchWidget(title);
    setFontSize(row, 5);
    row->setChecked(checked);
    group->appendItem(row);
    return row;
}

QComboBox *addChoice(vcc::widgets::SettingsGroup *group, const QString &title, const QStringList &entries, int index,
                     vcc::widgets::SettingsItem **row)
{
    auto *item = new vcc::widgets::SettingsItem;
    item->addBackground();
    auto *layout = new QHBoxLayout(item);
    layout->setContentsMargins(10, 6, 10, 6);
    auto *label = new QLabel(title, item);
    setFontSize(label, 5);
    auto *box = new QComboBox(item);
    box->addItems(entries);
    // An index of -1 leaves the box with no entry chosen.
    box->setCurrentIndex(index);
    layout->addWidget(label);
    // The stretch takes the spare width, which keeps the label at the left edge and the box at the
    // right.
    layout->addStretch();
    layout->addWidget(box);
    item->setMinimumHeight(48);
    group->appendItem(item);
    // The row is handed out only on request; most of its use is through the returned box.
    if (row)
        *row = item;
    return box;
}

} // namespace SettingPage
