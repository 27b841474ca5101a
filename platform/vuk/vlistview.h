#pragma once

#include <QListView>

// The toolkit's list view: a plain list on a transparent viewport whose rows
// stand the item spacing apart (10 by default). The gap is left unpainted, row backgrounds included.
// The spacing comes from the view's own item delegate; a delegate set in its
// place draws rows as it likes.
class VListView : public QListView
{
    Q_OBJECT
public:
    explicit VListView(QWidget *parent = nullptr);

    void setItemSpacing(int spacing);
    int itemSpacing() const { return m_itemSpacing; }

private:
    int m_itemSpacing = 10;
};
