/*
 * Shows one contact as a row and, inside a message card, lets a click toggle its selection. One of
 * the two insert methods adds the labels and a hidden check box and stores the contact; until then
 * clicks do nothing. After that, mouseReleaseEvent shows or hides the check box and keeps the
 * card's count of remaining selections in step with m_selected.
 */
#include "titleitem.h"

#include <QCheckBox>
#include <QHBoxLayout>

#include "conferencemsgstaticwidget.h"
#include "vguiapplicationhelper.h"
#include "vlabel.h"

TiTleItem::TiTleItem(QString title, QWidget *parent)
    : CustomizeItem(parent), m_layout(new QHBoxLayout)
{
    Q_UNUSED(title)
    m_layout->setContentsMargins(10, 10, 10, 10);
    m_layout->setSpacing(0);
    m_layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setLayout(m_layout);
    setFixedSize(330, 40);
    setBottomRadius(true);
    // Null under any other kind of parent, such as ContactWidget, and clicks are then ignored. The
    // card is taken from the constructor argument, so reparenting the row later does not change
    // it.
    m_card = qobject_cast<ConferenceMsgStaticWidget *>(parent);
}

// The alpha applies to the text only, from 0 to 255: 178 is about 70 percent opaque, 153 is 60
// percent. The background goes to this row, not to the given widget. The theme is read at the time
// of the call.
void TiTleItem::setWidgetColor(QWidget *widget, int alpha)
{
    const bool light = VGuiApplicationHelper::instance()->themeType() == VGuiApplicationHelper::LightType;
    setBackGroundColor(light ? QColor(0, 0, 0, 7) : QColor(255, 255, 255, 12));
    QColor text = light ? QColor(Qt::black) : QColor(Qt::white);
    text.setAlpha(alpha);
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(text));
    widget->setPalette(palette);
}

void TiTleItem::insertConferenceMsg(UserInfo contact)
{
    m_nameLabel = new VLabel(QString(), this);
    setWidgetColor(m_nameLabel, 178);
    m_layout->addWidget(m_nameLabel);
    m_layout->addSpacing(20);
    // An empty name or a single space counts as no name, and the ID mark is left out.
    if (!contact.name.isEmpty() && contact.name != QLatin1String(" ")) {
        m_idLabel = new VLabel(QStringLiteral("ID"), this);
        setWidgetColor(m_idLabel, 153);
        m_layout->addWidget(m_idLabel);
        m_layout->addSpacing(10);
    }
    m_accountLabel = new VLabel(QString(), this);
    setWidgetColor(m_accountLabel, 153);
    m_layout->addWidget(m_accountLabel);
    // Stays out of the layout until the row is selected, but must exist already, because the click
    // handler returns early without it.
    m_checkBox = new QCheckBox(this);
    m_checkBox->hide();
    // A contact without a remark name shows its account in both labels.
    m_nameLabel->setText(contact.remarkName.isEmpty() ? contact.account : contact.remarkName);
    m_accountLabel->setText(contact.account);
    m_contact = contact;
}

void TiTleItem::insertSinglePersonName(UserInfo contact)
{
    m_layout->addStretch(0);
    m_nameLabel = new VLabel(contact.name, this);
    setWidgetColor(m_nameLabel, 178);
    m_layout->addWidget(m_nameLabel);
    m_layout->addStretch(1);
    m_checkBox = new QCheckBox(this);
    m_checkBox->hide();
    m_layout->addWidget(m_checkBox);
    m_layout->addStretch(0);
    m_contact = contact;
}

void TiTleItem::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_card || !m_checkBox)
        return;
    // Each selected row holds one unit of the card's count. With 1 left, selecting a row brings it
    // to 0 and other unselected rows stop responding; deselecting brings it back to 1. Deselection
    // is tested first, so it still works at 0.
    if (m_selected) {
        m_selected = false;
        m_layout->removeWidget(m_checkBox);
        m_checkBox->setChecked(false);
        m_checkBox->hide();
        m_card->setRemainingSelections(m_card->remainingSelections() + 1);
    } else if (m_card->remainingSelections() > 0) {
        m_selected = true;
        m_layout->addWidget(m_checkBox, 1, Qt::AlignRight);
        m_checkBox->setChecked(true);
        m_checkBox->show();
        m_card->setRemainingSelections(m_card->remainingSelections() - 1);
    }
}
