/*
 * Builds the assistant's settings page and runs its microphone test row. Switches take their
 * stored or queried state first and are connected afterwards, so building the page changes no
 * setting. The test row is a small state machine driven by refreshVoiceTestUI: it clears the old
 * row, builds the one for the new state and appends it to the group. During a test AqcWrapper
 * supplies level, transcript and verdict, and the verdict leads to the end row, which offers
 * another try.
 */
#include "assistantsettingwidget.h"

#include "guiblockingcall.h"

#include "aqcwrapper.h"
#include "assistantdockserviceinterface.h"
#include "assistantstateproxy.h"
#include "settingpage.h"
#include "settingsgroup.h"
#include "settingsitem.h"
#include "switchwidget.h"
#include "tipslabel.h"
#include "vbuttons.h"
#include "vfontsizemanager.h"
#include "vguiapplicationhelper.h"
#include "voiceanimationwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>
#include <QtDebug>

namespace {
// Removes a widget from its layout and deletes it once control is back in the event loop.
template <typename T>
void release(QLayout *layout, T *&widget)
{
    // Takes the pointer by reference and nulls it, so a second call for the same member does
    // nothing. Deletion is deferred because a row can be replaced from within a signal of one of
    // its own widgets, such as a click on the test button.
    if (!widget)
        return;
    if (layout)
        layout->removeWidget(widget);
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
}

const char *boolText(bool value)
{
    return value ? "true" : "false";
}
} // namespace

AssistantSettingWidget::AssistantSettingWidget(QWidget *parent) : QWidget(parent)
{
    qDebug() << "AssistantSettingWidget";
    m_oneShotTip = tr("Hello, Xiaolan. What's the weather like in Beijing?");
    m_wakeTip = tr("Say \"Hello, Xiaolan\" to wake up AI Assistant");
    m_aqc = new AqcWrapper;

    m_layout = SettingPage::createLayout(this);
    m_description = SettingPage::addDescription(
        m_layout, this,
        tr("AI Assistant boosts your productivity by executing voice commands, such as checking the weather, creating "
           "events, etc."));

    m_wakeupGroup = SettingPage::addGroup(m_layout, 1);
    auto *wakeupRow = new vcc::widgets::SettingsItem;
    wakeupRow->addBackground();
    m_wakeupGroup->appendItem(wakeupRow);
    auto *wakeupLayout = new QVBoxLayout(wakeupRow);
    wakeupLayout->setContentsMargins(0, 0, 0, 0);
    wakeupLayout->setSpacing(0);

    // Read once, for the first display. Later changes go out over D-Bus and are not written here.
    const QSettings store(QStringLiteral("sarnova"), QStringLiteral("TesselVoiceWakeuper"));
    const bool wakeup = store.value(QStringLiteral("base/enable"), false).toBool();
    const bool oneShot = store.value(QStringLiteral("base/enableOneshot"), false).toBool();

    m_wakeupSwitch = new vcc::widgets::SwitchWidget(tr("Voice Wakeup"));
    SettingPage::setFontSize(m_wakeupSwitch, 5);
    m_wakeupSwitch->setChecked(wakeup);
    // Connected after setChecked: the other way round, showing a stored "on" would send an enable
    // request each time the page is built.
    connect(m_wakeupSwitch, &vcc::widgets::SwitchWidget::checkedChanged, this,
            &AssistantSettingWidget::slotVoiceWakeupSetting);
    wakeupLayout->addWidget(m_wakeupSwitch);
    wakeupLayout->addSpacing(0);

    auto *oneShotRow = new vcc::widgets::SettingsItem;
    auto *oneShotLayout = new QVBoxLayout(oneShotRow);
    oneShotLayout->setContentsMargins(5, 5, 5, 5);
    m_oneShotBox = new QCheckBox(tr("OneShot"), oneShotRow);
    oneShotLayout->addWidget(m_oneShotBox);
    oneShotRow->setFont(VFontSizeManager::instance()->get(VFontSizeManager::SizeType(5), m_oneShotBox->font()));
    wakeupLayout->addWidget(oneShotRow);

    m_wakeupTip = SettingPage::createTips(this, QString());
    // With the wake-up off, the one-shot box stays unchecked even if the store says on, since
    // one-shot depends on it. The tip gets its text but stays hidden until slotVoiceWakeupSetting
    // shows it.
    if (!wakeup) {
        m_oneShotBox->setEnabled(false);
        m_wakeupTip->setText(m_wakeTip);
        m_wakeupTip->hide();
    } else {
        m_oneShotBox->setEnabled(true);
        m_oneShotBox->setChecked(oneShot);
        m_wakeupTip->setText(oneShot ? m_oneShotTip : m_wakeTip);
        m_wakeupTip->show();
    }
    // Connected last as well, so filling in the box above does not send the mode back.
    connect(m_oneShotBox, &QCheckBox::stateChanged, this, &AssistantSettingWidget::slotOneShotMode);
    m_layout->addWidget(m_wakeupTip);
    m_layout->addSpacing(10);

    m_settingsGroup = SettingPage::addGroup(m_layout, 10);
    QComboBox *language = SettingPage::addChoice(m_settingsGroup, tr("Language"), {tr("中文-普通话")}, 0, &m_languageRow);
    connect(language, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &AssistantSettingWidget::slotlanguageTypeChange);

    m_dockService = new AssistantDockServiceInterface(QStringLiteral("com.sarnova.zirarududoz.dock"),
                                                      QStringLiteral("/com/sarnova/zirarududoz/dockIconControl"),
                                                      QDBusConnection::sessionBus(), this);
    // Read while the page is built, without the event loop: bounded.
    m_dockService->setTimeout(kGuiCallBoundMs);
    m_dockSwitch = new vcc::widgets::SwitchWidget(tr("Show in the Dock"));
    SettingPage::setFontSize(m_dockSwitch, 5);
    m_settingsGroup->appendItem(m_dockSwitch);
    // The service speaks of hiding, the switch of showing, so the value is inverted: an answer of
    // false checks the switch. slotPluginShowSet and slotdockHideChange invert it the same way.
    QDBusPendingReply<bool> hidden = m_dockService->getDockHideStatus();
    hidden.waitForFinished();
    // No answer, or one that is no boolean, leaves the icon shown.
    m_dockSwitch->setChecked(hidden.isValid() && !hidden.isError() ? !hidden.value() : true);
    connect(m_dockService, &AssistantDockServiceInterface::dockHideChange, this, &AssistantSettingWidget::slotdockHideChange);
    connect(m_dockSwitch, &vcc::widgets::SwitchWidget::checkedChanged, this, &AssistantSettingWidget::slotPluginShowSet);

    // The first call finds no row to clear and simply adds the initial one at the end of the
    // group.
    refreshVoiceTestUI(VoiceTestInit);
    m_layout->addStretch();
}

