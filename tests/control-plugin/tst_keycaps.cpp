// The shortcut key caps: accelerator texts to caps, the key names' display
// texts, the title that elides and comes back, and the clicks that open the
// field for a new shortcut.
#include "keylabel.h"
#include "shortcutitem.h"
#include "shortcutkey.h"
#include "vbuttons.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

namespace {
// Keeps the order of keyLabels(), so a comparison checks the sequence of the caps as well as their
// texts.
QStringList capTexts(const ShortcutItem &item)
{
    QStringList texts;
    for (KeyLabel *label : item.keyRow()->keyLabels())
        texts << label->text();
    return texts;
}

// Looked up in the context "KeyLabel" instead of being written out, so the expected text stays
// right if a catalog is loaded.
QString none()
{
    return QCoreApplication::translate("KeyLabel", "None");
}
} // namespace

// Each test builds its own ShortcutItem, so nothing but the metatype registration is shared and
// the tests can run in any order.
class TestKeyCaps : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void accelerators_data();
    void accelerators();
    void displayNames_data();
    void displayNames();
    void capsAreReplaced();
    void titleElidesAndComesBack();
    void clicks();
    void editModeButtons();
};

void TestKeyCaps::initTestCase()
{
    // The signal spies store arguments as QVariant, which needs the type to be registered before
    // clicks() and editModeButtons() read it back.
    qRegisterMetaType<ShortcutItem::ShortcutInfo>();
}

// The rows set out the rule: each name in angle brackets gives one cap, the rest of the text gives
// the last one, and a text without such a rest ends in the "None" cap.
void TestKeyCaps::accelerators_data()
{
    QTest::addColumn<QString>("accels");
    QTest::addColumn<QStringList>("caps");
    QTest::newRow("ctrl alt T") << "<Control><Alt>T" << QStringList {"Ctrl", "Alt", "T"};
    QTest::newRow("Super_L") << "Super_L" << QStringList {"Super"};
    // The key's name is looked up for display: "minus" is shown as "-", while "Minus" further down
    // is not in the table and stays as it is.
    QTest::newRow("ctrl minus") << "<Control>minus" << QStringList {"Ctrl", "-"};
    // Modifiers without a key still get a final cap, so the row never ends on a modifier alone.
    QTest::newRow("ctrl alone") << "<Control>" << QStringList {"Ctrl", none()};
    QTest::newRow("empty") << "" << QStringList {none()};
    QTest::newRow("unknown name") << "<Super>XF86AudioMute" << QStringList {"Super", "XF86AudioMute"};
    QTest::newRow("case kept") << "<Shift>Minus" << QStringList {"Shift", "Minus"};
    QTest::newRow("bracket") << "<Control><Alt>bracketleft" << QStringList {"Ctrl", "Alt", "["};
    QTest::newRow("arrow") << "<Shift>Up" << QStringList {"Shift", "\u2191"};
    // Only a key name's last two characters name its side.
    QTest::newRow("Shift_R and Caps_Lock") << "<Shift_R>Caps_Lock" << QStringList {"Shift", "Caps_Lock"};
    // The ending "_L" is dropped, which leaves "Alt" as the last cap even though it is a modifier.
    QTest::newRow("Alt_L at the end") << "<Control>Alt_L" << QStringList {"Ctrl", "Alt"};
    QTest::newRow("Super_R key") << "<Control>Super_R" << QStringList {"Ctrl", "Super"};
    // The last two characters are "ft", so nothing is cut off, and the whole name is not in the
    // table, so the arrow for "Left" is not used either.
    QTest::newRow("KP_Left") << "<Control>KP_Left" << QStringList {"Ctrl", "KP_Left"};
}

void TestKeyCaps::accelerators()
{
    QFETCH(QString, accels);
    QFETCH(QStringList, caps);
    ShortcutItem item;
    item.setShortcut(accels);
    QCOMPARE(capTexts(item), caps);
    // The caps are only a display form; the accelerator text itself has to come back exactly as it
    // was set.
    QCOMPARE(item.shortcutInfo().accels, accels);
    // The item is never shown, so isVisible() would be false for all its children. isHidden()
    // tells whether the part itself was hidden.
    QVERIFY(!item.keyRow()->isHidden());
    QVERIFY(item.shortcutField()->isHidden());
}

