/*
 * Implements a floating card that translates the selected text. insertData checks the network and
 * calls putText, which posts a signed request; its finished handler passes the answer through
 * slotTransResult to slotReceiveTransResult, and refreshUI fits and shows the card. A change of
 * language sends the content kept in m_requestDoc again. initUI has to run before refreshUI, which
 * needs the width and height budget it sets. m_requestSerial ties each answer to its request, so
 * only the latest counts.
 */
#include "translationwidget.h"

#include "guiblockingcall.h"

#include "__display_interface.h"
#include "networkmonitor.h"
#include "translationrequest.h"
#include "transruvovozirsession.h"
#include "vapplicationhelper.h"
#include "vblureffectwidget.h"
#include "vbuttons.h"
#include "vcombobox.h"
#include "webapisettings.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QScroller>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>

namespace {

// Compared with QString::size(), which counts UTF-16 units: a character outside the basic plane
// counts as two, and exactly 1024 units still pass.
const int kMaxChars = 1024;
// Shared by all widgets and read when a request is sent, so a new value affects the next request,
// not one already running.
std::atomic<int> s_requestTimeout{15000};

QDBusMessage transCall(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("com.sarnova.zirarududoz"), QStringLiteral("/zirarududoz/trans"),
                                          QStringLiteral("com.sarnova.zirarududoz.trans"), method);
}

} // namespace

void setAssistantTransLang(const QString &lang)
{
    QDBusMessage call = transCall(QStringLiteral("setTransLanguage"));
    call << lang;
    QDBusConnection::sessionBus().asyncCall(call);
}

void TranslationWidget::setRequestTimeout(int ms)
{
    s_requestTimeout = ms;
}

int TranslationWidget::requestTimeout()
{
    return s_requestTimeout;
}

TranslationWidget::TranslationWidget(QWidget *parent)
    : QWidget(parent),
      m_textView(new QTextBrowser(this)),
      m_settingsButton(new VIconButton(this)),
      m_languageBox(new VComboBox(this))
{
    // The settings are copied once, so a request sent after a language switch uses the same host
    // and credentials as the first.
    const CloudWebApiSettings settings = CloudWebApiSettings::load();
    m_appId = settings.appId;
    m_apiKey = settings.apiKey;
    m_apiSecret = settings.apiSecret;
    m_host = settings.transHost;
    m_sslConfiguration = settings.sslConfiguration();

    // The widget filters its own events; eventFilter relies on this to see the window lose
    // activation.
    installEventFilter(this);
    setAttribute(Qt::WA_TranslucentBackground);
    // With the window manager bypassed, the card has to place itself and ask for focus, which
    // adjustPosition and showEvent do.
    setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);

    m_blurBackground = new VBlurEffectWidget(this);
    m_blurBackground->setBlendMode(VBlurEffectWidget::BehindWindowBlend);
    // Keeps the blur behind the text and the buttons, which are its siblings.
    m_blurBackground->lower();

    m_textView->setObjectName(QStringLiteral("textView"));
    m_textView->setAutoFillBackground(false);
    m_textView->viewport()->setAutoFillBackground(false);
    m_textView->setAttribute(Qt::WA_TranslucentBackground);
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setLineWrapMode(QTextEdit::WidgetWidth);
    // Scrolling repaints the whole card, not just the viewport, because the text view has no
    // background of its own.
    connect(m_textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); },
            Qt::DirectConnection);

    m_settingsButton->setObjectName(QStringLiteral("settingsButton"));
    m_settingsButton->setFixedSize(36, 36);
    // Sets the icon for the current theme; the signal connected next reports only later changes.
    onThemeTypeChange(VApplicationHelper::instance()->themeType());
    connect(VApplicationHelper::instance(), &VApplicationHelper::themeTypeChanged, this,
            &TranslationWidget::onThemeTypeChange);
    connect(m_settingsButton, &VIconButton::clicked, this, [this] {
        hide();
        QProcess::startDetached(QStringLiteral("qdbus"),
                                {QStringLiteral("com.tessel.ovd.ControlCenter"), QStringLiteral("/com/tessel/ovd/ControlCenter"),
                                 QStringLiteral("com.tessel.ovd.ControlCenter.ShowPage"), QStringLiteral("voice"),
                                 QStringLiteral("translation")});
    });

    // Dragging with the left button scrolls the text, and the policy below stops it from being
    // pulled past its top or bottom.
    QScroller::grabGesture(m_textView->viewport(), QScroller::LeftMouseButtonGesture);
    QScroller *scroller = QScroller::scroller(m_textView->viewport());
    QScrollerProperties properties = scroller->scrollerProperties();
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue<QScrollerProperties::OvershootPolicy>(
                                   QScrollerProperties::OvershootAlwaysOff));
    scroller->setScrollerProperties(properties);

    m_languageBox->setObjectName(QStringLiteral("languageBox"));
    m_languageBox->setFixedSize(150, 36);
    m_languageBox->addItem(tr("CN-EN"));
    m_languageBox->addItem(tr("EN-CN"));
    m_languageBox->setFocusPolicy(Qt::NoFocus);

    // This default stands when the assistant gives no usable answer.
    QString pair = QStringLiteral("en|cn");
    const QDBusMessage answer =
        guiBlockingCall(transCall(QStringLiteral("getTransLanguage")));
    if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty())
        pair = answer.arguments().at(0).toString();
    // Any value other than "cn|en" selects the second entry. The index is set before the signal is
    // connected, otherwise the initial choice would run onlanguageTypeChange, which stores the
    // language and sends a request.
    m_languageBox->setCurrentIndex(pair == QLatin1String("cn|en") ? 0 : 1);
    connect(m_languageBox, QOverload<int>::of(&VComboBox::currentIndexChanged), this,
            &TranslationWidget::onlanguageTypeChange);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_languageBox);
    row->addStretch();
    row->addWidget(m_settingsButton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(m_textView);
    layout->addSpacing(5);
    layout->addLayout(row);

    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void TranslationWidget::initUI()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    initUI(screen ? screen->availableGeometry().width() : 0);
}

