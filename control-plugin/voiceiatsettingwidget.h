/*
 * Declares a page whose constructor fills the controls once and whose two slots pass later changes
 * on.
 */
#pragma once

#include "vccwidgetsfwd.h"

#include <QWidget>

class QVBoxLayout;

// The dictation page: its shortcut, the dictation switch and its language.
class VoiceIatSettingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VoiceIatSettingWidget(QWidget *parent = nullptr);
    ~VoiceIatSettingWidget() override;

public slots:
    void slotVoiceSetting(bool checked);
    void slotlanguageTypeChange(int index);

private:
    QVBoxLayout *m_layout;
    vcc::widgets::TipsLabel *m_description;
    vcc::widgets::SettingsGroup *m_group;
    vcc::widgets::SwitchWidget *m_switch;
    // Filled through an output argument of addChoice, unlike the pointers above, which take return
    // values.
    vcc::widgets::SettingsItem *m_languageRow = nullptr;
};
