/*
 * Builds the consent page and reports the user's answer. The constructor only keeps the
 * interrupted wake-up; initLayout creates the content and must run before the page is of use. It
 * sets the size, clears the old texts, rebuilds the areas through initUI and then fills in the
 * texts and the link. Both buttons end in licenseResult, which returns the wake-up values
 * unchanged with 0 for refusal or 1 for consent; consent first writes the autostart entry.
 */
#include "licensewidget.h"

#include "textblock.h"
#include "vbuttons.h"
#include "vfontsizemanager.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// NoDisplay keeps the entry out of application menus, while Hidden=false leaves it in force for
// autostart.
const char kAutostartEntry[] =
    "[Desktop Entry]\n"
    "Categories=Application;System;Qt\n"
    "Comment=Desktop AI Assistant\n"
    "Comment[zh_CN]=桌面智能助手\n"
    "Comment[zh_TW]=桌面智慧助手\n"
    "Comment[zh_HK]=桌面智能助手\n"
    "Comment[ug]=ئەقلىي ئىقتىدارلىق ئۈستەليۈزى ياردەمچىسى\n"
    "Comment[en]=Desktop AI Assistant\n"
    "Comment[bo]=ཅག་ངས་ཀ་རག་ལན་ལག་གཡར།\n"
    "Exec=TesselZIRarududoz\n"
    "GenericName=Desktop AI Assistant\n"
    "GenericName[zh_CN]=桌面智能助手\n"
    "GenericName[zh_TW]=桌面智慧助手\n"
    "GenericName[zh_HK]=桌面智能助手\n"
    "GenericName[ug]=ئەقلىي ئىقتىدارلىق ئۈستەليۈزى ياردەمچىسى\n"
    "GenericName[en]=Desktop AI Assistant\n"
    "GenericName[bo]=ཅག་ངས་ཀ་རག་ལན་ལག་གཡར།\n"
    "Icon=desktop-ai-assistant\n"
    "Name=Desktop AI Assistant\n"
    "Name[zh_CN]=桌面智能助手\n"
    "Name[zh_TW]=桌面智慧助手\n"
    "Name[zh_HK]=桌面智能助手\n"
    "Name[ug]=ئەقلىي ئىقتىدارلىق ئۈستەليۈزى ياردەمچىسى\n"
    "Name[en]=Desktop AI Assistant\n"
    "Name[bo]=ཅག་ངས་ཀ་རག་ལན་ལག་གཡར།\n"
    "Type=Application\n"
    "NoDisplay=true\n"
    "X-Tessel-Vendor=tessel\n"
    "Hidden=false";

} // namespace

