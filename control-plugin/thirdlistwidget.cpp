/*
 * Shows the settings pages as a list and turns the choice of a row into a signal for the plugin. A
 * mouse click, Enter, the Up and Down keys and updateListViewIndex() all end in onItemClieck(),
 * which tells the rows apart by number alone. The order of kRows, the cases of that switch and the
 * plugin's page titles therefore have to agree.
 */
#include "thirdlistwidget.h"

#include "vicontheme.h"

#include <QDebug>
#include <QMargins>
#include <QStandardItemModel>
#include <QVBoxLayout>

// Lets QMargins be stored in a QVariant, as init() does for each item.
Q_DECLARE_METATYPE(QMargins)

namespace {
struct Row
{
    const char *icon;
    const char *title;
};

// The titles are only marked here and are translated by tr() in init().
const Row kRows[] = {
    {"vcc_nav_assistant_nor", QT_TRANSLATE_NOOP("ThirdListWidget", "Desktop AI Assistant")},
    {"vcc_nav_dictate_nor", QT_TRANSLATE_NOOP("ThirdListWidget", "Speech to Text")},
    {"vcc_nav_read_nor", QT_TRANSLATE_NOOP("ThirdListWidget", "Text to Speech")},
    {"vcc_nav_translate_nor", QT_TRANSLATE_NOOP("ThirdListWidget", "Translation")},
};
} // namespace

AssistVListView::AssistVListView(QWidget *parent)
    : VListView(parent)
{
}

// Moves the selection by one row and reports it as a click, so the arrow keys open pages just as
// the mouse does.
QModelIndex AssistVListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const QModelIndex current = currentIndex();
    int step = 0;
    // With four rows, Down works up to row 2 and Up from row 1. Without a current row, row() is -1
    // and Down goes to row 0.
    if (cursorAction == MoveDown && current.row() < model()->rowCount() - 1)
        step = 1;
    else if (cursorAction == MoveUp && current.row() >= 1)
        step = -1;
    // At either end, and for keys such as Home or Page Down, nothing is emitted, so the open page
    // isn't built again.
    if (step == 0)
        return current;
    // Selected before the signal goes out, so receivers already see the new row as current.
    setCurrentIndex(model()->index(current.row() + step, 0));
    emit clicked(currentIndex());
    return currentIndex();
}

ThirdListWidget::ThirdListWidget(QWidget *parent)
    : QWidget(parent)
{
    init();
}

ThirdListWidget::~ThirdListWidget()
{
    qDebug() << "~ThirdListWidget";
}

void ThirdListWidget::init()
{
    setObjectName(QStringLiteral("voice"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    m_listView = new AssistVListView(this);
    layout->addWidget(m_listView);
    if (!m_itemModel)
        m_itemModel = new QStandardItemModel(m_listView);
    for (const Row &row : kRows) {
        auto *item = new QStandardItem(VIconTheme::findIcon(QLatin1String(row.icon)), tr(row.title));
        item->setData(QVariant::fromValue(QMargins(10, 8, 10, 8)), Qt::UserRole + 1);
        m_itemModel->appendRow(item);
    }
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setModel(m_itemModel);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Selecting a row emits no clicked signal, so building the list opens no page.
    m_listView->setCurrentIndex(m_itemModel->index(0, 0));
    m_listView->setIconSize(QSize(32, 32));
    m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_listView, &QListView::clicked, this, &ThirdListWidget::onItemClieck);
    // Enter on a row acts as a click on it.
    connect(m_listView, &QListView::activated, m_listView, &QListView::clicked);
}

void ThirdListWidget::updateListViewIndex(int index)
{
    const QModelIndex modelIndex = m_itemModel->index(index, 0);
    m_listView->setCurrentIndex(modelIndex);
    // Called directly because setCurrentIndex() sends no click. An index outside the list gives an
    // invalid model index with row -1, which ends in the default case.
    onItemClieck(modelIndex);
}

void ThirdListWidget::onItemClieck(const QModelIndex &index)
{
    switch (index.row()) {
    case 1:
        emit signalShowVoiceIat();
        break;
    case 2:
        emit signalShowVoiceTTS();
        break;
    case 3:
        emit signalShowTranslate();
        break;
    // Row 0 and an invalid index both lead to the assistant page.
    default:
        emit signalShowZIRarududoz();
        break;
    }
}