AssistantSettingWidget::~AssistantSettingWidget()
{
    qDebug() << "~AssistantSettingWidget";
    delete m_dockService;
    // Stops a test that is still running, which needs m_aqc, so it comes before the delete. The
    // initial type is passed because it keeps no widget for another row.
    aqcClean(VoiceTestInit);
    delete m_aqc;
}

void AssistantSettingWidget::slotVoiceWakeupSetting(bool checked)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(AssistantStateProxy::kService), QStringLiteral("/zirarududoz/voicewakeuper"),
        QStringLiteral("com.sarnova.zirarududoz.voicewakeuper"), checked ? QStringLiteral("enableWkx") : QStringLiteral("disableWkx"));
    // The answer is not used: the controls below follow the switch, whatever the service replied.
    const QDBusReply<int> answer = guiBlockingCall(call);
    Q_UNUSED(answer)
    m_oneShotBox->setEnabled(checked);
    if (!checked) {
        // If the box was checked, this runs slotOneShotMode(0), so turning the wake-up off turns
        // the one-shot mode off too and resets the tip to the plain phrase. Turning the wake-up on
        // again does not bring it back.
        m_oneShotBox->setChecked(false);
        m_wakeupTip->hide();
    } else {
        m_wakeupTip->show();
    }
    update();
}

void AssistantSettingWidget::slotVoiceSourceTypeChange(int index)
{
    qDebug() << "slotVoiceSourceTypeChange" << "|" << index;
    AssistantStateProxy::setAssistantSpeaker(index);
}

