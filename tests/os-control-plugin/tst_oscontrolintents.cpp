// The OS-control intents compiled in, for what no desktop service makes them
// answer: the factory's table and each intent's answer to the codes of the
// generic band's edges and beyond it.
#include <QtTest>

#include <memory>

#include "intentanswercheck.h"
#include "oscontrolintentfactory.h"

namespace {
// The order matters: factory() pairs entry i here with entry i of its class list, so a new intent
// goes in at the same position in both. codes_data() makes four rows from each name.
const QStringList kIntents{"EXEC_OPEN",        "SHUTDOWN_FRONT", "SCREENLOCK",      "STARTER_SET", "DISPLAYDESKTOP",
                           "SWITCH_WORKSPACE", "WALLPAPER_SET",  "SCREENSAVER_SET", "FILE_MANAGER"};
} // namespace

class TestOSControlIntents : public QObject
{
    Q_OBJECT
private slots:
    void factory();
    void codes_data();
    void codes();
};

void TestOSControlIntents::factory()
{
    OSControlIntentFactory *factory = OSControlIntentFactory::instance();
    QCOMPARE(OSControlIntentFactory::instance(), factory);
    const QStringList classes{"ExecOpenIntent",        "ShutdownFrontIntent", "ScreenLockIntent",
                              "StarterSetIntent",      "ShowDesktopIntent",   "SwitchWorkSpaceIntent",
                              "WallPaperSetIntent",    "ScreenSaverSetIntent", "FileManagerIntent"};
    // Each intent must come without a QObject parent, since the unique_ptr deletes it at the end
    // of the round.
    for (int i = 0; i < kIntents.size(); ++i) {
        std::unique_ptr<IBusinessIntent> intent(factory->createIntent(kIntents.at(i)));
        QVERIFY2(intent, qPrintable(kIntents.at(i)));
        // The cast goes sideways from the intent interface to QObject, which works only because
        // the concrete class derives from both. Both sides are C strings, which QCOMPARE compares
        // by content.
        QCOMPARE(dynamic_cast<QObject *>(intent.get())->metaObject()->className(), qPrintable(classes.at(i)));
        QVERIFY(!dynamic_cast<QObject *>(intent.get())->parent());
        // Constructed: code -1, no text, type 0, no widget, ending the session.
        const Reply &reply = intent->getReply();
        QVERIFY(reply.code.toInt() == -1 && reply.text.isNull() && reply.ttsText.isNull() && reply.type == 0
                && !reply.widget && reply.shouldEndSession);
    }
    // Names match exactly, letter case included, and an unknown or empty one gives null.
    for (const char *name : {"exec_open", "Exec_Open", "SCREEN_LOCK", ""})
        QVERIFY2(!factory->createIntent(name), name);
}

// Code in, then expected code, text and type. -1 and -9999 keep their code and get the generic
// text with type 3; -10000 and 1 fall outside the band and leave the constructed -1, no text, type
// 0.
void TestOSControlIntents::codes_data()
{
    addIntentAnswerColumns();
    const QString generic = genericFailureText();
    for (const QString &intent : kIntents) {
        QTest::addRow("%s -1", qPrintable(intent)) << intent << -1 << -1 << generic << 3;
        QTest::addRow("%s -9999", qPrintable(intent)) << intent << -9999 << -9999 << generic << 3;
        QTest::addRow("%s -10000", qPrintable(intent)) << intent << -10000 << -1 << "" << 0;
        QTest::addRow("%s 1", qPrintable(intent)) << intent << 1 << -1 << "" << 0;
    }
}

void TestOSControlIntents::codes()
{
    QFETCH(QString, intent);
    QFETCH(int, code);
    checkIntentAnswer(OSControlIntentFactory::instance()->createIntent(intent), intent, code);
}

QTEST_MAIN(TestOSControlIntents)
#include "tst_oscontrolintents.moc"
