/*
 * Builds and paints the weather card from the cloud's answer. init() must run first, since it
 * creates the layout that processData() fills; processData() then parses the answer, fetches the
 * icons, has setWeather() build the header and adds a WeatherItem per further entry. Icons come
 * from the bundled resources or, failing that, from a download that holds up the caller in a
 * nested event loop. On a theme change the stored label and row pointers are used to recolour the
 * card in place.
 */
#include "weatherpluginwidget.h"

#include "vfontsizemanager.h"
#include "vhidpihelper.h"
#include "vlabel.h"

#include <QDebug>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QVBoxLayout>

#include <atomic>

namespace {

// In milliseconds, one value for the whole process. Each download reads it when it starts, so a
// change does not affect a running one.
std::atomic<int> s_iconTransferTimeout{5000};

void setFontType(QWidget *widget, VFontSizeManager::SizeType type)
{
    widget->setFont(VFontSizeManager::instance()->get(type, widget->font()));
}

VLabel *newLabel(QWidget *parent, const char *name)
{
    auto *label = new VLabel(QString(), parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

// The labels are children of the row, which deletes them with itself.
WeatherItem::WeatherItem(QWidget *parent)
    : CustomizeItem(parent),
      m_week(new QLabel(this)),
      m_icon(new QLabel(this)),
      m_weather(new QLabel(this)),
      m_temp(new QLabel(this))
{
    setObjectName(QStringLiteral("WeatherItem"));
    // Forecast rows take no focus and keep their fill a pixel off the far edges.
    setFocusPolicy(Qt::NoFocus);
    setEdgeInset(1);
    m_week->setObjectName(QStringLiteral("week"));
    m_icon->setObjectName(QStringLiteral("icon"));
    m_weather->setObjectName(QStringLiteral("weather"));
    m_temp->setObjectName(QStringLiteral("temp"));
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::Alignment(5));
    for (QLabel *label : {m_week, m_icon, m_weather, m_temp}) {
        label->setAlignment(Qt::AlignCenter);
        label->setMargin(0);
    }
    for (QLabel *label : {m_week, m_weather, m_temp})
        label->setScaledContents(true);
    // Alpha sets the weight of the text: 229 of 255 is about 90 percent for the weekday, 153 is 60
    // percent for the rest.
    setLabelTextAlpha(m_week, 229);
    setLabelTextAlpha(m_weather, 153);
    setLabelTextAlpha(m_temp, 153);
    layout->addStretch(0);
    layout->addWidget(m_week);
    layout->addSpacing(50);
    layout->addWidget(m_icon);
    layout->addSpacing(2);
    layout->addStretch(0);
    layout->addWidget(m_weather);
    // Only this stretch has a weight, so spare width goes between the weather and the temperature.
    layout->addStretch(1);
    layout->addWidget(m_temp);
    layout->addStretch(0);
}

WeatherItem::~WeatherItem()
{
    qDebug() << "~WeatherItem";
}

void WeatherItem::insertData(const weatherDetailMsg &entry)
{
    const qreal dpr = devicePixelRatioF();
    m_week->setText(entry.week);
    // A null icon leaves the label without a new picture while the texts are still set. The
    // picture keeps its proportions within 36 x 36 times the pixel ratio: at a ratio of 1, a 72 x
    // 36 icon becomes 36 x 18.
    if (!entry.icon.isNull())
        m_icon->setPixmap(entry.icon.scaled(int(36 * dpr), int(36 * dpr), Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation));
    m_weather->setText(entry.weather);
    m_temp->setText(entry.tempRange);
    adjustSize();
}

// Passing -1 keeps each label's own alpha, so the weekday stays stronger than the rest after the
// colour changes.
void WeatherItem::osThemeTypeChangedUpdate()
{
    for (QLabel *label : {m_week, m_weather, m_temp})
        setLabelTextAlpha(label, -1);
}

// Takes the colour from BrightText but stores it as WindowText, the role a label draws its text
// with. BrightText itself is left alone, so a later call can read it again for a new theme.
void WeatherItem::setLabelTextAlpha(QLabel *label, int alpha)
{
    QPalette palette = label->palette();
    QColor colour = palette.color(palette.currentColorGroup(), QPalette::BrightText);
    colour.setAlpha(alpha == -1 ? label->palette().color(QPalette::WindowText).alpha() : alpha);
    palette.setBrush(QPalette::WindowText, QBrush(colour));
    label->setPalette(palette);
}

WeatherPluginWidget::WeatherPluginWidget(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
    connect(VGuiApplicationHelper::instance(), &VGuiApplicationHelper::themeTypeChanged, this,
            &WeatherPluginWidget::onOSThemeTypeChanged);
}

int WeatherPluginWidget::iconTransferTimeout()
{
    return s_iconTransferTimeout;
}

void WeatherPluginWidget::setIconTransferTimeout(int ms)
{
    s_iconTransferTimeout = ms;
}

// Call once, before processData(): the header and the rows are added to the layout made here.
void WeatherPluginWidget::init()
{
    const qreal dpr = devicePixelRatioF();
    // The height limits grow with the pixel ratio: 122 becomes 183 at a ratio of 1.5.
    setMinimumHeight(int(122 * dpr));
    setMaximumHeight(int(1000 * dpr));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setMargin(10);
    m_mainLayout->setSpacing(0);
    m_mainLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWindowOpacity(0.0);
}

// A false result means that no header or row was added, since both checks come before the first
// widget is made.
bool WeatherPluginWidget::processData(const QString &data)
{
    WeatherAnswer answer = readWeatherAnswer(data);
    if (!answer.hasIntent)
        return false;
    // Stored before the next check, so that the caller can still speak the text when no card is
    // built.
    m_ttsText = answer.ttsText;
    // A spoken text containing "不能查询" (cannot be queried) rules out a card even when there are
    // entries.
    if (answer.entries.isEmpty() || m_ttsText.contains(QStringLiteral("不能查询")))
        return false;
    // The downloads run one after another, so their waiting times add up. A failed one leaves a
    // null icon and the entry is still shown.
    for (weatherDetailMsg &entry : answer.entries)
        entry.icon = getWeatherPicFromNetwork(entry.iconUrl);

    orderDate(answer.entries);
    // After the swap the entry that came first is at index 1 and becomes the header; rows start at
    // index 2. The header must be made first because the layout stacks widgets in the order they
    // are added.
    for (int i = 1; i < answer.entries.size(); ++i) {
        if (i == 1) {
            setWeather(answer.entries.at(i));
            continue;
        }
        auto *row = new WeatherItem(this);
        row->insertData(answer.entries.at(i));
        drawItemBkColor(row, i);
        m_mainLayout->addWidget(row);
        // The list only refers to the row for later recolouring; the card owns it as its parent.
        m_rows.append(row);
    }
    adjustSize();
    return true;
}

// Swaps the first two entries in place. The size check keeps the access to index 1 within range.
void WeatherPluginWidget::orderDate(QVector<weatherDetailMsg> &entries)
{
    if (entries.size() >= 2)
        std::swap(entries[0], entries[1]);
}

// Creates the header's labels and fills them from the entry. The labels are kept in members
// because onOSThemeTypeChanged() recolours them later.
void WeatherPluginWidget::setWeather(const weatherDetailMsg &entry)
{
    m_title = newLabel(this, "title");
    m_title->setText(QStringLiteral("天气"));
    m_title->setAlignment(Qt::AlignVCenter);
    setFontType(m_title, VFontSizeManager::T8);
    m_title->setContentsMargins(0, 0, 0, 0);
    WeatherItem::setLabelTextAlpha(m_title, 204);
    m_mainLayout->addWidget(m_title);

    auto *line = new QHBoxLayout;
    line->setMargin(10);
    line->setSpacing(0);
    line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_currentTemp = newLabel(this, "currentTemp");
    setFontType(m_currentTemp, VFontSizeManager::T1);
    m_currentTemp->setAlignment(Qt::AlignCenter);
    line->addWidget(m_currentTemp);
    line->addSpacing(23);
    m_icon = newLabel(this, "icon");
    m_icon->setFixedSize(50, 50);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setContentsMargins(0, 0, 0, 0);
    line->addWidget(m_icon);
    line->addSpacing(10);
    m_weather = newLabel(this, "weather");
    setFontType(m_weather, VFontSizeManager::T6);
    m_weather->setAlignment(Qt::AlignCenter);
    m_weather->setContentsMargins(0, 0, 0, 0);
    WeatherItem::setLabelTextAlpha(m_weather, 229);
    line->addWidget(m_weather);

    auto *info = new QWidget(this);
    auto *grid = new QGridLayout(info);
    grid->setMargin(0);
    grid->setSpacing(2);
    grid->setAlignment(Qt::AlignCenter);
    m_updateTime = newLabel(info, "updateTime");
    setFontType(m_updateTime, VFontSizeManager::T8);
    m_updateTime->setAlignment(Qt::AlignCenter);
    WeatherItem::setLabelTextAlpha(m_updateTime, 102);
    // Column 0 is left free in this row, so the time stands directly above the city while the
    // location icon sits beside the city.
    grid->addWidget(m_updateTime, 0, 1, Qt::AlignLeft);
    m_location = newLabel(info, "location");
    // Needs m_location to be set already, otherwise it returns without drawing.
    drawLocationIcon();
    grid->addWidget(m_location, 1, 0);
    m_city = newLabel(info, "city");
    setFontType(m_city, VFontSizeManager::T5);
    m_city->setAlignment(Qt::AlignCenter);
    WeatherItem::setLabelTextAlpha(m_city, 204);
    grid->addWidget(m_city, 1, 1, Qt::AlignLeft);
    // The stretch factor gives this block the spare width, and the alignment moves it to the right
    // edge.
    line->addWidget(info, 1, Qt::AlignRight);
    m_mainLayout->addLayout(line);

    m_detail = newLabel(this, "detail");
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_detail->setContentsMargins(10, 0, 0, 0);
    WeatherItem::setLabelTextAlpha(m_detail, 153);
    m_mainLayout->addWidget(m_detail);
    m_mainLayout->addSpacing(10);

    m_currentTemp->setText(QStringLiteral("9°"));
    m_weather->setText(QStringLiteral("多云"));
    m_updateTime->setText(QStringLiteral("23:59更新"));
    m_city->setText(QStringLiteral("合肥"));
    m_detail->setText(QStringLiteral("3°/12°  湿度: 50%  西北风2级"));
    const QPixmap sample = getWeatherPicFromNetwork(QStringLiteral("http://" TZ_WEATHER_ICON_HOST "/osweathericon/01.png"));
    m_icon->setPixmap(sample.scaled(50, 50));

    const qreal dpr = devicePixelRatioF();
    m_currentTemp->setText(entry.currentTemp);
    // Without the clear, the label would keep the picture it already has.
    if (entry.icon.isNull())
        m_icon->clear();
    else
        m_icon->setPixmap(entry.icon.scaled(int(50 * dpr), int(50 * dpr), Qt::KeepAspectRatio,
                                            Qt::SmoothTransformation));
    m_weather->setText(entry.weather);
    // An empty time stays empty, so the suffix does not appear alone; "8:05" becomes "8:05更新".
    m_updateTime->setText(entry.updateTime.isEmpty() ? QString() : entry.updateTime + QStringLiteral("更新"));
    m_city->setText(entry.city);
    m_detail->setText(entry.tempRange + QStringLiteral("  湿度:") + entry.humidity + QStringLiteral("  ") + entry.wind);
}

// Returns a null pixmap when the address is refused, the download fails or the data is not an
// image. The caller's thread keeps handling events during a download, so other slots may run
// before this returns.
QPixmap WeatherPluginWidget::getWeatherPicFromNetwork(const QString &url)
{
    // Takes what follows the last slash, so a URL ending in "/01.png" is looked up as
    // ":/weather/01.png". Without a slash the index is -1 and the whole text is the name.
    const QString fileName = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    QPixmap pixmap = VHiDPIHelper::loadNxPixmap(QStringLiteral(":/weather/") + fileName);
    if (!pixmap.isNull())
        return pixmap;

    // The cloud names the URL: only the web schemes, in bounded time and size.
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning() << "weather icon URL refused:" << address.scheme();
        return pixmap;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(address);
    // Qt aborts the transfer when no bytes arrive for this long; 0 would switch the limit off.
    request.setTransferTimeout(s_iconTransferTimeout);
    QNetworkReply *reply = manager.get(request);
    bool tooBig = false;
    // Checks both the announced size and the bytes received, because total is -1 when the server
    // names no length. abort() also emits finished(), which ends the wait below.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooBig](qint64 received, qint64 total) {
        if (received > kMaxIconBytes || total > kMaxIconBytes) {
            tooBig = true;
            reply->abort();
        }
    });
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit finished() again, so entering the loop then
    // would wait for ever.
    if (!reply->isFinished())
        loop.exec();
    if (reply->error() == QNetworkReply::NoError && !tooBig)
        pixmap.loadFromData(reply->readAll());
    else
        qWarning() << "weather icon download failed:" << (tooBig ? QStringLiteral("too large") : reply->errorString());
    // Deleted while the manager and tooBig still exist, since the reply is the manager's child and
    // its handler refers to tooBig.
    delete reply;
    return pixmap;
}

