/*
 * Lays out conference widgets in two kinds of container. ContactWidget stacks a title row over one
 * body widget: the detail editor after init, a message card after initStatic. Both call heading
 * first, because it installs the layout the body joins. ConferenceListWidget uses no layout of its
 * own and places a scroll area by hand.
 */
#include "contactwidget.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "conferencemsgstaticwidget.h"
#include "contactdetailwidget.h"
#include "titleitem.h"

ContactWidget::ContactWidget(SignalActionType kind, QWidget *parent)
    : CustomizeItem(parent), m_layout(new QVBoxLayout), m_kind(kind)
{
}

// Each call appends another title row, so init and initStatic are alternatives for one widget, not
// successive steps.
void ContactWidget::heading(int height)
{
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setLayout(m_layout);
    m_layout->setAlignment(Qt::AlignTop);
    auto *title = new TiTleItem(QStringLiteral("联系人"), this);
    title->setFixedHeight(height);
    m_layout->addWidget(title);
}

void ContactWidget::init(SignalActionType kind, QVector<ContactDetailMsg> conferences)
{
    Q_UNUSED(kind)
    heading(60);
    auto *editor = new ContactDetailWidget(this);
    // Copies the width of this moment; a later resize of the container does not change it.
    editor->setFixedWidth(width());
    editor->gridLayout(conferences);
    m_layout->addWidget(editor);
}

void ContactWidget::initStatic(SignalActionType kind, QVector<ContactDetailMsg> conferences)
{
    Q_UNUSED(kind)
    heading(62);
    auto *card = new ConferenceMsgStaticWidget(this);
    card->setFixedWidth(width());
    // Zero or one conference takes the single form, two or more the list form.
    if (conferences.size() < 2)
        card->singleInit(conferences);
    else
        card->multipleInit(conferences);
    m_layout->addWidget(card);
}

ConferenceListWidget::ConferenceListWidget(QWidget *parent)
    : CustomizeItem(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ConferenceListWidget::multipleInit(SignalActionType kind)
{
    Q_UNUSED(kind)
    auto *area = new QScrollArea(this);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Takes what is left below the head: a widget 500 high gives an area 430 high. No layout
    // manages the area, so the final size must be set before this call.
    area->setGeometry(0, 70, width(), height() - 70);
    // Has no parent until setWidget below hands it to the scroll area, which then owns it and its
    // cards.
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->resize(size());
    auto *layout = new QVBoxLayout(content);
    layout->setAlignment(Qt::AlignTop);
    layout->setSpacing(10);
    layout->setContentsMargins(10, 0, 20, 0);
    // Hides QWidget::height() for the rest of the method.
    int height = 0;
    for (int i = 0; i < 100; ++i) {
        auto *card = new ConferenceMsgStaticWidget(content);
        card->setFixedHeight(120);
        layout->addWidget(card);
        // Adds the card's 120 and the spacing of 10: 130 after the first card, 13000 after the
        // hundredth.
        height += card->height() + 10;
        content->setFixedHeight(height);
    }
    area->setWidget(content);
}
