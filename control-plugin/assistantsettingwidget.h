#pragma once

#include "vccwidgetsfwd.h"

#include <QString>
#include <QWidget>

class AqcWrapper;
class AssistantDockServiceInterface;
class QCheckBox;
class QLabel;
class QVBoxLayout;
class VCommandLinkButton;
class VoiceAnimationWidget;

// The assistant page: voice wake-up and its one-shot mode, the recognition
// language, the dock icon and, as its last row, the microphone test. It
// reads the wake-up store and the dock state once and sends every change at
// once.
class AssistantSettingWidget : public QWidget
{
    Q_OBJECT
public:
    enum VoiceTestUIType { VoiceTestInit = 0, VoiceTesting = 1, VoiceTestEnd = 2 };
    Q_ENUM(VoiceTestUIType)

    explicit AssistantSettingWidget(QWidget *parent = nullptr);
    ~AssistantSettingWidget() override;

    void init() {}
    void refreshVoiceTestUI(VoiceTestUIType type);
    VoiceTestUIType voiceTestState() const { return m_testState; }
    AqcWrapper *aqcWrapper() const { return m_aqc; }
    // What the end row says, and the latest recognised text.
    QString resultText() const { return m_resultText; }
    QString transcriptText() const;

public slots:
    void slotVoiceWakeupSetting(bool checked);
    void slotVoiceSourceTypeChange(int index);
    void slotlanguageTypeChange(int index);
    void slotPluginShowSet(bool checked);
    void slotdockHideChange(bool hide);
    void slotOneShotMode(int state);
    void slotAqcResult(const QString &result);
    void slotIatResult(QString result, int type, bool finish);

private:
    void aqcClean(VoiceTestUIType type);
    void voiceTestInit();
    bool voiceTesting();
    void voiceTestEnd();
    void startTest();
    void newTestRow(int left, int top, int right, int bottom);
    void addTitle();
    QString testTextColor() const;

    QVBoxLayout *m_layout;
    vcc::widgets::TipsLabel *m_description;
    vcc::widgets::SettingsGroup *m_wakeupGroup;
    vcc::widgets::SwitchWidget *m_wakeupSwitch;
    vcc::widgets::TipsLabel *m_wakeupTip;
    vcc::widgets::SettingsGroup *m_settingsGroup;
    vcc::widgets::SettingsItem *m_languageRow;
    vcc::widgets::SwitchWidget *m_dockSwitch;
    AssistantDockServiceInterface *m_dockService;
    QCheckBox *m_oneShotBox;
    QString m_oneShotTip;
    QString m_wakeTip;

    QLabel *m_resultLabel = nullptr;
    QVBoxLayout *m_rowLayout = nullptr;
    VoiceAnimationWidget *m_animation = nullptr;
    VCommandLinkButton *m_testButton = nullptr;
    vcc::widgets::SettingsItem *m_testRow = nullptr;
    QLabel *m_testTitle = nullptr;
    AqcWrapper *m_aqc;
    QString m_resultText;
    QLabel *m_transcript = nullptr;
    VoiceTestUIType m_testState = VoiceTestInit;
};
