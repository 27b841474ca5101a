// The chat view: bubbles of growing questions and answers, reply widgets, the
// pages, the guide file and its precedence, the spinner, scrolling to the
// newest item, the colours of both palettes, and plain-text bubbles.

#include "chatdisplaywidget.h"
#include "messagelog.h"
#include "vguiapplicationhelper.h"
#include "vspinner.h"

#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest>

// Each test gets a fresh view that runs inside a temporary working directory. A guide file can lie
// there or under a second temporary directory that plays the system root. Tests write these files
// themselves, and cleanup() removes them again.
class TestChatDisplayWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void growingQuestionOneBubble();
    void ignoredTexts();
    void textLeavesWelcomeAndGuidePages();
    void newWidgetDisablesTheEarlierOne();
    void guideFileOfTheWorkingDirectoryWins();
    void installedGuideAndMissingGuide();
    void malformedGuide_data();
    void malformedGuide();
    void oneSpinnerForTwoStarts();
    void tallContentScrollsToTheNewestTop();
    void coloursFollowThePalette();
    void bubblesArePlainText();

private:
    // Text of the bubbles in the order the view lists them.
    QStringList bubbleTexts() const;
    // Layout entries of the page: "spacing N" or the bubble's text.
    QStringList pageItems() const;
    // A QVERIFY that fails in here returns from this helper alone; the calling test goes on,
    // already marked as failed.
    void writeGuide(const QString &path, const QByteArray &json);

    ChatDisplayWidget *m_view = nullptr;
    QTemporaryDir m_work;
    QTemporaryDir m_root;
    // The directory the program was started in, restored after each test so that the process does
    // not stay in a temporary one.
    QString m_startDir;
};

void TestChatDisplayWidget::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(m_root.isValid());
    // Has to be read before init() changes the directory for the first time.
    m_startDir = QDir::currentPath();
    // The installed guide is looked for under this root.
    qputenv("TESSEL_ZIR_ROOT", m_root.path().toLocal8Bit());
    // Opening a file for writing does not create its directories, so the path is made once here
    // for writeGuide().
    QVERIFY(QDir().mkpath(m_root.path() + "/etc/xdg/TesselZIRarududoz"));
    // A fixed palette makes the colours independent of the desktop's theme.
    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::LightType);
}

void TestChatDisplayWidget::init()
{
    // Comes before the view is built, so a guide looked up by a relative path is found in the
    // temporary directory.
    QVERIFY(QDir::setCurrent(m_work.path()));
    m_view = new ChatDisplayWidget;
    // Later numbers rest on this size: items 400 wide, a viewport 297 high and the spinner's place
    // in the middle.
    m_view->resizeView(420, 300);
    m_view->showPage(ChatDisplayWidget::PAGE_WELCOME);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void TestChatDisplayWidget::cleanup()
{
    delete m_view;
    m_view = nullptr;
    // Without these removals a guide written by one test would be found by the next; the test of
    // the missing guide depends on that.
    QFile::remove(m_work.filePath("guide.json"));
    QFile::remove(m_root.path() + "/etc/xdg/TesselZIRarududoz/guide.json");
    // A test that fails while the dark palette is set returns early, so the light one is restored
    // here as well.
    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::LightType);
    QDir::setCurrent(m_startDir);
}

// The cast result is used unchecked: every widget the view lists as a bubble has to be a
// QTextBrowser.
QStringList TestChatDisplayWidget::bubbleTexts() const
{
    QStringList texts;
    for (QWidget *bubble : m_view->bubbleWidgets())
        texts << qobject_cast<QTextBrowser *>(bubble)->toPlainText();
    return texts;
}

// Makes the order and the gaps of a page comparable as one list of strings.
QStringList TestChatDisplayWidget::pageItems() const
{
    QStringList items;
    QVBoxLayout *layout = m_view->pageLayout();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // For a spacer widget() is null, the cast of null gives null, and the next branch takes
        // it.
        if (auto *browser = qobject_cast<QTextBrowser *>(item->widget()))
            items << browser->toPlainText();
        else if (item->spacerItem())
            items << QStringLiteral("spacing %1").arg(item->spacerItem()->sizeHint().height());
        else
            items << QStringLiteral("widget");
    }
    return items;
}