void TranslationWidget::initUI(int availableWidth)
{
    // Multiplying first keeps the integer division from losing precision. An available width of
    // 1920 gives 1920 * 9 / 48 = 360, and the height limit becomes 360 * 10 / 9 = 400.
    m_width = availableWidth * 9 / 48;
    m_maxHeight = m_width * 10 / 9;
    setFixedWidth(m_width);
}

void TranslationWidget::insertData(const QString &data)
{
    initUI();
    if (!NetworkMonitor::checkNetworkState()) {
        m_textView->setText(tr("No network connection"));
        refreshUI(UI_NOTICE);
        return;
    }
    m_textView->setText(tr("Translating..."));
    m_requestDoc = QJsonDocument::fromJson(data.toUtf8());
    const QJsonObject request = m_requestDoc.object();
    // "cn|en" splits into source and target. A missing or empty value, or one without exactly two
    // parts, falls back to en and cn below.
    const QStringList parts = request.value(QStringLiteral("lang")).toString().split(QLatin1Char('|'));
    const bool pair = parts.size() == 2;
    const QString content = request.value(QStringLiteral("content")).toString();
    if (content.size() > kMaxChars) {
        m_textView->setText(tr("No more than 1024 characters please"));
    } else {
        putText({{QStringLiteral("txt"), content},
                 {QStringLiteral("srcLanguage"), pair ? parts.at(0) : QStringLiteral("en")},
                 {QStringLiteral("targetLanguage"), pair ? parts.at(1) : QStringLiteral("cn")}});
    }
    // The answer arrives later through the event loop, so this call shows the waiting text, or the
    // length notice, first.
    refreshUI(UI_NOTICE);
}

