#pragma once

#include "vccwidgetsfwd.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QVBoxLayout;
class QWidget;


// The frame the settings pages share: the page layout, the description under
// the toolkit's smaller font in the description colour, the group of rows,
// switch rows and choice rows. Rows are connected by the page only after
// their state is set, so building a page sends nothing.
namespace SettingPage {

// "#8AA1B4" when the page palette's bright text is black (light theme), else "#C0C6D4".
QString descriptionColor(const QWidget *page);
// The toolkit's size type (0 … 9) applied to the widget's own font.
void setFontSize(QWidget *widget, int sizeType);

QVBoxLayout *createLayout(QWidget *page);
// A word-wrapped tip in the description's font, colour and left margin.
vcc::widgets::TipsLabel *createTips(QWidget *page, const QString &text);
// The description followed by 10 pixels of spacing.
vcc::widgets::TipsLabel *addDescription(QVBoxLayout *layout, QWidget *page, const QString &text);
vcc::widgets::SettingsGroup *addGroup(QVBoxLayout *layout, int spacing);
vcc::widgets::SwitchWidget *addSwitch(vcc::widgets::SettingsGroup *group, const QString &title, bool checked);
// A row with its background holding the label and a combo box of entries.
QComboBox *addChoice(vcc::widgets::SettingsGroup *group, const QString &title, const QStringList &entries,
                     int index, vcc::widgets::SettingsItem **row = nullptr);

} // namespace SettingPage
