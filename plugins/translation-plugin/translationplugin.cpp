/*
 * Sets up the "translation-local" plugin: construction loads the translated texts, and each
 * newService call makes a fresh TranslationService. The timeout accessors forward to a static
 * TranslationWidget setting, so a change applies to all widgets.
 */
#include "translationplugin.h"

#include "translationservice.h"
#include "translationwidget.h"
#include "tzpaths.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

TranslationPlugin::TranslationPlugin()
    : ServicePluginBase({QStringLiteral("translation-local")}), m_translator(new QTranslator(this))
{
    // With the system locale de_DE the file name ends in trans-plugin_de_DE.qm.
    const QString catalog = TzPaths::systemPath(QStringLiteral("/usr/share/TesselZIRarududoz/translations/trans-plugin_"))
        + QLocale::system().name() + QStringLiteral(".qm");
    // When no catalogue loads, nothing is installed and tr() keeps returning the source texts.
    if (m_translator->load(catalog))
        QCoreApplication::installTranslator(m_translator);
}

int TranslationPlugin::requestTimeout() const
{
    return TranslationWidget::requestTimeout();
}

void TranslationPlugin::setRequestTimeout(int ms)
{
    TranslationWidget::setRequestTimeout(ms);
}

IService *TranslationPlugin::newService(const QString &)
{
    return new TranslationService;
}
