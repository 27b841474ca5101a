/*
 * Fills the translation page from the assistant's state and sends the user's changes back through
 * AssistantStateProxy. The state is read once, in the constructor, where each row is given its
 * value before its signal is connected. Afterwards data flows only outwards, from the two slots to
 * the proxy.
 */
#include "texttranslatesettingwidget.h"

#include "assistantstateproxy.h"
#include "settingpage.h"
#include "switchwidget.h"

#include <QComboBox>
#include <QVBoxLayout>
#include <QtDebug>

TextTranslateSettingWidget::TextTranslateSettingWidget(QWidget *parent) : QWidget(parent)
{
    qDebug() << "TextTranslateSettingWidget";
    m_layout = SettingPage::createLayout(this);
    // Read once for the text below, so a shortcut changed later shows up only on a newly built
    // page.
    const QString shortcut = AssistantStateProxy::getShortCut(QStringLiteral("translation"), 0);
    m_description = SettingPage::addDescription(
        m_layout, this,
        tr("Press the shortcuts (%1) or click \"Translation\" in the context menu to translate the selected text.")
            .arg(shortcut));
    m_group = SettingPage::addGroup(m_layout, 10);

    const QString path = QLatin1String(AssistantStateProxy::kTransPath);
    const QString interface = QLatin1String(AssistantStateProxy::kTransInterface);
    // The value the switch shows if readBool() leaves it unwritten.
    bool enabled = false;
    AssistantStateProxy::readBool(path, interface, QStringLiteral("getTransEnable"), &enabled);
    m_switch = SettingPage::addSwitch(m_group, tr("Translation"), enabled);
    connect(m_switch, &vcc::widgets::SwitchWidget::checkedChanged, this, &TextTranslateSettingWidget::slotVoiceSetting);

    QString direction = QStringLiteral("en|cn");
    AssistantStateProxy::readString(path, interface, QStringLiteral("getTransLanguage"), &direction);
    // Only "cn|en" selects entry 0; "en|cn" and any other text select entry 1.
    // slotlanguageTypeChange() holds the reverse mapping, so the two must change together with the
    // order of the entries.
    QComboBox *box = SettingPage::addChoice(m_group, tr("Language"), {tr("CN-EN"), tr("EN-CN")},
                                            direction == QLatin1String("cn|en") ? 0 : 1, &m_languageRow);
    // The signal has several overloads in Qt 5, so the one carrying the index is picked
    // explicitly.
    connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TextTranslateSettingWidget::slotlanguageTypeChange);
    m_layout->addStretch();
}

TextTranslateSettingWidget::~TextTranslateSettingWidget()
{
    qDebug() << "~TextTranslateSettingWidget";
}

void TextTranslateSettingWidget::slotVoiceSetting(bool checked)
{
    qDebug() << "slotVoiceSetting" << "|" << (checked ? "true" : "false");
    // Despite the slot's name, this sets the translation switch's state, not a voice setting.
    AssistantStateProxy::setAssistantTransState(checked);
}

void TextTranslateSettingWidget::slotlanguageTypeChange(int index)
{
    qDebug() << "slotlanguageTypeChange" << "|" << index;
    // Index 1 sends "en|cn"; any other index, including -1 for no choice, sends "cn|en".
    AssistantStateProxy::setAssistantTransLang(index == 1 ? QStringLiteral("en|cn") : QStringLiteral("cn|en"));
}
