#pragma once

#include <QObject>
#include <QString>

// "com.sarnova.zirarududoz.trans" at "/zirarududoz/trans": the translation
// store on the bus. Every public slot is a bus method.
class TransdbusServiceProxy : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.sarnova.zirarududoz.trans")
public:
    explicit TransdbusServiceProxy(QObject *parent = nullptr);

public slots:
    void setTransEnable(bool on);
    bool getTransEnable();
    void setTransStatus(bool on);
    bool getTransStatus();
    void setTransLanguage(const QString &language);
    QString getTransLanguage();
};