void TestChatDisplayWidget::writeGuide(const QString &path, const QByteArray &json)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
}

void TestChatDisplayWidget::growingQuestionOneBubble()
{
    // Type 0 is a question, type 1 an answer. A question arrives as its whole text so far, not as
    // an increment, so each call replaces the text of the open bubble.
    m_view->slotReceiveText(0, QStringLiteral("今天"));
    QVERIFY(m_view->isLastBubbleOpen());
    m_view->slotReceiveText(0, QStringLiteral("今天天气"));
    m_view->slotReceiveText(0, QStringLiteral("今天天气怎么样"));
    QCOMPARE(bubbleTexts(), QStringList{QStringLiteral("今天天气怎么样")});
    // The answer closes the question's bubble; for that reason the next question starts a new one
    // instead of overwriting the first.
    m_view->slotReceiveText(1, QStringLiteral("今天晴，25度。"));
    QVERIFY(!m_view->isLastBubbleOpen());
    m_view->slotReceiveText(0, QStringLiteral("明天呢"));
    QCOMPARE(bubbleTexts(), (QStringList{QStringLiteral("今天天气怎么样"), QStringLiteral("今天晴，25度。"),
                                         QStringLiteral("明天呢")}));
    // Two answers in a row are two bubbles.
    m_view->slotReceiveText(1, QStringLiteral("明天多云。"));
    m_view->slotReceiveText(1, QStringLiteral("有风。"));
    // Three bubbles from before and two answers: an answer does not stay open for the next one.
    QCOMPARE(bubbleTexts().size(), 5);
    // A question bubble fits its text: one line of the question's size.
    auto *question = qobject_cast<QTextBrowser *>(m_view->bubbleWidgets().at(2));
    // The view's 420 less 20.
    QCOMPARE(question->width(), 400);
    QCOMPARE(question->height(), int(question->document()->size().height()));
    QVERIFY(question->height() > 0);
}

void TestChatDisplayWidget::ignoredTexts()
{
    m_view->slotReceiveText(0, QString());
    // One blank as an answer is skipped like an empty text, but two blanks are shown: the text is
    // compared as it is, not trimmed first.
    m_view->slotReceiveText(1, QStringLiteral(" "));
    QVERIFY(!m_view->isChatPageActive()); // still the welcome page
    m_view->slotReceiveText(1, QStringLiteral("  "));
    QVERIFY(m_view->isChatPageActive());
}

void TestChatDisplayWidget::textLeavesWelcomeAndGuidePages()
{
    // The welcome page's two lines are bubbles as well, so they count in bubbleTexts() until the
    // page changes.
    QCOMPARE(bubbleTexts(),
             (QStringList{QStringLiteral("What can I help you with?"), QStringLiteral("Speak or input text to start")}));
    QVERIFY(!m_view->isChatPageActive());
    m_view->slotReceiveText(0, QStringLiteral("你好"));
    QVERIFY(m_view->isChatPageActive());
    // The change to the chat page drops the welcome lines; the new text is the first bubble there.
    QCOMPARE(bubbleTexts(), QStringList{QStringLiteral("你好")});

    writeGuide(m_work.filePath("guide.json"), R"({"message":[{"title":"T","value":["e1"]}]})");
    m_view->showPage(ChatDisplayWidget::PAGE_GUIDE);
    QVERIFY(!m_view->isChatPageActive());
    QVERIFY(!m_view->isLastBubbleOpen());
    // The heading, the title "T" and its one entry "e1".
    QCOMPARE(bubbleTexts().size(), 3);
    m_view->slotReceiveText(1, QStringLiteral("回答"));
    QVERIFY(m_view->isChatPageActive());
    QCOMPARE(bubbleTexts(), QStringList{QStringLiteral("回答")});

    // A page number that is none of the three only closes the open bubble.
    m_view->slotReceiveText(0, QStringLiteral("问"));
    QVERIFY(m_view->isLastBubbleOpen());
    m_view->showPage(7);
    QVERIFY(!m_view->isLastBubbleOpen());
    QVERIFY(m_view->isChatPageActive());
    // The answer and the question stay: an unknown page number does not clear the chat page.
    QCOMPARE(bubbleTexts().size(), 2);
}