// Tints even rows and leaves odd ones clear, so the stripes alternate from the first row at index
// 2. The tint is faint: black at 8 of 255 on the light theme, white at 12 on the dark one.
void WeatherPluginWidget::drawItemBkColor(WeatherItem *row, int index)
{
    const bool even = index % 2 == 0;
    QColor colour;
    if (VGuiApplicationHelper::instance()->themeType() == VGuiApplicationHelper::LightType)
        colour = QColor(0, 0, 0, even ? 8 : 0);
    else
        colour = QColor(255, 255, 255, even ? 12 : 0);
    row->setBackGroundColor(colour);
}

// Chooses the icon by the theme in force at the call, so it has to run again after each theme
// change.
void WeatherPluginWidget::drawLocationIcon()
{
    if (!m_location)
        return;
    const bool light = VGuiApplicationHelper::instance()->themeType() == VGuiApplicationHelper::LightType;
    m_location->setPixmap(VHiDPIHelper::loadNxPixmap(light ? QStringLiteral(":/icon/location_light.svg")
                                                           : QStringLiteral(":/icon/location_dark.svg")));
}

void WeatherPluginWidget::onOSThemeTypeChanged(VGuiApplicationHelper::ColorType)
{
    for (QLabel *label : {m_title, m_currentTemp, m_weather, m_updateTime, m_city, m_detail}) {
        // The labels are null until setWeather() has run, and the theme may change before that.
        if (label)
            WeatherItem::setLabelTextAlpha(label, -1);
    }
    for (int k = 0; k < m_rows.size(); ++k) {
        m_rows.at(k)->osThemeTypeChangedUpdate();
        // k starts at 0 where processData() started at 2. Both are even, so each row keeps its
        // stripe.
        drawItemBkColor(m_rows.at(k), k);
        // The new background colour is only stored, so the row must be told to repaint.
        m_rows.at(k)->update();
    }
    drawLocationIcon();
    update();
}

void WeatherPluginWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fills with the parent's window colour when there is a parent, so the card matches what
    // surrounds it; alpha 204 makes it 80 percent opaque.
    const QPalette &background = parentWidget() ? parentWidget()->palette() : palette();
    QColor fill = background.color(background.currentColorGroup(), QPalette::Window);
    fill.setAlpha(204);
    QColor outline = palette().color(palette().currentColorGroup(), QPalette::BrightText);
    outline.setAlpha(12);
    painter.setBrush(fill);
    painter.setPen(QPen(outline, 1));
    // One pixel smaller than the widget, so the outer half of the outline is not cut off at the
    // right and bottom.
    painter.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), 8, 8);
    QWidget::paintEvent(event);
}