void AssistantSettingWidget::slotlanguageTypeChange(int index)
{
    qDebug() << "slotlanguageTypeChange" << "|" << index;
}

void AssistantSettingWidget::slotPluginShowSet(bool checked)
{
    qDebug() << "slotPluginShowSet" << "|" << boolText(checked);
    m_dockService->setDockHideStatus(!checked);
}

void AssistantSettingWidget::slotdockHideChange(bool hide)
{
    qDebug() << "slotdockHideChange" << "|" << boolText(hide);
    m_dockSwitch->setChecked(!hide);
}

// The state is a Qt::CheckState: 0 is unchecked, and the box as used here otherwise gives 2.
void AssistantSettingWidget::slotOneShotMode(int state)
{
    AssistantStateProxy::setOneShotMode(state);
    m_wakeupTip->setText(state != 0 ? m_oneShotTip : m_wakeTip);
}

// The microphone test row.

void AssistantSettingWidget::refreshVoiceTestUI(VoiceTestUIType type)
{
    // Has to come before the builders, which assign to the same members; afterwards the old row
    // could no longer be reached to release it.
    aqcClean(type);
    m_testState = type;
    switch (type) {
    case VoiceTestInit:
        voiceTestInit();
        break;
    case VoiceTesting:
        // A test that could not start has shown its end row already.
        if (!voiceTesting())
            return;
        break;
    case VoiceTestEnd:
        voiceTestEnd();
        break;
    }
    m_settingsGroup->appendItem(m_testRow);
}

// Takes the current row apart and leaves the row's pointers null. On the way to the end row it
// keeps title and transcript, so the user still sees what was understood; on the way to another
// state both are released, and a new test begins with an empty transcript.
void AssistantSettingWidget::aqcClean(VoiceTestUIType type)
{
    const bool keep = type == VoiceTestEnd;
    release(m_rowLayout, m_resultLabel);
    // What the end row keeps goes back to the page, out of the row that is released.
    for (QLabel **label : {&m_testTitle, &m_transcript}) {
        if (!*label)
            continue;
        if (m_rowLayout)
            m_rowLayout->removeWidget(*label);
        if (keep) {
            (*label)->hide();
            (*label)->setParent(this);
        } else {
            release(nullptr, *label);
        }
    }
    // The wave exists only in the testing row, so its presence means a test was set up and has to
    // be stopped. After a failed start this calls AqcWrapper::stop as well, which copes with that.
    if (m_animation) {
        m_rowLayout->removeWidget(m_animation);
        m_animation->stopPaint();
        m_aqc->stop();
        disconnect(m_aqc, &AqcWrapper::signalUpdateAudioLevel, m_animation, &VoiceAnimationWidget::updateMaxLevel);
        disconnect(m_aqc, &AqcWrapper::signalAqcResult, this, &AssistantSettingWidget::slotAqcResult);
        release(nullptr, m_animation);
    }
    release(m_rowLayout, m_testButton);
    if (m_testRow) {
        m_settingsGroup->removeItem(m_testRow);
        // Deleting the row deletes its children, which is why the labels to be kept were given
        // back to the page before this.
        release(nullptr, m_testRow);
    }
    // The layout belongs to the row and dies with it, so it is only forgotten, not deleted.
    m_rowLayout = nullptr;
}

// Overwrites m_testRow and m_rowLayout, so aqcClean must have run first. The builders fill the
// layout; refreshVoiceTestUI puts the row into the group.
void AssistantSettingWidget::newTestRow(int left, int top, int right, int bottom)
{
    m_testRow = new vcc::widgets::SettingsItem;
    m_testRow->setMinimumHeight(120);
    m_testRow->addBackground();
    m_rowLayout = new QVBoxLayout(m_testRow);
    m_rowLayout->setContentsMargins(left, top, right, bottom);
    m_rowLayout->setSpacing(0);
}

void AssistantSettingWidget::addTitle()
{
    // Reuses the title that aqcClean kept for an end row and creates one otherwise. A kept title
    // was hidden and given a new parent, so it needs the show() below.
    if (!m_testTitle)
        m_testTitle = new QLabel(tr("Voice Test"), this);
    SettingPage::setFontSize(m_testTitle, 5);
    m_testTitle->setAlignment(Qt::Alignment(5));
    m_testTitle->setMargin(0);
    m_rowLayout->addWidget(m_testTitle, 0, Qt::AlignLeft);
    m_testTitle->show();
}

