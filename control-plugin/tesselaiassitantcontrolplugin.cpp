/*
 * Registers the module's titles and search words with the control centre's frame and puts its list
 * and pages there. On activation the list is pushed and the first page opened; from then on the
 * list's signals call the show slots, each of which pushes a new page. load() works from the other
 * end: it moves the list's row and lets the list's signal open the page. The order of kPages must
 * therefore match the rows of ThirdListWidget. Work that needs the frame is skipped while
 * m_frameProxy is null.
 */
#include "tesselaiassitantcontrolplugin.h"

#include "assistantsettingwidget.h"
#include "texttranslatesettingwidget.h"
#include "thirdlistwidget.h"
#include "tzpaths.h"
#include "vicontheme.h"
#include "voiceiatsettingwidget.h"
#include "voicettssettingwidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>
#include <QTranslator>

namespace {
// The pages' untranslated titles, in row order; load() takes them as keys.
const char *const kPages[] = {
    QT_TRANSLATE_NOOP("TesselAIAssitantControlPlugin", "Desktop AI Assistant"),
    QT_TRANSLATE_NOOP("TesselAIAssitantControlPlugin", "Speech to Text"),
    QT_TRANSLATE_NOOP("TesselAIAssitantControlPlugin", "Text to Speech"),
    QT_TRANSLATE_NOOP("TesselAIAssitantControlPlugin", "Translation"),
};
} // namespace

TesselAIAssitantControlPlugin::TesselAIAssitantControlPlugin()
    : QObject(nullptr), m_translator(new QTranslator)
{
    // The first code the locale's name contains picks the catalog.
    const QString locale = QLocale::system().name();
    // "en_GB" passes the three Chinese codes and "bo" and stops at "en". A locale such as "fr_FR"
    // matches none, so no catalog is installed and the source texts stay.
    for (const char *code : {"zh_CN", "zh_HK", "zh_TW", "bo", "en", "ug"}) {
        if (!locale.contains(QLatin1String(code)))
            continue;
        m_translator->load(TzPaths::systemPath(
            QStringLiteral("/usr/share/TesselZIRarududoz/translations/assistant-control-plugin_%1.qm")
                .arg(QLatin1String(code))));
        // The pages call tr() while they are being built, so the translator has to be in place
        // before the first one.
        QCoreApplication::installTranslator(m_translator);
        break;
    }
}

TesselAIAssitantControlPlugin::~TesselAIAssitantControlPlugin()
{
    // The translator has no parent, so it is deleted here; its destructor also takes it out of the
    // application's list of translators.
    delete m_translator;
}

void TesselAIAssitantControlPlugin::preInitialize(bool, vccV20::FrameProxyInterface::PushType)
{
    qDebug() << "preInitialize";
    addChildPageTrans();
    initSearchData();
}

void TesselAIAssitantControlPlugin::initialize()
{
    qDebug() << "initialize" << QLocale::system().name();
}

void TesselAIAssitantControlPlugin::reset()
{
    qDebug() << "reset";
}

QString TesselAIAssitantControlPlugin::name() const
{
    // A fixed identifier, left untranslated, unlike displayName().
    return QStringLiteral("voice");
}

QString TesselAIAssitantControlPlugin::displayName() const
{
    return tr("Assistive Tools");
}

QIcon TesselAIAssitantControlPlugin::icon() const
{
    return VIconTheme::findIcon(QStringLiteral("vcc_nav_voice"));
}

QString TesselAIAssitantControlPlugin::translationPath() const
{
    qDebug() << "translationPath";
    // The "%1" is returned unfilled.
    return QStringLiteral(":/translation/assistant-control-plugin_%1.ts");
}

// Nothing to tidy up: the QPointer members turn null by themselves when a widget is destroyed.
void TesselAIAssitantControlPlugin::contentPopped(QWidget *)
{
}

void TesselAIAssitantControlPlugin::active()
{
    qDebug() << "active";
    if (!m_frameProxy)
        return;
    // Every activation makes a new list, and m_list then points to that one. An earlier list is
    // left to the frame that owns it.
    m_list = new ThirdListWidget;
    connect(m_list, &ThirdListWidget::signalShowZIRarududoz, this, &TesselAIAssitantControlPlugin::showAssistantWidget);
    connect(m_list, &ThirdListWidget::signalShowVoiceIat, this, &TesselAIAssitantControlPlugin::showVoiceIatWidget);
    connect(m_list, &ThirdListWidget::signalShowVoiceTTS, this, &TesselAIAssitantControlPlugin::showVoiceTtsWidget);
    connect(m_list, &ThirdListWidget::signalShowTranslate, this, &TesselAIAssitantControlPlugin::showTranslateWidget);
    push(m_list);
    // The list selects its first row while it is being constructed, before these connections exist
    // and without a click, so the matching page must be opened here.
    showAssistantWidget();
}