LicenseWidget::LicenseWidget(int wakeType, const QString &wakeText, QWidget *parent)
    : QWidget(parent)
    , wakeType(wakeType)
    , wakeText(wakeText)
{
    bConfirmed = false;
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

QString LicenseWidget::privacyLinkText(const QString &localeName)
{
    // The anchor is left open, as the label takes it.
    const QString host = QStringLiteral(TZ_PRIVACY_POLICY_HOST);
    // The whole name must match, so zh_TW and zh_HK get the English page like any other locale.
    if (localeName == QLatin1String("zh_CN"))
        return QStringLiteral("<a href=\"https://%1/agreement/privacy-cn\" style=\"color:blue;text-decoration:none;\">"
                              "隐私政策")
            .arg(host);
    return QStringLiteral("<a href=\"https://%1/agreement/privacy-en\" style=\"color:blue;text-decoration:none;\">"
                          "Privacy Policy")
        .arg(host);
}

QString LicenseWidget::autostartPath()
{
    return qEnvironmentVariable("HOME") + QStringLiteral("/.config/autostart/desktop-ai-assistant.desktop");
}

QByteArray LicenseWidget::autostartEntry()
{
    return QByteArray(kAutostartEntry);
}

void LicenseWidget::initLayout(int width, int height)
{
    // The size comes first, because initUI and addTextItem compute their measures from width() and
    // height().
    setFixedSize(width, height);
    // The texts must go before initUI deletes the content area that holds them; afterwards
    // textItems would point to deleted widgets.
    clearTextItems();
    initUI();
    m_contentLayout->setAlignment(Qt::AlignCenter);
    // Items are appended to the layout, so the order of these calls is the order on the page, with
    // the link last.
    addTextItem(QStringLiteral("你好，我需要得到您的允许来提供帮助"), VFontSizeManager::T5, 255);
    m_contentLayout->addSpacing(10);
    addTextItem(QStringLiteral("让小岚打开语音识别并向QEM发送您的语音数据以帮助改进语音服务。"), VFontSizeManager::T6, 128);
    m_contentLayout->addSpacing(10);
    m_contentLayout->addWidget(m_linkLabel);
}

void LicenseWidget::initUI()
{
    // A second layout pass starts from new areas (the link label lives in
    // the content area, the buttons in the widget).
    delete m_linkLabel;
    // Children go before their areas. Deleting an area first would delete its children with it,
    // and the deletes of their pointers would then hit freed objects.
    delete m_cancelButton;
    delete m_okButton;
    delete m_contentArea;
    delete m_buttonArea;
    // A widget accepts a new layout only when it has none, so the old one must be gone before
    // setLayout below.
    delete m_outerLayout;

    m_outerLayout = new QVBoxLayout;
    m_outerLayout->setContentsMargins(0, 0, 0, 0);
    setLayout(m_outerLayout);
    m_contentArea = new QWidget;
    m_buttonArea = new QWidget;
    // The height of 56 is the 36 pixel button plus the layout margins of 10 above and below.
    m_buttonArea->setFixedSize(width(), 56);
    // The content gets what the button row leaves: a page 500 high has 444 for the texts.
    m_contentArea->setFixedSize(width(), height() - m_buttonArea->height());
    m_outerLayout->addWidget(m_contentArea);
    m_outerLayout->addWidget(m_buttonArea);

    m_contentLayout = new QVBoxLayout(m_contentArea);
    m_contentLayout->setSpacing(10);
    m_contentLayout->setContentsMargins(20, 20, 20, 20);
    m_contentArea->setAutoFillBackground(false);
    m_contentArea->setAttribute(Qt::WA_TranslucentBackground);

    // Created without a parent; adding it to the content layout in initLayout makes it a child of
    // the content area.
    m_linkLabel = new QLabel;
    m_linkLabel->setFixedHeight(36);
    m_linkLabel->setAlignment(Qt::AlignCenter);
    m_linkLabel->setTextFormat(Qt::RichText);
    // Qt opens a clicked link in the desktop's browser, so no slot is needed for it.
    m_linkLabel->setOpenExternalLinks(true);
    m_linkLabel->setText(privacyLinkText(QLocale::system().name()));

    m_cancelButton = new QPushButton(tr("Cancel", "button"), this);
    m_okButton = new VSuggestButton(tr("OK", "button"), this);
    m_cancelButton->setFixedHeight(36);
    m_okButton->setFixedHeight(36);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->setContentsMargins(10, 10, 10, 10);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    m_buttonArea->setLayout(buttons);
    connect(m_cancelButton, &QPushButton::clicked, this, QOverload<bool>::of(&LicenseWidget::canceled));
    connect(m_okButton, &QPushButton::clicked, this, QOverload<bool>::of(&LicenseWidget::confirmed));
}

QTextBrowser *LicenseWidget::addTextItem(const QString &text, int sizeType, int alpha)
{
    QTextBrowser *block = TextBlock::create();
    TextBlock::applyStyle(block, VFontSizeManager::SizeType(sizeType), alpha);
    TextBlock::setAlignment(block, Qt::AlignHCenter);
    // The 40 pixels are the content layout's left and right margins of 20 each: a page 384 wide
    // gives the text 344.
    TextBlock::fit(block, text, width() - 40);
    textItems.append(block);
    m_contentLayout->addWidget(block);
    // Keeps keyboard focus off the texts, so the Tab key moves between the controls only.
    block->setFocusPolicy(Qt::NoFocus);
    return block;
}

void LicenseWidget::clearTextItems()
{
    TextBlock::removeAll(m_contentLayout, textItems);
}

void LicenseWidget::canceled(bool)
{
    bConfirmed = false;
    emit licenseResult(wakeType, wakeText, 0);
}

void LicenseWidget::confirmed(bool)
{
    bConfirmed = true;
    // The autostart folder is not made here: without it there is no entry,
    // and the consent still counts.
    QFile file(autostartPath());
    // Truncate replaces an entry left from an earlier consent instead of writing over its
    // beginning.
    if (file.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        file.write(autostartEntry());
        file.close();
    }
    // Emitted last, because the main window hides itself in answer and schedules this page for
    // deletion.
    emit licenseResult(wakeType, wakeText, 1);
}
