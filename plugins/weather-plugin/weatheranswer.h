#pragma once

#include <QJsonObject>
#include <QPixmap>
#include <QString>
#include <QVector>

// One forecast entry of the cloud's weather result, in the card's words.
struct weatherDetailMsg
{
    QString currentTemp;
    QPixmap icon; // found by the card from iconUrl
    QString weather;
    QString tempRange;
    QString updateTime;
    QString city;
    QString humidity;
    QString wind;
    QString date;
    QString week;
    QString iconUrl;
};

// What the card reads of the cloud's weather result.
struct WeatherAnswer
{
    bool hasIntent = false; // "intent" is a non-empty object
    QVector<weatherDetailMsg> entries;
    QString ttsText; // the first "TTS" voice answer with text content
};

WeatherAnswer readWeatherAnswer(const QString &data);
weatherDetailMsg readWeatherEntry(const QJsonObject &object);
