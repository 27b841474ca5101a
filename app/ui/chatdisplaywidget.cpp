/*
 * Builds one page at a time inside a scroll area and keeps its newest content in view. showPage()
 * discards the old column and fills a new one; slotReceiveText() and insertWidget() then append to
 * it. newBubble decides whether question text opens a bubble or replaces the last one. Growing
 * content changes the scroll bar's range, and onScrollRangeChanged() answers by refitting the
 * width and moving the view. fittedWidth is the width the column was last laid out for.
 */
#include "chatdisplaywidget.h"

#include "guidefile.h"
#include "naxocontroler.h"
#include "textblock.h"
#include "tzpaths.h"
#include "vfontsizemanager.h"
#include "vspinner.h"

#include <QDebug>
#include <QFile>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QTextBrowser>
#include <QTextOption>
#include <QVBoxLayout>

namespace {

// The look of one bubble; alpha runs from 0 to 255, so 204 is 80 percent opaque.
struct StyleInfo
{
    int alpha;
    VFontSizeManager::SizeType size;
    Qt::Alignment alignment;
};

// slotReceiveText() casts message types to BubbleStyle, so numbers without an enumerator can
// arrive: 5, for example, matches no case and takes the final return.
StyleInfo styleInfo(ChatDisplayWidget::BubbleStyle style)
{
    switch (style) {
    case ChatDisplayWidget::STYLE_QUESTION: return {127, VFontSizeManager::T7, Qt::AlignLeft};
    case ChatDisplayWidget::STYLE_ANSWER: return {204, VFontSizeManager::T5, Qt::AlignJustify};
    case ChatDisplayWidget::STYLE_GUIDE_HEADING: return {204, VFontSizeManager::T5, Qt::AlignCenter};
    case ChatDisplayWidget::STYLE_GUIDE_TITLE: return {179, VFontSizeManager::T6, Qt::AlignCenter};
    case ChatDisplayWidget::STYLE_GUIDE_EXAMPLE: return {127, VFontSizeManager::T6, Qt::AlignCenter};
    case ChatDisplayWidget::STYLE_WELCOME_TITLE: return {204, VFontSizeManager::T5, Qt::AlignCenter};
    case ChatDisplayWidget::STYLE_WELCOME_HINT: return {153, VFontSizeManager::T8, Qt::AlignCenter};
    }
    return {127, VFontSizeManager::T7, Qt::AlignCenter}; // a message type above the answer's
}

} // namespace

