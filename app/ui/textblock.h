#pragma once

#include "vfontsizemanager.h"

#include <QLayout>
#include <QString>
#include <QWidget>

class QTextBrowser;

// The read-only text blocks of the chat view and the consent widget: no
// frame, background, scroll bars, menu or interaction, always plain text.
namespace TextBlock {

QTextBrowser *create();
// Font of the size type; text black on a palette whose bright text is
// exactly "#000000", white on any other, at the alpha.
void applyStyle(QTextBrowser *block, VFontSizeManager::SizeType size, int alpha);
// The text, as plain text, laid out at the width; the block as high as it.
void fit(QTextBrowser *block, const QString &text, int width);
void setTextColor(QTextBrowser *block, const QColor &color);
// Horizontal alignment of every paragraph, also of texts set later.
void setAlignment(QTextBrowser *block, Qt::Alignment alignment);

// Takes the blocks out of the layout and deletes them once control returns
// to the event loop.
template <typename Blocks>
void removeAll(QLayout *layout, Blocks &blocks)
{
    for (QWidget *block : blocks) {
        if (layout)
            layout->removeWidget(block);
        block->deleteLater();
    }
    blocks.clear();
}

} // namespace TextBlock
