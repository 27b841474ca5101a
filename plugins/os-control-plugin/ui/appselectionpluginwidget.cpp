/*
 * Shows a card with six common applications and a link to the app store, and starts what the user
 * picks. init() fills the model from m_itemContexts in order, so a clicked row number indexes
 * both; anything that sorts or changes one must change the other. A picked row goes through
 * ExecOpenIntent::launch(), and the outcome leaves as a Reply in updateWidgetMsgReply. Row colours
 * follow the theme signal, while the frame and label colours are worked out at each paint.
 */
#include "appselectionpluginwidget.h"

#include <QDebug>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "abilitycode.h"
#include "execopenintent.h"
#include "vfontsizemanager.h"
#include "vlabel.h"
#include "vlistview.h"

namespace {
constexpr int kLabelAlpha = 102;

// The six rows: theme icon, fallback image of the bundle, name, key.
QList<AppSelectionPluginWidget::ItemContext> commonApplications()
{
    // The fallback image serves when the icon theme lacks the name; with a null fallback the icon
    // is then empty.
    const auto icon = [](const char *name, const char *fallback) {
        return fallback ? QIcon::fromTheme(QLatin1String(name), QIcon(QLatin1String(fallback)))
                        : QIcon::fromTheme(QLatin1String(name));
    };
    // The last string of a row is the key looked up under the application mapping, so it has to
    // match an entry in the configuration; the name before it is for display and answers.
    return {
        {icon("ovd-file-manager", nullptr), QStringLiteral("文件管理器"), QStringLiteral("fileManager")},
        {icon("tessel-app-store", nullptr), QStringLiteral("应用商店"), QStringLiteral("appstore")},
        {icon("ovd-calendar", nullptr), QStringLiteral("日历"), QStringLiteral("calendar")},
        {icon("tessel-contacts", ":/icon/tessel-contacts.svg"), QStringLiteral("联系人"), QStringLiteral("contacts")},
        {icon("preferences-system", nullptr), QStringLiteral("控制中心"), QStringLiteral("controlCenter")},
        {icon("qem-browser", ":/icon/qem-browser.png"), QStringLiteral("浏览器"), QStringLiteral("qemBrowser")},
    };
}

VLabel *makeLabel(const QString &text, const QFont &font)
{
    // Made without a parent; adding it to the card's layout later gives it to the card.
    auto *label = new VLabel(text);
    label->setAlignment(Qt::AlignVCenter);
    label->setFont(VFontSizeManager::instance()->get(VFontSizeManager::T8, font));
    label->setContentsMargins(0, 0, 0, 0);
    return label;
}
} // namespace

AppSelectionPluginWidget::AppSelectionPluginWidget(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    // With the card as receiver, Qt drops this connection when the card is destroyed, though the
    // helper lives on.
    connect(VGuiApplicationHelper::instance(), &VGuiApplicationHelper::themeTypeChanged, this,
            &AppSelectionPluginWidget::onOSThemeTypeChanged);
    init();
}

AppSelectionPluginWidget::~AppSelectionPluginWidget() = default;

void AppSelectionPluginWidget::init()
{
    setMinimumHeight(370);
    setMaximumHeight(500);
    // With a fixed vertical policy the parent layout uses the height of the size hint, held
    // between the two limits above.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    m_titleLabel = makeLabel(QStringLiteral("常用应用"), font());
    setLabelTextAlpha(m_titleLabel, kLabelAlpha);
    layout->addWidget(m_titleLabel);
    layout->addSpacing(10);

    m_listView = new VListView(this);
    // The view owns the model as its parent; setModel() alone would not transfer ownership.
    m_model = new QStandardItemModel(m_listView);
    m_itemContexts = commonApplications();
    for (const ItemContext &context : qAsConst(m_itemContexts))
        m_model->appendRow(new QStandardItem(context.itemIcon, context.displayName));
    // The rows must be in the model by now, since the loop colours just the items it finds.
    refreashItemBackground();

    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setModel(m_model);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_listView->setIconSize(QSize(32, 32));
    m_listView->setItemSpacing(0);
    layout->addWidget(m_listView);

    connect(m_listView, &QAbstractItemView::clicked, this, &AppSelectionPluginWidget::onItemClick);
    // Enter on a row counts as its click.
    connect(m_listView, &QAbstractItemView::activated, m_listView, &QAbstractItemView::clicked);

    adjustSize();
    setFocusPolicy(Qt::NoFocus);
    installEventFilter(this);
    // The filter lets the card react to the list's focus changes and, further down, to presses on
    // the link label without subclassing either.
    m_listView->installEventFilter(this);

    m_moreLabel = makeLabel(QStringLiteral("在“应用商店”中查看更多..."), m_titleLabel->font());
    setLabelTextAlpha(m_moreLabel, kLabelAlpha);
    layout->addWidget(m_moreLabel);
    m_moreLabel->installEventFilter(this);

    // The card itself refuses focus, so the list has to accept it for the keyboard to reach the
    // rows.
    m_listView->setFocusPolicy(Qt::StrongFocus);
}

