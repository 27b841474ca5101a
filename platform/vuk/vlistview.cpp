/*
 * Spaces the rows of a list through its item delegate. sizeHint adds the gap to a row's height and
 * paint takes the same gap off the rectangle again, so both have to go through gapBelow. The
 * delegate asks the view for the spacing each time, so a change of spacing only needs a new
 * layout.
 */
#include "vlistview.h"

#include <QStyledItemDelegate>

namespace {

// Every row but the last is taller by the spacing, which stays empty below it.
class SpacedItemDelegate : public QStyledItemDelegate
{
public:
    explicit SpacedItemDelegate(VListView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // With spacing 10 a row of 30 pixels takes 40 and is painted in the upper 30; the last row
        // stays at 30.
        size.rheight() += gapBelow(index);
        return size;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem row(option);
        row.rect.setBottom(row.rect.bottom() - gapBelow(index));
        QStyledItemDelegate::paint(painter, row, index);
    }

private:
    int gapBelow(const QModelIndex &index) const
    {
        const QAbstractItemModel *model = index.model();
        const bool last = !model || index.row() >= model->rowCount(index.parent()) - 1;
        return last ? 0 : m_view->itemSpacing();
    }

    // Not owned: the view is the delegate's parent and deletes it.
    VListView *m_view;
};

} // namespace

VListView::VListView(QWidget *parent) : QListView(parent)
{
    setItemDelegate(new SpacedItemDelegate(this));
    // Rows are drawn on whatever lies below the list.
    viewport()->setAutoFillBackground(false);
}

void VListView::setItemSpacing(int spacing)
{
    spacing = qMax(0, spacing);
    if (spacing == m_itemSpacing)
        return;
    m_itemSpacing = spacing;
    scheduleDelayedItemsLayout();
}