// Asked anew whenever a row is built, so a change of theme shows in the test texts with the next
// row.
QString AssistantSettingWidget::testTextColor() const
{
    return VGuiApplicationHelper::instance()->themeType() == VGuiApplicationHelper::LightType ? QStringLiteral("#8AA1B4")
                                                                                               : QStringLiteral("#C0C6D4");
}

namespace {
void setTextColor(QLabel *label, const QString &color)
{
    QPalette palette = label->palette();
    palette.setBrush(QPalette::Text, QColor(color));
    // QLabel draws its plain text with WindowText, so setting Text alone would leave the colour as
    // it was.
    palette.setBrush(QPalette::WindowText, QColor(color));
    label->setPalette(palette);
}
} // namespace

// Serves the button of both the initial and the end row. Offline, no test is started and the end
// row appears at once; after an earlier test it still carries that test's transcript.
void AssistantSettingWidget::startTest()
{
    if (AssistantStateProxy::checkNetworkState()) {
        refreshVoiceTestUI(VoiceTesting);
    } else {
        // Set before the switch of state, because voiceTestEnd reads m_resultText while it builds
        // the row.
        m_resultText = tr("Network unavailable");
        refreshVoiceTestUI(VoiceTestEnd);
    }
}

void AssistantSettingWidget::voiceTestInit()
{
    newTestRow(10, 10, 10, 10);
    addTitle();
    m_rowLayout->setAlignment(Qt::AlignTop);
    m_rowLayout->addSpacing(10);
    m_testButton = new VCommandLinkButton(tr("Click here to test"));
    SettingPage::setFontSize(m_testButton, 5);
    connect(m_testButton, &VCommandLinkButton::clicked, this, &AssistantSettingWidget::startTest);
    m_rowLayout->addWidget(m_testButton, 0, Qt::AlignCenter);
}

