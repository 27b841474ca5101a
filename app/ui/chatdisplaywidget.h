#pragma once

#include "guidefile.h"
#include "vguiapplicationhelper.h"

#include <QPair>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

class QScrollArea;
class QTextBrowser;
class QVBoxLayout;
class VSpinner;

// The chat view between the title bar and the input bar: a welcome page, a
// guide page of example requests from "guide.json", or the chat page, a
// scrolling column of text bubbles and reply widgets; plus the waiting
// spinner. Bubbles are plain text: no question or answer is read as markup.
class ChatDisplayWidget : public QWidget
{
    Q_OBJECT
public:
    enum Page { PAGE_WELCOME = 0, PAGE_CHAT = 1, PAGE_GUIDE = 2 };
    // The first two are the controller's message types.
    enum BubbleStyle {
        STYLE_QUESTION = 0,
        STYLE_ANSWER = 1,
        STYLE_GUIDE_HEADING = 2,
        STYLE_GUIDE_TITLE = 3,
        STYLE_GUIDE_EXAMPLE = 4,
        STYLE_WELCOME_TITLE = 9,
        STYLE_WELCOME_HINT = 10,
    };
    using GuideGroups = GuideFile::Groups;

    explicit ChatDisplayWidget(QWidget *parent = nullptr);
    ~ChatDisplayWidget() override;

    bool isSpinnerPlaying() const;
    // The last bubble is a question that later recognition text replaces.
    bool isLastBubbleOpen() const { return !newBubble; }
    void showPage(int page);
    void resizeView(int width, int height);
    GuideGroups getGuideMsg() const;

    bool isChatPageActive() const { return chatPageActive; }
    const QVector<QWidget *> &bubbleWidgets() const { return bubbles; }
    QVBoxLayout *pageLayout() const { return contentLayout; }
    QScrollArea *scroller() const { return scrollArea; }
    VSpinner *currentSpinner() const { return spinner; }

signals:
    void chatWidgetScrollSize(int scrollSize);

public slots:
    void slotReceiveText(int type, QString text);
    void insertWidget(QWidget *w);
    void startSpinner();
    void stopSpinner();
    void onOSThemeTypeChanged(VGuiApplicationHelper::ColorType themeType);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTextBrowser *addBubble(const QString &text, BubbleStyle style);
    QTextBrowser *updateLastBubble(const QString &text);
    void applyBubbleStyle(QTextBrowser *bubble, BubbleStyle style);
    void clearBubbles();
    void rebuildContent();
    void showWelcomePage();
    // What the chat and guide pages start with: at least the scroll area's height.
    void startScrollingPage();
    void showChatPage();
    void showGuidePage();
    void onScrollRangeChanged(int maximum);
    // The width the content gets: the view's, less the scroll bar's while it shows.
    int viewWidth() const;
    // Lays every bubble and widget out again at viewWidth() when it changed.
    void fitToView();

    QString guideFileName = QStringLiteral("guide.json");
    QString guideDir = QStringLiteral("/etc/xdg/TesselZIRarududoz/");
    QVBoxLayout *contentLayout = nullptr;
    QScrollArea *scrollArea;
    QWidget *contentWidget = nullptr;
    QVector<QWidget *> bubbles;
    bool chatPageActive = false;
    bool newBubble = true;
    QPointer<QWidget> lastWidget;
    VSpinner *spinner = nullptr;
    QPointer<QTextBrowser> lastBubble;
    int fittedWidth = 0;
};
