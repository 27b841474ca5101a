/*
 * Switches the bar between typing and listening and turns input into signals. setTextInputMode()
 * is the one place that changes the mode: it moves the field and button in or out of the layout
 * and starts or stops the timer whose ticks repaint the waves. initLayout() must run once before
 * the bar is shown in use, since it installs the layout. Volume reports only move targetLevel;
 * tick() brings currentLevel along.
 */
#include "bottomwidget.h"

#include "naxocontroler.h"
#include "vbuttons.h"
#include "vfontsizemanager.h"
#include "vlineedit.h"
#include "voicewave.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

// The archive's resources are only linked in when something refers to them.
static void initUiResources()
{
    // Q_INIT_RESOURCE declares an external function, so it has to be used outside any namespace.
    Q_INIT_RESOURCE(ui);
}

BottomWidget::BottomWidget(QWidget *parent)
    : QWidget(parent)
    , m_textEdit(new VLineEdit(this))
    , m_voiceButton(new VFloatingButton(this))
    , m_layout(new QHBoxLayout)
    , animationTimer(new QTimer(this))
{
    initUiResources();
    // Queued connections can carry a SystemMode argument only once the type is registered.
    qRegisterMetaType<SystemMode>("SystemMode");
    phase1 = phase2 = phase3 = 0;
    connect(m_voiceButton, &QAbstractButton::clicked, this, &BottomWidget::slotRecodBtn);
    rising = true;
    targetLevel = 10;
    connect(animationTimer, &QTimer::timeout, this, &BottomWidget::tick, Qt::DirectConnection);
    currentLevel = 5;
}

BottomWidget::~BottomWidget()
{
    // After setLayout() the widget owns the layout; before that it has no parent and would leak.
    if (!layout())
        delete m_layout; // never installed
}

void BottomWidget::initLayout(int width, int height)
{
    resize(width, height);
    m_layout->setSpacing(10);
    m_layout->setContentsMargins(10, 10, 10, 10);
    setLayout(m_layout);
    m_voiceButton->setIcon(QIcon(QStringLiteral(":/res/voice_btn.svg")));
    m_voiceButton->setFixedSize(36, 36);
    m_textEdit->setPlaceholderText(tr("Speak or input text here"));
    m_textEdit->setMaxLength(200);
    // Leaves room for the button: a bar 400 wide allows a field of 364.
    m_textEdit->setMaximumWidth(this->width() - m_voiceButton->width());
    m_textEdit->setFixedHeight(36);
    m_textEdit->setFont(VFontSizeManager::instance()->get(VFontSizeManager::T7, m_textEdit->font()));
}

void BottomWidget::setTextInputMode(bool textMode)
{
    if (textMode) {
        m_voiceButton->show();
        m_textEdit->show();
        m_layout->setAlignment(Qt::AlignCenter);
        // A repeated switch keeps one entry of each.
        m_layout->removeWidget(m_textEdit);
        m_layout->removeWidget(m_voiceButton);
        m_layout->addWidget(m_textEdit);
        m_layout->addWidget(m_voiceButton);
        animationTimer->stop();
        phase1 = phase2 = phase3 = 0;
        currentLevel = 5;
        targetLevel = 25;
        update();
        listening = false;
    } else {
        m_voiceButton->hide();
        m_textEdit->hide();
        m_layout->removeWidget(m_textEdit);
        m_layout->removeWidget(m_voiceButton);
        m_layout->setAlignment(Qt::AlignBottom);
        // Each timeout runs tick(), which moves the level and repaints.
        animationTimer->start(VoiceWave::kTickIntervalMs);
        listening = true;
    }
}

void BottomWidget::setInputEnabled(bool enabled)
{
    m_textEdit->setEnabled(enabled);
    m_voiceButton->setEnabled(enabled);
}

void BottomWidget::sendVoiceText(const QString &text)
{
    // Set before the signal, so that a directly connected receiver already sees how this turn
    // began.
    startedByVoice = true;
    emit signalSendMessage(NaxoControler::MSG_QUESTION, text);
}

bool BottomWidget::isAnimating() const
{
    return animationTimer->isActive();
}

void BottomWidget::tick()
{
    VoiceWave::tick(currentLevel, targetLevel, rising);
    update();
}

void BottomWidget::slotUpdateCurrentAudioVolume(double value)
{
    // A value of 0.1 gives 10 and is raised to 25, 0.6 gives 60, and 3 is capped at 100.
    const double level = value * 100;
    // Not above 25, a level that is not a number included, gives 25.
    targetLevel = level > 25 ? std::min(level, 100.0) : 25;
}

void BottomWidget::slotRecodBtn()
{
    setTextInputMode(false);
    startedByVoice = true;
    emit signalStartNAXOBtnClicked();
}

void BottomWidget::mouseReleaseEvent(QMouseEvent *)
{
    // In text mode a click on the bar's bare area must not stop anything.
    if (!listening)
        return;
    setTextInputMode(true);
    emit signalStopNAXO(SYS_DIALOGUE);
}

void BottomWidget::keyPressEvent(QKeyEvent *event)
{
    qDebug() << "keyPressEvent";
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    QString text = m_textEdit->text();
    if (text.isEmpty())
        return;
    // One space or line feed off each end per pass; tabs stay.
    const auto trimmable = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\n'); };
    // Repeats until a pass removes nothing. For " \n hi " the passes leave "\n hi", then " hi",
    // then "hi", and the fourth ends the loop. Text made up only of blanks and line feeds clears
    // the field and sends nothing.
    for (;;) {
        bool removed = false;
        if (!text.isEmpty() && trimmable(text.front())) {
            text.remove(0, 1);
            removed = true;
        }
        if (!text.isEmpty() && trimmable(text.back())) {
            text.chop(1);
            removed = true;
        }
        if (text.isEmpty()) {
            m_textEdit->clear();
            return;
        }
        if (!removed)
            break;
    }
    startedByVoice = false;
    emit signalSendMessage(NaxoControler::MSG_QUESTION, text);
    m_textEdit->clear();
    qInfo() << "[time measurement] enter-key nlp interactive triggle";
}

// The empty override drops QWidget's own reaction to a focus change, which is a repaint.
void BottomWidget::focusInEvent(QFocusEvent *) {}

void BottomWidget::focusOutEvent(QFocusEvent *) {}

void BottomWidget::paintEvent(QPaintEvent *)
{
    // The waves belong to wave mode; in text mode the bar paints nothing itself.
    if (!listening)
        return;
    QPainter painter(this);
    VoiceWave::paint(painter, width(), height(), currentLevel, phase1, phase2, phase3);
}
