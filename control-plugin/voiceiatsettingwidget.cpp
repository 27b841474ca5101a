/*
 * Builds a settings page from the state the assistant reports and sends the user's changes back to
 * it. The constructor reads the shortcut, the enabled flag and the language through
 * AssistantStateProxy and sets the controls from them; after that, control flows only from the
 * controls through the two slots. Nothing here listens for changes made elsewhere, so the page
 * shows the state as it was at construction.
 */
#include "voiceiatsettingwidget.h"

#include "assistantstateproxy.h"
#include "settingpage.h"
#include "switchwidget.h"

#include <QComboBox>
#include <QVBoxLayout>
#include <QtDebug>

VoiceIatSettingWidget::VoiceIatSettingWidget(QWidget *parent) : QWidget(parent)
{
    qDebug() << "VoiceIatSettingWidget";
    m_layout = SettingPage::createLayout(this);
    const QString shortcut = AssistantStateProxy::getShortCut(QStringLiteral("speech-to-text"), 0);
    m_description = SettingPage::addDescription(
        m_layout, this,
        tr("Press the shortcuts (%1) or click \"Speech to Text\" in the context menu to convert your speech to text.")
            .arg(shortcut));
    m_group = SettingPage::addGroup(m_layout, 10);

    // Initialised so that the switch starts off if the read writes nothing.
    bool enabled = false;
    AssistantStateProxy::readBool(QLatin1String(AssistantStateProxy::kIatPath),
                                  QLatin1String(AssistantStateProxy::kIatInterface), QStringLiteral("getIatEnable"), &enabled);
    qDebug() << "AssistantStateProxy::queryVoiceIatState()" << (enabled ? "true" : "false");
    m_switch = SettingPage::addSwitch(m_group, tr("Speech to Text"), enabled);
    // Connected only after the switch has its initial state, so building the page cannot send that
    // state back as a change.
    connect(m_switch, &vcc::widgets::SwitchWidget::checkedChanged, this, &VoiceIatSettingWidget::slotVoiceSetting);

    QString language = QStringLiteral("zh_cn");
    AssistantStateProxy::readString(QLatin1String(AssistantStateProxy::kIatPath),
                                    QLatin1String(AssistantStateProxy::kIatInterface), QStringLiteral("getIatLanguage"),
                                    &language);
    // The order of the labels matters: row 0 stands for zh_cn, and any other code selects row 1,
    // which slotlanguageTypeChange sends as en_us.
    QComboBox *box = SettingPage::addChoice(m_group, tr("Language"), {tr("中文-普通话"), tr("English")},
                                            language == QLatin1String("zh_cn") ? 0 : 1, &m_languageRow);
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &VoiceIatSettingWidget::slotlanguageTypeChange);
    m_layout->addStretch();
}

VoiceIatSettingWidget::~VoiceIatSettingWidget()
{
    qDebug() << "~VoiceIatSettingWidget";
}

void VoiceIatSettingWidget::slotVoiceSetting(bool checked)
{
    qDebug() << "slotVoiceSetting" << "|" << (checked ? "true" : "false");
    AssistantStateProxy::setVoiceIatState(checked);
}

void VoiceIatSettingWidget::slotlanguageTypeChange(int index)
{
    qDebug() << "slotlanguageTypeChange" << "|" << index;
    AssistantStateProxy::send(QLatin1String(AssistantStateProxy::kIatPath), QLatin1String(AssistantStateProxy::kIatInterface),
                              QStringLiteral("setIatLanguage"),
                              {index == 0 ? QStringLiteral("zh_cn") : QStringLiteral("en_us")}, false);
}