void AppSelectionPluginWidget::refreashItemBackground()
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const bool light = VGuiApplicationHelper::instance()->themeType() == VGuiApplicationHelper::LightType;
        QColor colour = light ? QColor(0, 0, 0) : QColor(255, 255, 255);
        // Rows 0, 2 and 4 get a faint tint and rows 1, 3 and 5 stay fully transparent, which gives
        // the stripes.
        colour.setAlpha(row % 2 == 0 ? 7 : 0);
        m_model->item(row)->setBackground(QBrush(colour));
    }
}

void AppSelectionPluginWidget::onOSThemeTypeChanged(VGuiApplicationHelper::ColorType)
{
    refreashItemBackground();
}

void AppSelectionPluginWidget::setLabelTextAlpha(QLabel *label, int alpha)
{
    QPalette palette = label->palette();
    QColor colour = palette.color(palette.currentColorGroup(), QPalette::BrightText);
    // An alpha of -1 keeps the opacity of the current window text; the calls here pass 102, which
    // is 40 percent of 255.
    colour.setAlpha(alpha == -1 ? palette.color(palette.currentColorGroup(), QPalette::WindowText).alpha() : alpha);
    palette.setBrush(QPalette::WindowText, QBrush(colour));
    label->setPalette(palette);
}

void AppSelectionPluginWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Until the chat takes the card it has no parent: then its own palette.
    const QPalette &fillPalette = parentWidget() ? parentWidget()->palette() : palette();
    QColor fill = fillPalette.color(fillPalette.currentColorGroup(), QPalette::Window);
    // 204 of 255 is 80 percent, so what lies behind the card shows through a little.
    fill.setAlpha(204);
    painter.setBrush(fill);
    QColor edge = palette().color(palette().currentColorGroup(), QPalette::BrightText);
    edge.setAlpha(12);
    painter.setPen(edge);
    // The outline is one pixel wide, and taking one off width and height keeps its right and
    // bottom edges inside the widget.
    painter.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), 8, 8, Qt::AbsoluteSize);
    painter.end();

    // The theme slot recolours only the rows, so the labels pick up a changed palette here, at the
    // next paint.
    setLabelTextAlpha(m_titleLabel, kLabelAlpha);
    setLabelTextAlpha(m_moreLabel, kLabelAlpha);
    QWidget::paintEvent(event);
}

bool AppSelectionPluginWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_listView) {
        // Gaining focus makes the first row current, so that Enter has a row to act on; losing it
        // removes the highlight but leaves the current index.
        if (event->type() == QEvent::FocusIn)
            m_listView->setCurrentIndex(m_model->index(0, 0));
        else if (event->type() == QEvent::FocusOut)
            m_listView->clearSelection();
    } else if (watched == m_moreLabel && event->type() == QEvent::MouseButtonPress) {
        // Returning false passes the press on to the label; only the left button opens the store.
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        clearFocus();
        ExecOpenIntent::launch(QStringLiteral("appstore")); // the link answers nothing
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void AppSelectionPluginWidget::onItemClick(const QModelIndex &index)
{
    const int row = index.row();
    // An invalid index reports row -1, which at() must not receive.
    if (row < 0 || row >= m_itemContexts.size())
        return;
    const ItemContext &context = m_itemContexts.at(row);
    const int code = ExecOpenIntent::launch(context.appKey);
    qDebug() << "onItemClick:" << context.appKey;
    QString text;
    // An unmapped key is not this case: launch() then returns ERR_NO_DEFAULT_APP, which gets the
    // general failure text of the last branch.
    if (code == ERR_FILE_NOT_EXIST)
        text = QStringLiteral("应用不存在，请先安装%1。").arg(context.displayName);
    else if (code == RET_OK)
        text = QStringLiteral("已为您打开%1。").arg(context.displayName);
    else
        text = QStringLiteral("打开%1失败！").arg(context.displayName);
    // The launch's own code, so that a failure reads as one.
    Reply reply(code, text, REPLY_TEXT);
    // The generator relays this signal to the plugin, which sends the reply to the host.
    emit updateWidgetMsgReply(reply);
}
