/*
 * Builds a settings page for speech output and forwards each change the user makes. The
 * constructor reads the current values through AssistantStateProxy, creates two switches and a
 * choice from them, and connects each control to its own slot. The slots keep no copy of the new
 * value and do not touch the other controls, so switching speech off leaves the widget switch and
 * the voice as they are.
 */
#include "voicettssettingwidget.h"

#include "assistantstateproxy.h"
#include "settingpage.h"
#include "switchwidget.h"

#include <QComboBox>
#include <QVBoxLayout>
#include <QtDebug>

VoiceTTSSettingWidget::VoiceTTSSettingWidget(QWidget *parent) : QWidget(parent)
{
    qDebug() << "VoiceTTSSettingWidget";
    m_layout = SettingPage::createLayout(this);
    const QString shortcut = AssistantStateProxy::getShortCut(QStringLiteral("text-to-speech"), 0);
    m_description = SettingPage::addDescription(
        m_layout, this,
        tr("Press the shortcuts (%1) or click \"Text to Speech\" in the context menu to read the selected text out.")
            .arg(shortcut));
    m_group = SettingPage::addGroup(m_layout, 10);

    const QString path = QLatin1String(AssistantStateProxy::kTtsPath);
    const QString interface = QLatin1String(AssistantStateProxy::kTtsInterface);
    // Both flags start as false, so a read that writes nothing leaves its switch off.
    bool enabled = false;
    AssistantStateProxy::readBool(path, interface, QStringLiteral("getTTSEnable"), &enabled);
    m_ttsSwitch = SettingPage::addSwitch(m_group, tr("Text to Speech"), enabled);
    // Each control is connected after its initial value is set; connecting earlier could send the
    // value just read straight back.
    connect(m_ttsSwitch, &vcc::widgets::SwitchWidget::checkedChanged, this, &VoiceTTSSettingWidget::slotVoiceTTSSetting);

    bool window = false;
    AssistantStateProxy::readBool(path, interface, QStringLiteral("getEnableWindow"), &window);
    m_windowSwitch = SettingPage::addSwitch(m_group, tr("Show Speech Widget"), window);
    connect(m_windowSwitch, &vcc::widgets::SwitchWidget::checkedChanged, this,
            &VoiceTTSSettingWidget::slotVoiceTTSWindowSetting);

    // The speaker number is used directly as the row, and slotVoiceSourceTypeChange sends the row
    // back unchanged. The order Female 0, Male 1, Children 2 is therefore part of the setting, and
    // a new label in front would shift the others.
    QComboBox *box = SettingPage::addChoice(m_group, tr("Voice Gender"), {tr("Female"), tr("Male"), tr("Children")},
                                            AssistantStateProxy::getVoiceTTSSpeaker(), &m_voiceRow);
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VoiceTTSSettingWidget::slotVoiceSourceTypeChange);
    m_layout->addStretch();
}

VoiceTTSSettingWidget::~VoiceTTSSettingWidget()
{
    qDebug() << "~VoiceTTSSettingWidget";
}

void VoiceTTSSettingWidget::slotVoiceTTSSetting(bool checked)
{
    qDebug() << "slotVoiceTTSSetting" << "|" << (checked ? "true" : "false");
    AssistantStateProxy::setVoiceTTSState(checked);
}

void VoiceTTSSettingWidget::slotVoiceTTSWindowSetting(bool checked)
{
    AssistantStateProxy::setVoiceTTSWindowState(checked);
}

void VoiceTTSSettingWidget::slotVoiceSourceTypeChange(int index)
{
    qDebug() << "slotVoiceSourceTypeChange" << "|" << index;
    AssistantStateProxy::setVoiceTTSSpeaker(index);
}
