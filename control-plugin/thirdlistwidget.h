#pragma once

#include "vlistview.h"

#include <QModelIndex>
#include <QWidget>

class QStandardItemModel;

// The module's list view: the up and down keys step through the pages,
// opening each, and stop at the first and last row.
class AssistVListView : public VListView
{
    Q_OBJECT
public:
    explicit AssistVListView(QWidget *parent = nullptr);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
};

// The module's second-level list of its four pages; a click (or Enter) on a
// row asks for that row's page through the row's signal.
class ThirdListWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ThirdListWidget(QWidget *parent = nullptr);
    ~ThirdListWidget() override;

    void init();
    void updateListViewIndex(int index);
    AssistVListView *listView() const { return m_listView; }

signals:
    void signalShowZIRarududoz();
    void signalShowVoiceIat();
    void signalShowVoiceTTS();
    void signalShowTranslate();

public slots:
    void onItemClieck(const QModelIndex &index);

private:
    AssistVListView *m_listView = nullptr;
    QStandardItemModel *m_itemModel = nullptr;
};