void TestChatDisplayWidget::newWidgetDisablesTheEarlierOne()
{
    m_view->slotReceiveText(0, QStringLiteral("天气"));
    // QPointer turns null when its widget is deleted, which makes the deletions further down
    // visible without touching freed memory.
    QPointer<QLabel> first = new QLabel(QStringLiteral("card 1"));
    QPointer<QLabel> second = new QLabel(QStringLiteral("card 2"));
    m_view->insertWidget(first);
    QVERIFY(!m_view->isLastBubbleOpen());
    QCOMPARE(first->width(), 400);
    // The content widget of the scroll area becomes the parent and so deletes the card with
    // itself.
    QCOMPARE(first->parentWidget(), m_view->scroller()->widget());
    m_view->insertWidget(second);
    QVERIFY(!first->isEnabled());
    QVERIFY(second->isEnabled());
    // Text disables the newest widget too, not just another widget does.
    m_view->slotReceiveText(0, QStringLiteral("再来"));
    QVERIFY(!second->isEnabled());
    // The question after a widget opens a bubble of its own.
    QCOMPARE(bubbleTexts(), (QStringList{QStringLiteral("天气"), QStringLiteral("再来")}));

    // A widget the window deleted is no longer the newest: nothing touches it.
    QPointer<QLabel> third = new QLabel(QStringLiteral("card 3"));
    m_view->insertWidget(third);
    // Deleted from outside while it is the newest. The answer that follows would disable the
    // newest widget, so the view must have let go of the pointer by then.
    delete third;
    m_view->slotReceiveText(1, QStringLiteral("好的"));
    // A page change deletes the page's widgets with it.
    m_view->showPage(ChatDisplayWidget::PAGE_WELCOME);
    QVERIFY(first.isNull());
    QVERIFY(second.isNull());
}

void TestChatDisplayWidget::guideFileOfTheWorkingDirectoryWins()
{
    // Both places hold a guide here, with different titles, so the groups returned tell which file
    // was read.
    writeGuide(m_root.path() + "/etc/xdg/TesselZIRarududoz/guide.json",
               R"({"message":[{"title":"installed","value":["i1"]}]})");
    writeGuide(m_work.filePath("guide.json"), R"({"message":[
        {"title":"打开应用","value":["打开浏览器","打开终端","打开设置"]},
        {"title":"系统","value":["锁屏","换壁纸","切换工作区"]}], "other": 1})");
    const ChatDisplayWidget::GuideGroups groups = m_view->getGuideMsg();
    // Two groups from the "message" array; the extra key "other" is ignored.
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups.at(0).first, QStringLiteral("打开应用"));
    QCOMPARE(groups.at(1).second.size(), 3);

    m_view->showPage(ChatDisplayWidget::PAGE_GUIDE);
    // After the heading each group adds its title, its entries and a gap of 20, so the page ends
    // with a gap too.
    QCOMPARE(pageItems(), (QStringList{
        "spacing 10", "You can talk to me like these:", "spacing 30",
        "打开应用", "打开浏览器", "打开终端", "打开设置", "spacing 20",
        "系统", "锁屏", "换壁纸", "切换工作区", "spacing 20"}));
}

void TestChatDisplayWidget::installedGuideAndMissingGuide()
{
    // Without a file in the working directory the installed one is read. It holds a number among
    // the texts and a number among the groups.
    writeGuide(m_root.path() + "/etc/xdg/TesselZIRarududoz/guide.json",
               R"({"message":[{"title":"installed","value":["i1", 5]}, 3]})");
    const ChatDisplayWidget::GuideGroups groups = m_view->getGuideMsg();
    // The bad group still counts, so positions in the result match those in the file.
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups.at(0).first, QStringLiteral("installed"));
    // Non-strings read as empty texts, a group that is no object as an empty group.
    QCOMPARE(groups.at(0).second, (QVector<QString>{"i1", QString()}));
    QCOMPARE(groups.at(1).first, QString());
    QVERIFY(groups.at(1).second.isEmpty());

    QFile::remove(m_root.path() + "/etc/xdg/TesselZIRarududoz/guide.json");
    // Created before the page is shown, so that it catches the message logged while the guide is
    // looked for.
    MessageLog log;
    m_view->showPage(ChatDisplayWidget::PAGE_GUIDE);
    QVERIFY(log.contains(QtCriticalMsg, QStringLiteral("ChatWidget::getGuideMsg could't open projects json")));
    // With no guide in either place the page still opens, with its heading and no groups.
    QCOMPARE(pageItems(), (QStringList{"spacing 10", "You can talk to me like these:", "spacing 30"}));
}