void TesselAIAssitantControlPlugin::deactive()
{
    qDebug() << "deactive";
}

int TesselAIAssitantControlPlugin::load(const QString &path)
{
    qDebug() << "load" << path;
    // Row 0 is also the answer to an unknown path. "Translation" matches at i = 3 and opens the
    // last page. The comparison uses the untranslated titles, so it doesn't depend on the locale.
    int row = 0;
    for (int i = 0; i < 4; ++i) {
        if (path == QLatin1String(kPages[i])) {
            row = i;
            break;
        }
    }
    // Before active(), or once the frame has destroyed the list, there is no row to move; the call
    // then does nothing and still returns 0.
    if (m_list)
        m_list->updateListViewIndex(row);
    return 0;
}

QStringList TesselAIAssitantControlPlugin::availPage() const
{
    return {QStringLiteral("assistant"), QStringLiteral("translation"), QStringLiteral("iat"), QStringLiteral("tts")};
}

QString TesselAIAssitantControlPlugin::path() const
{
    return QStringLiteral("mainwindow");
}

QString TesselAIAssitantControlPlugin::follow() const
{
    return QStringLiteral("keyboard");
}

void TesselAIAssitantControlPlugin::addChildPageTrans()
{
    if (!m_frameProxy)
        return;
    // Registers the titles in the order assistant, text to speech, speech to text, translation,
    // which differs from the row order. The untranslated title is the key and the translated one
    // its text.
    for (int i : {0, 2, 1, 3})
        m_frameProxy->addChildPageTranslation(QLatin1String(kPages[i]), tr(kPages[i]));
}

void TesselAIAssitantControlPlugin::initSearchData()
{
    if (!m_frameProxy)
        return;
    const QString module = displayName();
    // QT_TR_NOOP only marks the words for the translation tools; the tr() calls in the loop below
    // translate them.
    const QList<QPair<const char *, QList<const char *>>> pages {
        {kPages[0],
         {QT_TR_NOOP("Voice Wakeup"), QT_TR_NOOP("Language"), QT_TR_NOOP("Show in the Dock"), QT_TR_NOOP("Voice Test")}},
        {kPages[1], {QT_TR_NOOP("Speech to Text"), QT_TR_NOOP("Language")}},
        {kPages[2], {QT_TR_NOOP("Show Speech Widget"), QT_TR_NOOP("Text to Speech"), QT_TR_NOOP("Voice Gender")}},
        {kPages[3], {QT_TR_NOOP("Translation"), QT_TR_NOOP("Language")}},
    };
    for (const auto &page : pages) {
        const QString title = tr(page.first);
        // The page is announced before its items, and both calls name it by the same module and
        // translated title.
        m_frameProxy->setSearchablePage(module, title, true);
        for (const char *item : page.second)
            m_frameProxy->setSearchableItem(module, title, tr(item), true);
    }
}

void TesselAIAssitantControlPlugin::push(QWidget *widget)
{
    // Uses the frame without a check, so callers test m_frameProxy first, as active() and
    // pushPage() do.
    m_frameProxy->pushWidget(this, widget, vccV20::FrameProxyInterface::Normal);
}

// Each call builds a fresh page, which reads the assistant's state anew.
template <typename Page>
void TesselAIAssitantControlPlugin::pushPage(QPointer<Page> &remembered)
{
    // Tested before the page is created, since without a frame nobody would own it.
    if (!m_frameProxy)
        return;
    // Only the pointer is replaced; the page it held before belongs to the frame and isn't deleted
    // here.
    remembered = new Page;
    push(remembered);
}

void TesselAIAssitantControlPlugin::showAssistantWidget()
{
    // The type of the pointer passed in decides which page class pushPage() creates.
    pushPage(m_assistantWidget);
}

void TesselAIAssitantControlPlugin::showVoiceIatWidget()
{
    pushPage(m_iatWidget);
}

void TesselAIAssitantControlPlugin::showVoiceTtsWidget()
{
    pushPage(m_ttsWidget);
}

void TesselAIAssitantControlPlugin::showTranslateWidget()
{
    pushPage(m_translateWidget);
}