// Returns false when the test could not start; the end row is then already in place of the one
// built here.
bool AssistantSettingWidget::voiceTesting()
{
    newTestRow(10, 10, 0, 0);
    addTitle();
    if (!m_transcript)
        m_transcript = new QLabel(this);
    m_transcript->setMinimumWidth(340);
    m_transcript->setMaximumWidth(m_testRow->maximumWidth());
    setTextColor(m_transcript, testTextColor());
    SettingPage::setFontSize(m_transcript, 7);
    m_transcript->setAlignment(Qt::AlignCenter);
    m_rowLayout->addWidget(m_transcript, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_transcript->show();

    m_resultLabel = new QLabel(QString::fromUtf8("现在请说\"小岚，帮我预约明天早上10点的视频会议\""), this);
    m_resultLabel->setAlignment(Qt::AlignCenter);
    m_resultLabel->setWordWrap(true);
    m_resultLabel->adjustSize();
    SettingPage::setFontSize(m_resultLabel, 7);
    setTextColor(m_resultLabel, testTextColor());
    m_rowLayout->addWidget(m_resultLabel);

    qDebug() << "animationwidget start";
    // The test's level comes as 0 … 1: the wave shows it as 20 … 100, resting at 20.
    VoiceAnimationWidget::Levels levels;
    levels.resting = 20.0;
    levels.scale = 100.0;
    levels.bounded = true;
    m_animation = new VoiceAnimationWidget(levels, m_testRow);
    // When the wave reports that it has stopped, the page returns to the initial row.
    connect(m_animation, &VoiceAnimationWidget::signalStopPaint, this, [this] { refreshVoiceTestUI(VoiceTestInit); });
    m_animation->setMinimumWidth(340);
    m_animation->setMaximumWidth(m_testRow->maximumWidth());
    m_animation->setMinimumHeight(42);
    m_rowLayout->addWidget(m_animation, 0, Qt::AlignBottom);
    m_animation->startPaint();

    // Started once the row is complete, since a failure releases the whole row through
    // refreshVoiceTestUI.
    if (m_aqc->start() != 0) {
        m_resultText = tr("Service exception");
        refreshVoiceTestUI(VoiceTestEnd);
        // By now the members refer to the end row, so nothing more may be added or connected here.
        return false;
    }
    // Connected only for a test that runs; aqcClean removes this connection and the next together
    // with the wave.
    connect(m_aqc, &AqcWrapper::signalAqcResult, this, &AssistantSettingWidget::slotAqcResult);
    connect(m_aqc, &AqcWrapper::signalUpdateAudioLevel, m_animation, &VoiceAnimationWidget::updateMaxLevel);
    connect(m_aqc, &AqcWrapper::signaleIatResult, this,
            [this](QString result, IatWapper::IatResultType type, bool finish) { slotIatResult(result, type, finish); });
    m_rowLayout->addStretch();
    return true;
}

void AssistantSettingWidget::voiceTestEnd()
{
    qInfo("voiceTestEnd");
    newTestRow(10, 10, 10, 10);
    addTitle();
    // Null if no test row came before, as when the first click already finds the network
    // unavailable.
    if (m_transcript) {
        m_rowLayout->addWidget(m_transcript, 0, Qt::AlignHCenter | Qt::AlignTop);
        m_transcript->show();
    }
    m_resultLabel = new QLabel(m_resultText, this);
    m_resultLabel->setMargin(0);
    m_resultLabel->setAlignment(Qt::AlignCenter);
    m_resultLabel->setWordWrap(true);
    m_resultLabel->adjustSize();
    SettingPage::setFontSize(m_resultLabel, 7);
    setTextColor(m_resultLabel, testTextColor());
    m_rowLayout->addWidget(m_resultLabel);
    m_rowLayout->addSpacing(0);
    m_testButton = new VCommandLinkButton(tr("Click here to test again"));
    SettingPage::setFontSize(m_testButton, 5);
    connect(m_testButton, &VCommandLinkButton::clicked, this, &AssistantSettingWidget::startTest);
    m_rowLayout->addWidget(m_testButton, 0, Qt::AlignHCenter | Qt::AlignTop);
}

// Chooses the message for a verdict by looking for known codes in its text, then corrects it by
// what the dictation heard, and ends the test by moving to the end row.
void AssistantSettingWidget::slotAqcResult(const QString &result)
{
    qDebug() << "slotAqcResult" << "result:" << result;
    QString message;
    int code = 1000;
    // Each check on its own, in this order: a later hit overrides an earlier one.
    const struct {
        const char *code;
        QString message;
    } checks[] = {{"1000", tr("It sounds good")},
                  {"1004", tr("Turn down the input volume and try again")},
                  {"1005", tr("Turn up the input volume and try again")},
                  {"1008", tr("Too many noises")},
                  {"1003", tr("No sound recorded")}};
    // Codes are searched as substrings. A text with both 1000 and 1004 first gets "It sounds
    // good", then "Turn down the input volume and try again", and leaves code at 1004.
    for (const auto &check : checks) {
        if (!result.contains(QLatin1String(check.code)))
            continue;
        message = check.message;
        // 1000 never overwrites the code, which already starts at that value. It therefore stays
        // 1000 both for a good verdict and for a text without a known code.
        if (qstrcmp(check.code, "1000") != 0)
            code = QByteArray(check.code).toInt();
    }
    const QString transcript = m_transcript ? m_transcript->text() : QString();
    // Handles verdicts that contradict the transcript: 1003, no sound, although words were
    // recognised, or 1000 although none were. Both ask for more volume. With the transcript
    // "hello", 1000 keeps "It sounds good" and 1003 is replaced; with an empty transcript it is
    // the reverse.
    if ((!transcript.isEmpty() && code == 1003) || (transcript.isEmpty() && code == 1000))
        message = tr("Turn up the input volume and try again");
    m_resultText = message;
    refreshVoiceTestUI(VoiceTestEnd);
}

QString AssistantSettingWidget::transcriptText() const
{
    return m_transcript ? m_transcript->text() : QString();
}

// Does nothing when there is no transcript label, so a result that arrives once the page is back
// in its initial state is dropped.
void AssistantSettingWidget::slotIatResult(QString result, int type, bool finish)
{
    Q_UNUSED(type)
    Q_UNUSED(finish)
    if (!m_transcript)
        return;
    // Each result replaces the shown text, so slotAqcResult judges by the last one received, not
    // by a sum of them.
    m_transcript->clear();
    m_transcript->setText(result);
}