void TestKeyCaps::displayNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // The first 39 pairs are the entries of the display map. The four after them are names the map
    // does not hold.
    const char *table[][2] = {
        {"exclam", "!"}, {"at", "@"}, {"numbersign", "#"}, {"dollar", "$"}, {"percent", "%"},
        {"asciicircum", "^"}, {"ampersand", "&"}, {"asterisk", "*"}, {"parenleft", "("}, {"parenright", ")"},
        {"underscore", "_"}, {"plus", "+"}, {"braceleft", "{"}, {"braceright", "}"}, {"Up", "\u2191"},
        {"Left", "\u2190"}, {"Down", "\u2193"}, {"Right", "\u2192"}, {"Control", "Ctrl"}, {"Super_R", "Super"},
        {"bar", "|"}, {"colon", ":"}, {"quotedbl", "\""}, {"less", "<"}, {"greater", ">"},
        {"question", "?"}, {"minus", "-"}, {"equal", "="}, {"bracketleft", "["}, {"bracketright", "]"},
        {"backslash", "\\"}, {"semicolon", ";"}, {"apostrophe", "'"}, {"comma", ","}, {"period", "."},
        {"slash", "/"}, {"asciitilde", "~"}, {"grave", "`"}, {"Super_L", "Super"},
        // Looked up exactly: other spellings are shown as they are.
        {"up", "up"}, {"CONTROL", "CONTROL"}, {"Return", "Return"}, {"F5", "F5"},
    };
    for (const auto &row : table)
        QTest::newRow(row[0]) << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1]);
}

void TestKeyCaps::displayNames()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // Matches the 39 pairs in displayNames_data(), so adding an entry to the map fails here until
    // the count is raised, a reminder to give it a row too.
    QCOMPARE(keyDisplayMap().size(), 39);
    const KeyLabel label(name);
    QCOMPARE(label.text(), shown);
    // The cap's minimum width follows the shown text, not the key name, plus 18 pixels: a text 10
    // pixels wide gives 28.
    QCOMPARE(label.minimumWidth(), QFontMetrics(QApplication::font()).horizontalAdvance(shown) + 18);
}

// Setting a second shortcut must replace the caps of the first one and also free them, not just
// take them out of the list.
void TestKeyCaps::capsAreReplaced()
{
    ShortcutItem item;
    item.setShortcut("<Control><Alt>T");
    const QList<KeyLabel *> before = item.keyRow()->keyLabels();
    // A QPointer turns null when its object is destroyed, so the old caps can be asked about
    // without touching freed memory.
    QList<QPointer<KeyLabel>> old;
    for (KeyLabel *label : before)
        old << label;
    item.setShortcut("<Super>D");
    QCOMPARE(capTexts(item), QStringList({"Super", "D"}));
    // Widgets released with deleteLater() wait for an event loop, which this test does not run, so
    // the pending deletions are carried out here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<KeyLabel> &label : old)
        QVERIFY(label.isNull());
    // Counts the real children and not the row's own list, so an old cap still attached to the row
    // would show up. The two are "Super" and "D".
    QCOMPARE(item.keyRow()->findChildren<KeyLabel *>().size(), 2);
}

