#pragma once

#include <QObject>
#include <QString>

// "com.sarnova.zirarududoz.iat" at "/zirarududoz/iat": the dictation store on
// the bus. Every public slot is a bus method.
class IatdbusServiceProxy : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sarnova.zirarududoz.iat")
public:
    explicit IatdbusServiceProxy(QObject *parent = nullptr);

public slots:
    void setIatEnable(bool on);
    bool getIatEnable();
    void setIatLanguage(const QString &language);
    QString getIatLanguage();
    bool setEos(int eos);
    int getEos();
    bool setBos(int bos);
    int getBos();
    bool setBosWarning(int warningTime);
    int getBosWarning();
};
