/*
 * Builds the application object, installs its translations and keeps the product identity.
 * loadTranslator finds files by applicationName(), so that name has to be set before the call.
 */
#include "vapplication.h"

#include "tzpaths.h"
#include "vguiapplicationhelper.h"

#include <QFile>
#include <QTranslator>

VApplication::VApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // Has to run once the QApplication base exists, because the helper installs a palette only
    // when it finds a QApplication.
    VGuiApplicationHelper::instance(); // the toolkit's palette
}

bool VApplication::loadTranslator(const QList<QLocale> &locales)
{
    const QList<QLocale> tried = locales.isEmpty() ? QList<QLocale>{QLocale::system()} : locales;
    const QString folder
        = TzPaths::systemPath(QStringLiteral("/usr/share/%1/translations").arg(applicationName()));
    // Locales are tried in order and the first file that loads wins. For the application name
    // "Demo" and the locale de_DE the file is "demo_de_DE.qm"; a plain "demo_de.qm" is not looked
    // for.
    for (const QLocale &locale : tried) {
        const QString file
            = QStringLiteral("%1/%2_%3.qm").arg(folder, applicationName().toLower(), locale.name());
        if (!QFile::exists(file))
            continue;
        auto *translator = new QTranslator(this);
        if (translator->load(file)) {
            installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}

void VApplication::setProductIcon(const QIcon &icon)
{
    m_productIcon = icon;
    setWindowIcon(icon);
}

void VApplication::setProductName(const QString &name)
{
    m_productName = name;
}

void VApplication::setApplicationDescription(const QString &description)
{
    m_description = description;
}