void TestKeyCaps::titleElidesAndComesBack()
{
    QFrame window;
    // The item has no layout around it, so the resize() calls below set its width directly while
    // the window stays 1400 wide.
    auto *item = new ShortcutItem(&window);
    const QString title = QStringLiteral("Read the selected text aloud in the voice chosen below, then stop");
    item->setShortcutInfo({title, "<Control><Alt>R"});
    QCOMPARE(item->shortcutInfo().name, title);
    item->setGeometry(0, 0, 360, 40);
    window.resize(1400, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QFontMetrics metrics(item->titleLabel()->font());
    // A precondition: the title must be wider than the room left for it, or the test would prove
    // nothing. With a key row of 120 pixels the room is 360 - 120 - 32 = 208.
    QVERIFY(metrics.horizontalAdvance(title) > item->width() - item->keyRow()->width() - 32);
    // The label may change only after the resize has been handled, so the check is repeated until
    // it does.
    QTRY_VERIFY(item->titleLabel()->text() != title);
    const QString elided = item->titleLabel()->text();
    QVERIFY2(elided.endsWith(QChar(0x2026)), qPrintable(elided));
    // The shortened title takes at most half the room, which is 104 pixels in the example above.
    QVERIFY(metrics.horizontalAdvance(elided) <= (item->width() - item->keyRow()->width() - 32) / 2);

    // Wide enough for the elided text: the full title is back, even though
    // it does not fit the room; the next resize elides it again.
    item->resize(400, 40);
    QTRY_COMPARE(item->titleLabel()->text(), title);
    // Although the item only gets 20 pixels narrower, the full title is now the text being
    // measured, and it does not fit.
    item->resize(380, 40);
    QTRY_VERIFY(item->titleLabel()->text() != title);
    // Wide enough for the whole title: it stays whole.
    item->resize(1400, 40);
    QTRY_COMPARE(item->titleLabel()->text(), title);
    item->resize(1300, 40);
    // Gives a pending change the chance to happen. A repeated check would pass at once on the
    // unchanged title and could miss a late shortening.
    QCoreApplication::processEvents();
    QCOMPARE(item->titleLabel()->text(), title);
}

// Walks one item through its states in order: caps, open field, caps again, edit mode and back.
// Later steps rely on the state and the signal counts the earlier ones leave.
void TestKeyCaps::clicks()
{
    ShortcutItem item;
    item.setShortcutInfo({"Speech to Text", "<Control><Alt>D"});
    item.resize(400, 40);
    // The item has to be on screen, because isVisible() is false for the children of a window that
    // is not shown.
    item.show();
    QVERIFY(QTest::qWaitForWindowExposed(&item));
    QSignalSpy update(&item, &ShortcutItem::requestUpdateKey);
    QSignalSpy edit(&item, &ShortcutItem::shortcutEditChanged);
    QSignalSpy remove(&item, &ShortcutItem::requestRemove);
    QCOMPARE(item.shortcutField()->placeholderText(),
             QCoreApplication::translate("ShortcutItem", "Enter a new shortcut"));
    QVERIFY(item.shortcutField()->isReadOnly());
    // Both points are taken while the caps are visible and are used again later, when the row is
    // hidden.
    const QPoint caps = item.keyRow()->geometry().center();
    const QPoint title = item.titleLabel()->geometry().center();

    // Beside the caps: nothing opens.
    QTest::mouseClick(&item, Qt::LeftButton, {}, title);
    QVERIFY(item.keyRow()->isVisible());
    QCOMPARE(update.count(), 0);

    // On a cap (the click reaches the row through the cap): the field opens once.
    KeyLabel *cap = item.keyRow()->keyLabels().value(1);
    // The cap is "Alt", the second of Ctrl, Alt and D. A click is a press and a release, and the
    // count of one below shows that the pair asks for an update only once.
    QTest::mouseClick(cap, Qt::LeftButton, {}, cap->rect().center());
    QVERIFY(item.shortcutField()->isVisible());
    QVERIFY(!item.keyRow()->isVisible());
    QCOMPARE(update.count(), 1);
    // takeFirst() also empties the spy, so the later counts start from zero.
    const auto info = update.takeFirst().value(0).value<ShortcutItem::ShortcutInfo>();
    QCOMPARE(info.name, QStringLiteral("Speech to Text"));
    QCOMPARE(info.accels, QStringLiteral("<Control><Alt>D"));

    // The next click anywhere (here where the caps were) closes it.
    QTest::mouseClick(&item, Qt::LeftButton, {}, caps);
    QVERIFY(!item.shortcutField()->isVisible());
    QVERIFY(item.keyRow()->isVisible());
    // Closing the field without a new shortcut must not ask for another update.
    QCOMPARE(update.count(), 0);

    // In edit mode no click does anything.
    item.onEditMode(true);
    QVERIFY(item.deleteButton()->isVisible());
    QVERIFY(item.editButton()->isVisible());
    QVERIFY(!item.keyRow()->isVisible());
    // Covers the spot that opened the field before as well as the one that did nothing.
    for (const QPoint &at : {caps, title}) {
        QTest::mouseClick(&item, Qt::LeftButton, {}, at);
        QVERIFY(!item.shortcutField()->isVisible());
        QVERIFY(!item.keyRow()->isVisible());
    }
    QCOMPARE(update.count(), 0);
    QCOMPARE(edit.count(), 0);
    QCOMPARE(remove.count(), 0);
    // Leaving edit mode must bring back the caps, not the field, and hide both buttons again.
    item.onEditMode(false);
    QVERIFY(item.keyRow()->isVisible());
    QVERIFY(!item.deleteButton()->isVisible() && !item.editButton()->isVisible());
}

void TestKeyCaps::editModeButtons()
{
    ShortcutItem item;
    item.setShortcutInfo({"Translation", "<Control><Alt>F"});
    item.resize(400, 40);
    item.show();
    // The buttons are shown only in edit mode, so it is switched on before they are clicked.
    item.onEditMode(true);
    QSignalSpy edit(&item, &ShortcutItem::shortcutEditChanged);
    QSignalSpy remove(&item, &ShortcutItem::requestRemove);
    QCOMPARE(item.deleteButton()->size(), QSize(16, 16));
    QCOMPARE(item.editButton()->size(), QSize(16, 16));
    // The delete button shows the toolkit's delete pixmap.
    const QImage pixmap = item.deleteButton()->icon().pixmap(16).toImage();
    // The sampled point is near the top of the 16 pixel icon, in the middle. An empty icon would
    // have no red there and fail.
    QVERIFY(qRed(pixmap.pixel(8, 3)) > 200 && qGreen(pixmap.pixel(8, 3)) < 120);
    QTest::mouseClick(item.editButton(), Qt::LeftButton);
    QCOMPARE(edit.count(), 1);
    // The signal carries the item's whole info. This check reads the accelerator and the one for
    // the delete button reads the name, so both fields are covered.
    QCOMPARE(edit.first().value(0).value<ShortcutItem::ShortcutInfo>().accels, QStringLiteral("<Control><Alt>F"));
    // Clicking the edit button must leave the delete button usable, as both are tried on the same
    // item.
    QTest::mouseClick(item.deleteButton(), Qt::LeftButton);
    QCOMPARE(remove.count(), 1);
    QCOMPARE(remove.first().value(0).value<ShortcutItem::ShortcutInfo>().name, QStringLiteral("Translation"));
}

QTEST_MAIN(TestKeyCaps)
#include "tst_keycaps.moc"