void TranslationWidget::putText(const QMap<QString, QVariant> &params)
{
    // Has to be raised before the abort below, because abort() emits finished at once: the old
    // handler, holding 1 while the member is already 2, then returns without touching the card.
    const int serial = ++m_requestSerial;
    // A request still running is superseded: it is ended and its answer never shown.
    if (m_networkManager) {
        QNetworkAccessManager *old = m_networkManager;
        m_networkManager = nullptr;
        // Replies are children of the manager that made them, so this finds the ones still
        // running, and deleting the manager later frees them too.
        for (QNetworkReply *reply : old->findChildren<QNetworkReply *>())
            reply->abort();
        old->deleteLater();
    }
    m_networkManager = new QNetworkAccessManager(this);
    TranslationRequest r = buildTranslationRequest(
        m_host, m_appId, m_apiKey, m_apiSecret, params.value(QStringLiteral("txt")).toString(),
        params.value(QStringLiteral("srcLanguage")).toString(), params.value(QStringLiteral("targetLanguage")).toString(),
        getCurrentRFC1123Timestamp());
    // TLS settings and timeout must be in the request before post(), which takes its own copy.
    r.request.setSslConfiguration(m_sslConfiguration);
    // When the transfer stalls this long, Qt aborts it, and finished reports an error like any
    // other transport failure.
    r.request.setTransferTimeout(s_requestTimeout);
    QNetworkReply *reply = m_networkManager->post(r.request, r.body);
    // With this as the context object, the connection ends when the widget is destroyed, so the
    // handler cannot run on a dead card.
    connect(reply, &QNetworkReply::finished, this, [this, reply, serial] {
        if (serial != m_requestSerial)
            return;
        // A transport failure or an HTTP error status is a failure whatever its body says.
        if (reply->error() != QNetworkReply::NoError) {
            qWarning() << "translation request failed:" << reply->errorString();
            // An empty object reads as code 0 with no dst, for which slotReceiveTransResult keeps
            // its failure text.
            slotTransResult(QStringLiteral("{}"));
            return;
        }
        slotTransResult(normaliseTranslationAnswer(reply->readAll()));
    });
}

void TranslationWidget::slotTransResult(const QString &answer)
{
    slotReceiveTransResult(answer);
    if (m_networkManager) {
        // This can run inside the finished signal of a reply the manager owns, so deletion has to
        // wait for the event loop. Clearing the pointer tells putText that there is nothing to
        // abort.
        m_networkManager->deleteLater();
        m_networkManager = nullptr;
    }
    emit transFinished();
    qInfo() << "[time measurement] trans end";
}

void TranslationWidget::slotReceiveTransResult(const QString &text)
{
    // A card that was closed, or hidden to open the settings, stays away; refreshUI would show it
    // again.
    if (isHidden())
        return;
    QString message = tr("Translation failed");
    const TranslationAnswer answer = readTranslationAnswer(text);
    if (!answer.json) {
        m_textView->setText(message);
        refreshUI(UI_NOTICE);
        return;
    }
    qDebug() << "code:" << answer.code;
    if (answer.code == 0) {
        if (!answer.dst.isEmpty())
            message = answer.dst;
        m_textView->setText(message);
        refreshUI(UI_RESULT);
    } else {
        m_textView->setText(message);
        refreshUI(UI_NOTICE);
    }
}

void TranslationWidget::refreshUI(UI_TYPE type)
{
    // True when the text, laid out as a single line, would not fit the view and has to wrap.
    const bool wide = m_textView->fontMetrics().horizontalAdvance(m_textView->toPlainText()) >= m_textView->width();
    if (wide) {
        // For a card 360 wide the view becomes 344 and the text wraps at 324. Wrapping must come
        // before the document height is read below, since it changes that height.
        m_textView->setFixedWidth(m_width - 16);
        m_textView->document()->setTextWidth(m_textView->width() - 20);
        m_textView->adjustSize();
    }
    if (QTextDocument *document = m_textView->document()) {
        const int documentHeight = int(document->size().height());
        if (documentHeight != m_textView->height()) {
            // With a limit of 400 and the 36 pixel button the budget is 364, so the view grows to
            // at most 334 and longer text scrolls. An empty height is replaced by the button's.
            const int budget = m_maxHeight - m_settingsButton->height();
            int height = qMin(documentHeight, budget - 30);
            if (height == 0)
                height = m_settingsButton->height();
            m_textView->setFixedHeight(height);
        }
    }
    Qt::Alignment alignment;
    // Justified text appears only after a language switch, and then only if the view is at least
    // as tall as the button or the text wraps. Otherwise notices are centred and results
    // left-aligned.
    if (m_languageSwitched && (m_textView->height() >= m_settingsButton->height() || wide))
        alignment = Qt::AlignJustify;
    else
        alignment = type == UI_NOTICE ? Qt::AlignCenter : Qt::AlignLeft;
    // setAlignment acts on the selected paragraphs, so everything is selected first; moving the
    // cursor to the start drops the selection and brings the top into view.
    m_textView->selectAll();
    m_textView->setAlignment(alignment);
    m_textView->moveCursor(QTextCursor::Start);
    adjustSize();
    show();
    setFocus(Qt::OtherFocusReason);
}

