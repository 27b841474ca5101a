/*
 * Declares a page that reads its values once, in the constructor, and has one slot for each of its
 * three controls.
 */
#pragma once

#include "vccwidgetsfwd.h"

#include <QWidget>

class QVBoxLayout;

// The speech-output page: its shortcut, the read-aloud and speech-widget
// switches and the voice.
class VoiceTTSSettingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VoiceTTSSettingWidget(QWidget *parent = nullptr);
    ~VoiceTTSSettingWidget() override;

public slots:
    void slotVoiceTTSSetting(bool checked);
    void slotVoiceTTSWindowSetting(bool checked);
    void slotVoiceSourceTypeChange(int index);

private:
    QVBoxLayout *m_layout;
    vcc::widgets::TipsLabel *m_description;
    vcc::widgets::SettingsGroup *m_group;
    vcc::widgets::SwitchWidget *m_ttsSwitch;
    vcc::widgets::SwitchWidget *m_windowSwitch;
    // Filled through an output argument of addChoice, while the other members are assigned from
    // return values in the constructor.
    vcc::widgets::SettingsItem *m_voiceRow = nullptr;
};