ChatDisplayWidget::ChatDisplayWidget(QWidget *parent)
    : QWidget(parent)
    , scrollArea(new QScrollArea(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    scrollArea->setAutoFillBackground(false);
    scrollArea->viewport()->setAutoFillBackground(false);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QScrollBar *bar = scrollArea->verticalScrollBar();
    // paintEvent() derives the edge lines from the bar's value, so scrolling needs a repaint.
    connect(bar, &QScrollBar::valueChanged, this, [this] { update(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int maximum) { onScrollRangeChanged(maximum); });
    connect(VGuiApplicationHelper::instance(), &VGuiApplicationHelper::themeTypeChanged, this,
            &ChatDisplayWidget::onOSThemeTypeChanged);

    // Lets the user drag the page with the left button; the bubbles let mouse events through for
    // this.
    QScroller::grabGesture(scrollArea->viewport(), QScroller::LeftMouseButtonGesture);
    QScrollerProperties properties;
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    QScroller::scroller(scrollArea->viewport())->setScrollerProperties(properties);
}

ChatDisplayWidget::~ChatDisplayWidget() = default;

void ChatDisplayWidget::rebuildContent()
{
    if (contentWidget) {
        delete contentWidget->layout();
        delete contentWidget; // with the old bubbles and reply widgets
        contentWidget = nullptr;
        contentLayout = nullptr;
    }
    // From here on no reply widget or bubble of the old page counts towards the scroll position.
    lastWidget.clear();
    lastBubble.clear();
    contentWidget = new QWidget;
    fittedWidth = viewWidth();
    contentWidget->setFixedWidth(fittedWidth);
    contentLayout = new QVBoxLayout(contentWidget);
    contentLayout->setSpacing(10);
    contentLayout->setContentsMargins(10, 1, 10, 1);
    contentWidget->setAutoFillBackground(false);
    contentWidget->setAttribute(Qt::WA_TranslucentBackground);
    scrollArea->setWidget(contentWidget);
    scrollArea->setFocusPolicy(Qt::NoFocus);
}

void ChatDisplayWidget::clearBubbles()
{
    // Has to run before rebuildContent(), while the old layout exists; afterwards the list would
    // point to deleted widgets.
    TextBlock::removeAll(contentLayout, bubbles);
}

void ChatDisplayWidget::showPage(int page)
{
    switch (page) {
    case PAGE_WELCOME: showWelcomePage(); break;
    case PAGE_CHAT: showChatPage(); break;
    case PAGE_GUIDE: showGuidePage(); break;
    default: break;
    }
    // The next question must open its own bubble on the new page. An unknown page number changes
    // nothing but this.
    newBubble = true;
}

void ChatDisplayWidget::showWelcomePage()
{
    clearBubbles();
    rebuildContent();
    // Stays below the scroll area's height, so this page does not scroll: a view 600 high has an
    // area of 597 and content of 580.
    contentWidget->setFixedHeight(height() - 20);
    contentLayout->setAlignment(Qt::AlignCenter);
    addBubble(tr("What can I help you with?"), STYLE_WELCOME_TITLE);
    contentLayout->addSpacing(10);
    addBubble(tr("Speak or input text to start"), STYLE_WELCOME_HINT);
    chatPageActive = false;
}

void ChatDisplayWidget::startScrollingPage()
{
    clearBubbles();
    rebuildContent();
    contentWidget->setMinimumHeight(scrollArea->height());
    contentWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChatDisplayWidget::showChatPage()
{
    startScrollingPage();
    contentLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Ties the column to the layout's size hint, so it grows with its bubbles.
    contentLayout->setSizeConstraint(QLayout::SetFixedSize);
    chatPageActive = true;
}

void ChatDisplayWidget::showGuidePage()
{
    startScrollingPage();
    contentLayout->setAlignment(Qt::AlignTop);
    contentLayout->addSpacing(10);
    addBubble(tr("You can talk to me like these:"), STYLE_GUIDE_HEADING);
    contentLayout->addSpacing(30);
    const GuideGroups groups = getGuideMsg();
    for (const auto &group : groups) {
        addBubble(group.first, STYLE_GUIDE_TITLE);
        for (const QString &example : group.second)
            addBubble(example, STYLE_GUIDE_EXAMPLE);
        contentLayout->addSpacing(20);
    }
    chatPageActive = false;
}

void ChatDisplayWidget::resizeView(int width, int height)
{
    setFixedSize(width, height);
    // Both corners are inclusive: at height 600 the area covers rows 2 to 598, leaving rows 1 and
    // 599 free for the lines that paintEvent() draws.
    scrollArea->setGeometry(QRect(QPoint(0, 2), QPoint(width - 1, height - 2)));
    fitToView();
    stopSpinner();
}

QTextBrowser *ChatDisplayWidget::addBubble(const QString &text, BubbleStyle style)
{
    QTextBrowser *bubble = TextBlock::create();
    bubble->setFixedHeight(0);
    bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyBubbleStyle(bubble, style);

    TextBlock::setAlignment(bubble, styleInfo(style).alignment);
    // The 20 is the layout's left and right margin of 10 each; a column 400 wide gives text 380.
    TextBlock::fit(bubble, text, fittedWidth - 20);

    bubbles.append(bubble);
    contentLayout->addWidget(bubble);
    bubble->setFocusPolicy(Qt::NoFocus);
    return bubble;
}

QTextBrowser *ChatDisplayWidget::updateLastBubble(const QString &text)
{
    // Needs at least one bubble, which slotReceiveText() checks before calling.
    auto *bubble = qobject_cast<QTextBrowser *>(bubbles.last());
    TextBlock::fit(bubble, text, fittedWidth - 20);
    return bubble;
}

void ChatDisplayWidget::applyBubbleStyle(QTextBrowser *bubble, BubbleStyle style)
{
    const StyleInfo info = styleInfo(style);
    TextBlock::applyStyle(bubble, info.size, info.alpha);
}

// Appends a message, or replaces the open question. The questions "what" and "what time" in a row
// share one bubble; an answer gets its own and closes the question, so the next question starts
// afresh. Empty text and a single blank are dropped before they can switch the page.
void ChatDisplayWidget::slotReceiveText(int type, QString text)
{
    if (text.isEmpty() || text == QLatin1String(" "))
        return;
    if (!chatPageActive)
        showPage(PAGE_CHAT);
    // A new message retires the previous reply widget: it stays visible but takes no more input,
    // and scrolling no longer reckons with it.
    if (lastWidget) {
        lastWidget->setEnabled(false);
        lastWidget.clear();
    }
    QTextBrowser *bubble;
    if (type == NaxoControler::MSG_ANSWER) {
        bubble = addBubble(text, STYLE_ANSWER);
        newBubble = true;
    } else if (newBubble || bubbles.isEmpty()) {
        bubble = addBubble(text, BubbleStyle(type));
        newBubble = false;
    } else {
        bubble = updateLastBubble(text);
    }
    lastBubble = bubble;
    update();
    contentWidget->adjustSize();
    adjustSize();
}

void ChatDisplayWidget::insertWidget(QWidget *w)
{
    // Before the first page there is no layout, and the widget is left as it was, with its owner
    // unchanged.
    if (!w || !contentLayout)
        return;
    if (lastWidget)
        lastWidget->setEnabled(false);
    lastWidget = w;
    w->setFixedWidth(fittedWidth - 20);
    contentLayout->addWidget(w, 0, Qt::AlignHCenter);
    // Question text that follows must go below this widget, not into the bubble above it.
    newBubble = true;
}

int ChatDisplayWidget::viewWidth() const
{
    // Judges by the range, not by visibility: a bar with nothing to scroll costs no width.
    const QScrollBar *bar = scrollArea->verticalScrollBar();
    return width() - (bar->maximum() > bar->minimum() ? bar->sizeHint().width() : 0);
}

void ChatDisplayWidget::fitToView()
{
    const int viewW = viewWidth();
    // Refitting can change the scroll range and so lead back here; equal widths end that round.
    // For the same reason fittedWidth is updated before the items are laid out.
    if (!contentWidget || !contentLayout || viewW == fittedWidth)
        return;
    fittedWidth = viewW;
    contentWidget->setFixedWidth(viewW);
    for (int i = 0; i < contentLayout->count(); ++i) {
        QWidget *w = contentLayout->itemAt(i)->widget();
        // Spacing added with addSpacing() is a layout item without a widget.
        if (!w)
            continue;
        // Membership in the list matters too, since an inserted reply widget may itself be a text
        // browser; it gets only a new width, not refitted text.
        if (auto *bubble = qobject_cast<QTextBrowser *>(w); bubble && bubbles.contains(bubble))
            TextBlock::fit(bubble, bubble->toPlainText(), viewW - 20);
        else
            w->setFixedWidth(viewW - 20);
    }
    contentWidget->adjustSize();
}

void ChatDisplayWidget::onScrollRangeChanged(int)
{
    QScrollBar *bar = scrollArea->verticalScrollBar();
    // Once the bar shows, the text keeps clear of it (and takes the width
    // back when it goes); the new heights may change the range again.
    fitToView();
    // Read after fitToView(), which may have changed the range; the value the signal brought could
    // be out of date.
    const int maximum = bar->maximum();
    const int extent = (lastBubble ? lastBubble->height() : 0) + (lastWidget ? lastWidget->height() : 0)
                       + 2 * (contentLayout ? contentLayout->spacing() : 0);
    const int viewportHeight = scrollArea->viewport()->height();
    // When the last bubble and its widget are taller than the view, their start is shown instead
    // of their end. With a viewport of 500, a maximum of 1000 and an extent of 780, the value is
    // 721, close to the top of the bubble; an extent of 300 goes to the bottom.
    if (extent > 0 && lastWidget && extent > viewportHeight)
        bar->setValue(viewportHeight + maximum - extent + 1);
    else
        bar->setValue(maximum);
    emit chatWidgetScrollSize(maximum);
}

void ChatDisplayWidget::startSpinner()
{
    // A second start replaces the earlier spinner, so there is at most one; deleting null is
    // harmless.
    delete spinner;
    spinner = new VSpinner(this);
    spinner->setFixedSize(30, 30);
    spinner->move((width() - 30) / 2, (height() - 30) / 2);
    spinner->show();
    spinner->start();
}

void ChatDisplayWidget::stopSpinner()
{
    // May be called at any time, also with no spinner, as resizeView() does.
    if (!spinner || !spinner->isPlaying())
        return;
    spinner->stop();
    delete spinner;
    spinner = nullptr;
}

bool ChatDisplayWidget::isSpinnerPlaying() const
{
    return spinner && spinner->isPlaying();
}

void ChatDisplayWidget::paintEvent(QPaintEvent *)
{
    QScrollBar *bar = scrollArea->verticalScrollBar();
    QPainter painter(this);
    painter.setPen(QColor(0, 0, 0, 26));
    // A line marks an edge beyond which content is hidden: the upper one once scrolled down, the
    // lower one until the end is reached.
    if (bar->value() > bar->minimum())
        painter.drawLine(10, 1, width() - 20, 1);
    if (bar->value() < bar->maximum())
        painter.drawLine(10, height() - 1, width() - 20, height() - 1);
}

void ChatDisplayWidget::onOSThemeTypeChanged(VGuiApplicationHelper::ColorType)
{
    for (QWidget *bubble : qAsConst(bubbles)) {
        const QPalette palette = bubble->palette();
        QColor color = palette.color(palette.currentColorGroup(), QPalette::BrightText);
        // Only the hue comes from BrightText; the opacity of the current Text colour is kept, so
        // bubbles of different strength stay distinct.
        color.setAlpha(palette.color(palette.currentColorGroup(), QPalette::Text).alpha());
        TextBlock::setTextColor(qobject_cast<QTextBrowser *>(bubble), color);
    }
}

ChatDisplayWidget::GuideGroups ChatDisplayWidget::getGuideMsg() const
{
    // A file in the working directory takes precedence over the one under guideDir. If neither
    // opens, the empty result leaves the guide page with its heading alone.
    QString path = guideFileName;
    if (!QFile::exists(path))
        path = TzPaths::systemPath(guideDir + guideFileName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "ChatWidget::getGuideMsg could't open projects json";
        return {};
    }
    const QByteArray data = file.readAll();
    file.close();
    return GuideFile::parse(data);
}
