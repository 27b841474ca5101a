#pragma once

#include <QIcon>
#include <QList>
#include <QWidget>

#include "reply.h"
#include "vguiapplicationhelper.h"

class QLabel;
class QModelIndex;
class QStandardItemModel;
class VLabel;
class VListView;

// The card offered with "请问您要打开哪个app?": six common applications and a
// link to the app store. A click (or Enter) on a row starts the application
// on the GUI thread and answers later through updateWidgetMsgReply.
class AppSelectionPluginWidget : public QWidget
{
    Q_OBJECT
public:
    struct ItemContext
    {
        QIcon itemIcon;
        QString displayName;
        QString appKey; // under "/OSControl/EXEC_OPEN/AppPathMapping/"
    };

    explicit AppSelectionPluginWidget(QWidget *parent = nullptr);
    ~AppSelectionPluginWidget() override;

    // Row backgrounds for the current theme, set on the rows in place.
    void refreashItemBackground();

signals:
    void updateWidgetMsgReply(Reply reply);

public slots:
    void onItemClick(const QModelIndex &index);
    void onOSThemeTypeChanged(VGuiApplicationHelper::ColorType colorType);
    void setLabelTextAlpha(QLabel *label, int alpha);
    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void init();

    VListView *m_listView = nullptr;
    QStandardItemModel *m_model = nullptr;
    VLabel *m_titleLabel = nullptr;
    VLabel *m_moreLabel = nullptr;
    QList<ItemContext> m_itemContexts;
};
