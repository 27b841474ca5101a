/*
 * Builds and styles the frameless text blocks and sizes them to their text, so that the
 * surrounding page does the scrolling. A block is created bare, then given font and colour, then
 * fitted. Fitting comes last because it freezes the height for the font in force; a later font
 * change needs another fit.
 */
#include "textblock.h"

#include <QTextBrowser>
#include <QTextOption>

namespace TextBlock {

QTextBrowser *create()
{
    auto *block = new QTextBrowser;
    block->setReadOnly(true);
    block->setContextMenuPolicy(Qt::NoContextMenu);
    block->setTextInteractionFlags(Qt::NoTextInteraction);
    block->setOpenLinks(false);
    block->setAutoFillBackground(false);
    // The viewport is a widget of its own and would still fill its background if only the browser
    // were told not to.
    block->viewport()->setAutoFillBackground(false);
    block->setAttribute(Qt::WA_TranslucentBackground);
    block->setFrameShape(QFrame::NoFrame);
    block->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    block->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    block->setLineWrapMode(QTextEdit::WidgetWidth);
    return block;
}

void setTextColor(QTextBrowser *block, const QColor &color)
{
    QPalette palette = block->palette();
    // Only the Text role changes. applyStyle reads BrightText, so it can run again later and still
    // recognise the theme.
    palette.setColor(QPalette::Text, color);
    block->setPalette(palette);
}

void setAlignment(QTextBrowser *block, Qt::Alignment alignment)
{
    QTextOption option = block->document()->defaultTextOption();
    // Vertical flags are dropped: AlignRight | AlignVCenter becomes AlignRight.
    option.setAlignment(alignment & Qt::AlignHorizontal_Mask);
    block->document()->setDefaultTextOption(option);
}

void applyStyle(QTextBrowser *block, VFontSizeManager::SizeType size, int alpha)
{
    const QPalette palette = block->palette();
    // name() leaves out the alpha, so a translucent black also counts as black.
    const bool light = palette.color(palette.currentColorGroup(), QPalette::BrightText).name() == QLatin1String("#000000");
    QColor color = light ? QColor(0, 0, 0) : QColor(255, 255, 255);
    color.setAlpha(alpha);
    block->setFont(VFontSizeManager::instance()->get(size, block->font()));
    setTextColor(block, color);
}

void fit(QTextBrowser *block, const QString &text, int width)
{
    // Plain text: markup in a question, an answer or any other text shows as
    // typed, and nothing in it can make the browser load a resource.
    block->setPlainText(text);
    block->setFixedWidth(width);
    block->document()->setTextWidth(width);
    block->document()->setDocumentMargin(0);
    block->adjustSize();
    // Read last, as the height depends on the wrapping width and the margin set above.
    block->setFixedHeight(int(block->document()->size().height()));
}

} // namespace TextBlock