// Every row is a file that can be opened but gives no groups: cut off, without the expected key,
// with an array in place of the object, or with no content.
void TestChatDisplayWidget::malformedGuide_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not JSON") << QByteArray("{\"message\": [");
    QTest::newRow("no message key") << QByteArray(R"({"groups":[{"title":"x","value":["y"]}]})");
    QTest::newRow("an array at the top") << QByteArray(R"([{"title":"x"}])");
    QTest::newRow("empty file") << QByteArray();
}

void TestChatDisplayWidget::malformedGuide()
{
    QFETCH(QByteArray, json);
    writeGuide(m_work.filePath("guide.json"), json);
    MessageLog log;
    QVERIFY(m_view->getGuideMsg().isEmpty());
    // The critical message belongs to a guide that cannot be opened; one with unusable content
    // gives an empty list and no such message.
    QVERIFY(log.messages(QtCriticalMsg).isEmpty());
}

void TestChatDisplayWidget::oneSpinnerForTwoStarts()
{
    m_view->startSpinner();
    m_view->startSpinner();
    // The second start reuses the spinner of the first, so a single stop is enough to remove it.
    QCOMPARE(m_view->findChildren<VSpinner *>().size(), 1);
    VSpinner *spinner = m_view->currentSpinner();
    QVERIFY(m_view->isSpinnerPlaying());
    // Centred in the view: (420 - 30) / 2 = 195 from the left and (300 - 30) / 2 = 135 from the
    // top.
    QCOMPARE(spinner->geometry(), QRect((420 - 30) / 2, (300 - 30) / 2, 30, 30));
    QVERIFY(spinner->isVisible());

    // A spinner that does not play stays where it is.
    spinner->stop();
    m_view->stopSpinner();
    QCOMPARE(m_view->currentSpinner(), spinner);
    QVERIFY(!m_view->isSpinnerPlaying());

    // Starts again with the stopped spinner still there; this time it plays, so the stop removes
    // it.
    m_view->startSpinner();
    m_view->stopSpinner();
    QVERIFY(!m_view->currentSpinner());
    // No event loop runs in between, so the spinner has to stop being a child at once and not
    // after a deferred deletion.
    QVERIFY(m_view->findChildren<VSpinner *>().isEmpty());
    // Resizing the view stops a spinner too.
    m_view->startSpinner();
    m_view->resizeView(420, 300);
    QVERIFY(!m_view->isSpinnerPlaying());
}

void TestChatDisplayWidget::tallContentScrollsToTheNewestTop()
{
    QScrollBar *bar = m_view->scroller()->verticalScrollBar();
    QSignalSpy sizes(m_view, &ChatDisplayWidget::chatWidgetScrollSize);
    // Short items: the view scrolls to the end.
    for (int i = 0; i < 12; ++i)
        m_view->slotReceiveText(1, QStringLiteral("第%1个回答").arg(i));
    // The scroll range is known after the layout has been worked out in the event loop. The QTRY
    // macros keep that loop running until the value fits or the time is up.
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(!sizes.isEmpty());
    QCOMPARE(sizes.last().at(0).toInt(), bar->maximum());

    // An answer and a card taller than the viewport: the top of the answer shows.
    m_view->slotReceiveText(1, QStringLiteral("这是一张很高的卡片"));
    auto *card = new QWidget;
    // Higher than the whole viewport of 297, so answer and card cannot both be in view.
    card->setFixedHeight(400);
    m_view->insertWidget(card);
    auto *answer = qobject_cast<QTextBrowser *>(m_view->bubbleWidgets().last());
    const int viewport = m_view->scroller()->viewport()->height();
    QCOMPARE(viewport, 300 - 3);
    QTRY_COMPARE(sizes.last().at(0).toInt(), bar->maximum());
    const int extent = answer->height() + 400 + 20;
    QVERIFY(extent > viewport);
    // The content ends at maximum + viewport; taking off the extent gives the place where the
    // answer begins. With an answer 30 high the extent is 450, and the bar stands at 297 + maximum
    // - 450 + 1, which is 152 above its maximum.
    QTRY_COMPARE(bar->value(), viewport + bar->maximum() - extent + 1);
    // That keeps the answer's top in view, less than a spacing below the viewport's top.
    const int top = answer->mapTo(m_view->scroller()->widget(), QPoint()).y() - bar->value();
    QVERIFY2(top >= 0 && top < 10, qPrintable(QString::number(top)));
    // At the maximum the end of the card would show and the answer would be out of view.
    QVERIFY(bar->value() < bar->maximum());
}

