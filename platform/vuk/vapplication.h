#pragma once

#include <QApplication>
#include <QIcon>
#include <QList>
#include <QLocale>
#include <QString>

// The toolkit's application object: a QApplication that also carries the
// product identity and finds the toolkit's own translations.
class VApplication : public QApplication
{
    Q_OBJECT
public:
    VApplication(int &argc, char **argv);

    // Loads and installs the first of "<application name, lower case>_<locale>.qm"
    // found in the application's installed translations folder; true when one
    // was installed.
    bool loadTranslator(const QList<QLocale> &locales = QList<QLocale>());

    void setProductIcon(const QIcon &icon);
    QIcon productIcon() const { return m_productIcon; }
    void setProductName(const QString &name);
    QString productName() const { return m_productName; }
    void setApplicationDescription(const QString &description);
    QString applicationDescription() const { return m_description; }

private:
    QIcon m_productIcon;
    QString m_productName;
    QString m_description;
};
