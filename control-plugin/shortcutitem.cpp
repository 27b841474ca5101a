/*
 * Lays out a shortcut row and switches it between key caps, the field for a new shortcut and the
 * edit buttons. m_info keeps the title and the accelerator exactly as they were set, while the
 * widgets show shortened forms of them; the signals carry m_info, so receivers get the unshortened
 * values. Fitting the title depends on the laid-out widths and is therefore put off to the event
 * loop.
 */
#include "shortcutitem.h"

#include "shortcutkey.h"
#include "vbuttons.h"
#include "vicontheme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTimer>

ShortcutItem::ShortcutItem(QFrame *parent)
    : SettingsItem(parent)
    , m_shortcutEdit(new QLineEdit(this))
    , m_title(new QLabel(this))
    , m_delBtn(new VIconButton(VStyle::SP_DeleteButton, this))
    , m_editBtn(new VIconButton(this))
    , m_shortKey(new ShortcutKey(this))
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    setMinimumHeight(40);
    setMouseTracking(true);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(2);

    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_title->setWordWrap(false);
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_title, 0, Qt::AlignLeft);

    m_editBtn->setIcon(VIconTheme::findIcon(QStringLiteral("vcc_edit")));
    m_editBtn->hide();
    m_editBtn->setFixedSize(16, 16);
    layout->addWidget(m_editBtn, 1);
    layout->addStretch();

    m_delBtn->hide();
    m_delBtn->setFixedSize(16, 16);
    layout->addWidget(m_delBtn, 1);

    layout->addWidget(m_shortKey, 0);

    m_shortcutEdit->setReadOnly(true);
    m_shortcutEdit->setPlaceholderText(tr("Enter a new shortcut"));
    m_shortcutEdit->hide();
    layout->addWidget(m_shortcutEdit, 0, Qt::AlignRight | Qt::AlignVCenter);

    connect(m_editBtn, &VIconButton::clicked, this, &ShortcutItem::onShortcutEdit);
    connect(m_delBtn, &VIconButton::clicked, this, &ShortcutItem::onRemoveClick);
}

void ShortcutItem::setTitle(const QString &title)
{
    m_title->setText(title);
    m_info.name = title;
    // Runs once control is back in the event loop, so a shortcut set right after the title, as in
    // setShortcutInfo(), already counts in the width.
    QTimer::singleShot(0, this, &ShortcutItem::updateTitleSize);
}

void ShortcutItem::setShortcut(const QString &shortcut)
{
    m_shortcutEdit->hide();
    m_shortKey->show();
    // "<Control><Alt>T" loses each "<" and has each ">" turned into "-", giving "Control-Alt-T",
    // then "Ctrl-Alt-T" and so three caps.
    QString keys = shortcut;
    keys.remove(QLatin1Char('<'));
    keys.replace(QLatin1Char('>'), QLatin1Char('-'));
    // Left and right variants of a key ("Super_L", "Shift_R") lose their
    // side; "_L" inside a name ("Caps_Lock") stays.
    static const QRegularExpression side(QStringLiteral("_[LR](?=-|$)"));
    // Has to follow the bracket replacement, because the pattern looks for "-" or the end after
    // the side: "Super_L-Z" becomes "Super-Z".
    keys.remove(side);
    keys.replace(QStringLiteral("Control"), QStringLiteral("Ctrl"));
    // An empty shortcut splits into one empty string, which KeyLabel shows as "None".
    m_shortKey->setTextList(keys.split(QLatin1Char('-')));
    m_info.accels = shortcut;
}

void ShortcutItem::setShortcutInfo(const ShortcutInfo &info)
{
    setTitle(info.name);
    setShortcut(info.accels);
}

int ShortcutItem::titleRoom() const
{
    // For a row 400 pixels wide with caps of 120, the title gets 400 - 120 - 32 = 248.
    return width() - m_shortKey->width() - 32;
}

void ShortcutItem::updateTitleSize()
{
    show();
    const int room = titleRoom();
    const QFontMetrics metrics(m_title->font());
    const QString text = m_title->text();
    // A title that is too wide is cut to half the room, not to all of it: with 248 pixels free, a
    // title of 300 ends up at most 124 wide. Only the label changes; m_info.name keeps the whole
    // title.
    if (metrics.horizontalAdvance(text) > room)
        m_title->setText(metrics.elidedText(text, Qt::ElideRight, room / 2));
}

void ShortcutItem::onEditMode(bool value)
{
    m_delBtn->setVisible(value);
    m_editBtn->setVisible(value);
    m_shortKey->setVisible(!value);
    update();
}

void ShortcutItem::onRemoveClick()
{
    emit requestRemove(m_info);
}

void ShortcutItem::onShortcutEdit()
{
    emit shortcutEditChanged(m_info);
}

void ShortcutItem::mouseReleaseEvent(QMouseEvent *event)
{
    // A visible delete button means edit mode, where a click beside the buttons does nothing.
    if (m_delBtn->isVisible())
        return;
    // A second click while the field is open takes the caps back without telling anyone.
    if (m_shortcutEdit->isVisible()) {
        m_shortcutEdit->hide();
        m_shortKey->show();
        return;
    }
    // The event's position is relative to this row, whereas rect() of the caps starts at their own
    // corner, so the point is converted first.
    const QPoint inKeys = m_shortKey->mapFrom(this, event->localPos().toPoint());
    if (m_shortKey->rect().contains(inKeys)) {
        m_shortKey->hide();
        m_shortcutEdit->show();
        // Sent after the swap, so a receiver that calls setShortcut() at once gets the caps shown
        // again.
        emit requestUpdateKey(m_info);
    } else {
        m_shortcutEdit->hide();
        m_shortKey->show();
    }
}

void ShortcutItem::resizeEvent(QResizeEvent *event)
{
    SettingsItem::resizeEvent(event);
    const QFontMetrics metrics(m_title->font());
    // The check measures the text now shown, which may already be elided. Either change of text
    // waits for the event loop, so the label isn't altered in the middle of a resize.
    if (metrics.horizontalAdvance(m_title->text()) > titleRoom())
        QTimer::singleShot(0, this, &ShortcutItem::updateTitleSize);
    else
        QTimer::singleShot(0, this, [this] { m_title->setText(m_info.name); });
}