QSize TranslationWidget::getDisplaySize()
{
    __Display display(QStringLiteral("com.tessel.daemon.Display"), QStringLiteral("/com/tessel/daemon/Display"),
                      QDBusConnection::sessionBus());
    const qreal ratio = qApp->primaryScreen() ? qApp->primaryScreen()->devicePixelRatio() : 1.0;
    // Dividing by the pixel ratio gives the logical units QCursor::pos() uses, rounded to the
    // nearest integer: 2560 / 1.5 = 1706.67 becomes 1707.
    return QSize(int(std::floor(display.screenWidth() / ratio + 0.5)),
                 int(std::floor(display.screenHeight() / ratio + 0.5)));
}

void TranslationWidget::adjustPosition()
{
    const QPoint pointer = QCursor::pos();
    const QSize display = getDisplaySize();
    int x = pointer.x();
    int y = pointer.y();
    // Past the right edge the card is pushed back flush: pointer 1800, width 360 and display 1920
    // give x = 1560. Past the bottom it flips above the pointer instead: pointer 1000, height 200
    // and display 1080 give y = 800.
    if (x + width() > display.width())
        x = display.width() - width();
    if (y + height() > display.height())
        y = y - height();
    move(x, y);
}

void TranslationWidget::onlanguageTypeChange(int index)
{
    const QString pair = index == 1 ? QStringLiteral("en|cn") : QStringLiteral("cn|en");
    setAssistantTransLang(pair);
    const QStringList parts = pair.split(QLatin1Char('|'));
    const QString content = m_requestDoc.object().value(QStringLiteral("content")).toString();
    if (content.size() > kMaxChars) {
        m_textView->setText(tr("No more than 1024 characters please"));
        // Without this reset a long notice could be justified instead of centred.
        m_languageSwitched = false;
        refreshUI(UI_NOTICE);
        return;
    }
    putText({{QStringLiteral("txt"), content},
             {QStringLiteral("srcLanguage"), parts.at(0)},
             {QStringLiteral("targetLanguage"), parts.at(1)}});
    // The old text stays until the new answer comes; refreshUI reads this flag when it lays that
    // answer out.
    m_languageSwitched = true;
}

void TranslationWidget::onThemeTypeChange(VGuiApplicationHelper::ColorType themeType)
{
    m_settingsButton->setIcon(QIcon(themeType == VGuiApplicationHelper::LightType
                                        ? QStringLiteral(":/icons/assistant-trans-setting-light.svg")
                                        : QStringLiteral(":/icons/assistant-trans-setting-dark.svg")));
    m_settingsButton->setIconSize(QSize(14, 14));
}

bool TranslationWidget::eventFilter(QObject *object, QEvent *event)
{
    // Losing activation ends the whole interaction: listeners are told, the "trans" session is
    // destroyed and the card closes. The event is still passed on to the widget afterwards.
    if (object == this && event->type() == QEvent::WindowDeactivate) {
        emit transFinished();
        TransRUVovozirSession::instance()->destroySession(QStringLiteral("trans"));
        close();
    }
    return QWidget::eventFilter(object, event);
}

// Deliberately paints nothing: the visible background comes from m_blurBackground.
void TranslationWidget::paintEvent(QPaintEvent *)
{
}

void TranslationWidget::resizeEvent(QResizeEvent *event)
{
    // The blur is not part of the layout, so it must be resized by hand. A new size can also push
    // the card off the display, hence the repositioning.
    m_blurBackground->resize(event->size());
    adjustPosition();
}

void TranslationWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    // Raising, activation and placement are repeated once the show event has been handled. The
    // timer is bound to this, so it does not fire for a destroyed card.
    QTimer::singleShot(1, this, [this] {
        raise();
        activateWindow();
        setFocus(Qt::OtherFocusReason);
        adjustPosition();
    });
}