void TestChatDisplayWidget::coloursFollowThePalette()
{
    m_view->slotReceiveText(0, QStringLiteral("问题"));
    m_view->slotReceiveText(1, QStringLiteral("回答"));
    // Looks the bubble and its palette up at each call, so after a theme change it gives the new
    // colour.
    auto colour = [this](int i) { return m_view->bubbleWidgets().at(i)->palette().color(QPalette::Text); };
    // The alpha separates the two kinds: 127 of 255 is about half for a question, 204 of 255 is 80
    // percent for an answer.
    QCOMPARE(colour(0), QColor(0, 0, 0, 127));
    QCOMPARE(colour(1), QColor(0, 0, 0, 204));
    QCOMPARE(m_view->bubbleWidgets().at(1)->font().pixelSize(), 17); // T5
    QCOMPARE(m_view->bubbleWidgets().at(0)->font().pixelSize(), 13); // T7

    QSignalSpy themes(VGuiApplicationHelper::instance(), &VGuiApplicationHelper::themeTypeChanged);
    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::DarkType);
    // One change of palette gives one signal.
    QCOMPARE(themes.count(), 1);
    QCOMPARE(colour(0), QColor(255, 255, 255, 127));
    QCOMPARE(colour(1), QColor(255, 255, 255, 204));
    // New bubbles on the dark palette are white too.
    m_view->slotReceiveText(1, QStringLiteral("再回答"));
    QCOMPARE(colour(2), QColor(255, 255, 255, 204));

    VGuiApplicationHelper::instance()->setPaletteType(VGuiApplicationHelper::LightType);
    // Checks both ways of getting a colour: bubble 1 was made on the light palette and has been
    // dark since, bubble 2 was made on the dark one. Both have to follow the change back.
    QCOMPARE(colour(1), QColor(0, 0, 0, 204));
    QCOMPARE(colour(2), QColor(0, 0, 0, 204));
}

void TestChatDisplayWidget::bubblesArePlainText()
{
    // Both texts hold tags that a rich-text view would take for markup and drop from the visible
    // text.
    const QString question = QStringLiteral("what does <b> mean");
    const QString answer = QStringLiteral("<img src=\"file:///etc/passwd\"><a href=\"x\">link</a> &amp; <i>it</i>");
    m_view->slotReceiveText(0, question);
    m_view->slotReceiveText(1, answer);
    // toPlainText() would lack the tags, and show "&amp;" as "&", if the text had been read as
    // HTML.
    QCOMPARE(bubbleTexts(), (QStringList{question, answer}));
    for (QWidget *widget : m_view->bubbleWidgets()) {
        auto *bubble = qobject_cast<QTextBrowser *>(widget);
        const QTextDocument *document = bubble->document();
        // One block: the markup has not split the text into paragraphs either.
        QCOMPARE(document->blockCount(), 1);
        // No bold, italic, anchor or image formats: every character as typed.
        for (QTextBlock::iterator it = document->begin().begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QVERIFY(format.fontWeight() != QFont::Bold);
            QVERIFY(!format.fontItalic());
            QVERIFY(!format.isAnchor());
            QVERIFY(!format.isImageFormat());
        }
    }
    // The growing question is replaced as plain text too.
    m_view->slotReceiveText(0, QStringLiteral("<b>x</b>"));
    // The first call opens a new bubble, as the answer closed the last question; this one replaces
    // the text of an open bubble, a path the loop above did not cover.
    m_view->slotReceiveText(0, QStringLiteral("<b>xy</b>"));
    QCOMPARE(bubbleTexts().last(), QStringLiteral("<b>xy</b>"));
}

QTEST_MAIN(TestChatDisplayWidget)
#include "tst_chatdisplaywidget.moc"
