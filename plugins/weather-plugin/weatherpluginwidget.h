#pragma once

#include "customizeitem.h"
#include "weatheranswer.h"
#include "vguiapplicationhelper.h"

#include <QPixmap>
#include <QString>
#include <QVector>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class VLabel;

// One row of the card: weekday, icon, weather and temperature range.
class WeatherItem : public CustomizeItem
{
    Q_OBJECT
public:
    explicit WeatherItem(QWidget *parent = nullptr);
    ~WeatherItem() override;

    void insertData(const weatherDetailMsg &entry);
    void osThemeTypeChangedUpdate();

    // The label's text in the palette's bright-text colour at alpha (0 to
    // 255), or for -1 at the alpha its text colour has now.
    static void setLabelTextAlpha(QLabel *label, int alpha);

private:
    QLabel *m_week;
    QLabel *m_icon;
    QLabel *m_weather;
    QLabel *m_temp;
};

// The weather card: a header for the answered day and one row per further
// forecast day, following the light and dark themes.
class WeatherPluginWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WeatherPluginWidget(QWidget *parent = nullptr);

    void init();
    // True when a card was built from the cloud's weather result.
    bool processData(const QString &data);
    QString ttsText() const { return m_ttsText; }

    void orderDate(QVector<weatherDetailMsg> &entries);
    void setWeather(const weatherDetailMsg &entry);
    QPixmap getWeatherPicFromNetwork(const QString &url);
    void drawItemBkColor(WeatherItem *row, int index);
    void drawLocationIcon();

    // Bounds of one icon download: its transfer time-out and its size.
    static int iconTransferTimeout();
    static void setIconTransferTimeout(int ms);
    static constexpr qint64 kMaxIconBytes = 2 * 1024 * 1024;

public slots:
    void onOSThemeTypeChanged(VGuiApplicationHelper::ColorType colorType);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_mainLayout = nullptr;
    VLabel *m_title = nullptr;
    VLabel *m_currentTemp = nullptr;
    VLabel *m_icon = nullptr;
    VLabel *m_weather = nullptr;
    VLabel *m_updateTime = nullptr;
    VLabel *m_city = nullptr;
    VLabel *m_detail = nullptr;
    VLabel *m_location = nullptr;
    QString m_ttsText;
    QVector<WeatherItem *> m_rows;
};
