/*
 * Declares a page whose constructor builds the rows and connects them to the two public slots,
 * which pass each change on.
 */
#pragma once

#include "vccwidgetsfwd.h"

#include <QWidget>

class QVBoxLayout;

// The text-translation page: its shortcut, the translation switch and the
// translation direction.
class TextTranslateSettingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TextTranslateSettingWidget(QWidget *parent = nullptr);
    ~TextTranslateSettingWidget() override;

public slots:
    void slotVoiceSetting(bool checked);
    // Takes the position in the combo box, not a language code.
    void slotlanguageTypeChange(int index);

private:
    QVBoxLayout *m_layout;
    vcc::widgets::TipsLabel *m_description;
    vcc::widgets::SettingsGroup *m_group;
    vcc::widgets::SwitchWidget *m_switch;
    // Filled in by addChoice() during construction.
    vcc::widgets::SettingsItem *m_languageRow = nullptr;
};
