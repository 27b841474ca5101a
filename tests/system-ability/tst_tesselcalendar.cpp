// The calendar and voice-note abilities against the desktop peer's two
// applications, each at "/" under its own name.
#include <QJsonObject>
#include <QTest>

#include "abilitycode.h"
#include "abilitytest.h"
#include "desktoppeer.h"
#include "messagelog.h"
#include "tesselcalendar.h"
#include "tesselvoicenote.h"

// Covers the successful calls first, then the ways in which a reply can be unusable. Every test
// starts its own peer, so calls and scripted answers do not carry over from one to the next.
class TestTesselCalendar : public QObject
{
    Q_OBJECT
private slots:
    void actions();
    void query_data();
    void query();
    void calendarFails_data();
    void calendarFails();
    void voiceNote_data();
    void voiceNote();
};

// All four actions go through a single invoke method that takes the action's name and the
// parameters as JSON text, so the recorded calls show both.
void TestTesselCalendar::actions()
{
    DesktopPeer desktop;
    QVERIFY(desktop.start());
    TesselCalendar calendar;
    QVariant result;
    // An empty object is still sent, as the text {} and not as an empty string.
    QCOMPARE(calendar.createSchedule(QJsonObject()), 0);
    QCOMPARE(calendar.viewSchedule(QJsonObject{{"id", 3}}), 0);
    QCOMPARE(calendar.querySchedule(QJsonObject{{"date", "2024-01-02"}}, result), 0);
    QCOMPARE(calendar.cancelSchedule(QJsonObject{{"title", "会议"}}), 0);
    QCOMPARE(desktop.calls(), (QStringList{R"(calendar.invoke ["CREATE","{}"])",
                                           R"(calendar.invoke ["VIEW","{\"id\":3}"])",
                                           R"(calendar.invoke ["QUERY","{\"date\":\"2024-01-02\"}"])",
                                           R"(calendar.invoke ["CANCEL","{\"title\":\"会议\"}"])"}));
}

// The value inside a variant reply is passed on with its type, so the number 7 stays a number.
void TestTesselCalendar::query_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("variant text") << "variant" << QVariant("[{\"id\":1}]") << QVariant("[{\"id\":1}]");
    QTest::newRow("variant number") << "variant" << QVariant(7) << QVariant(7);
    // A reply that is not wrapped in a variant still counts as success, but the result becomes an
    // invalid QVariant.
    QTest::newRow("not a variant") << "value" << QVariant("[]") << QVariant();
}

void TestTesselCalendar::query()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, answer);
    QFETCH(QVariant, expected);

    DesktopPeer desktop;
    QVERIFY(desktop.start());
    QVERIFY(desktop.script("calendar.invoke", kind, answer));
    TesselCalendar calendar;
    // A filled result goes in, so the rows show that a successful query replaces it, even when
    // there is nothing usable to put there.
    QVariant result("stale");
    QCOMPARE(calendar.querySchedule(QJsonObject(), result), 0);
    QCOMPARE(result, expected);
    // Validity is checked apart from the value, so that no result and an empty one are kept
    // distinct.
    QCOMPARE(result.isValid(), expected.isValid());
}

void TestTesselCalendar::calendarFails_data()
{
    QTest::addColumn<bool>("absent");
    QTest::newRow("error reply") << false;
    QTest::newRow("absent") << true;
}

// In contrast to an unwrapped reply, a failed call returns an error and leaves the caller's result
// as it was.
void TestTesselCalendar::calendarFails()
{
    QFETCH(bool, absent);

    DesktopPeer desktop(absent ? QStringList{"calendar"} : QStringList());
    QVERIFY(desktop.start());
    if (!absent)
        QVERIFY(desktop.script("calendar.invoke", "error", "calendar refused"));
    TesselCalendar calendar;
    MessageLog messages;
    QVariant result("untouched");
    QCOMPARE(calendar.querySchedule(QJsonObject(), result), -11701);
    QCOMPARE(result, QVariant("untouched"));
    // Checked before the next call, which fails as well and could add a critical message of its
    // own to the same log.
    QVERIFY_ONE_CRITICAL(messages, "Invoke calendar failed:  ");
    QCOMPARE(calendar.createSchedule(QJsonObject()), -11701);
}

// The reply is read as a truth value once it is unwrapped: true, 1 and "true" succeed, while
// false, 0 and "" fail. The two log texts tell an answer that means no from a call that did not
// get through.
void TestTesselCalendar::voiceNote_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("log");

    QTest::newRow("variant true") << "variant" << QVariant(true) << 0 << "";
    QTest::newRow("variant 1") << "variant" << QVariant(1) << 0 << "";
    QTest::newRow("variant \"true\"") << "variant" << QVariant("true") << 0 << "";
    QTest::newRow("variant false") << "variant" << QVariant(false) << -17001 << "Create voice memo failed";
    QTest::newRow("variant 0") << "variant" << QVariant(0) << -17001 << "Create voice memo failed";
    QTest::newRow("variant \"\"") << "variant" << QVariant("") << -17001 << "Create voice memo failed";
    // Even a true answer fails when it is not wrapped in a variant.
    QTest::newRow("plain boolean") << "value" << QVariant(true) << -17001 << "Create voice memo failed";
    QTest::newRow("error") << "error" << QVariant("note refused") << -17001 << "Invoke create voice memo failed:  ";
    QTest::newRow("absent") << "absent" << QVariant() << -17001 << "Invoke create voice memo failed:  ";
}

void TestTesselCalendar::voiceNote()
{
    QFETCH(QString, kind);
    QFETCH(QVariant, answer);
    QFETCH(int, expected);
    QFETCH(QString, log);

    // For "absent" the peer runs without the voice-note application, and there is then nothing to
    // script.
    DesktopPeer desktop(kind == "absent" ? QStringList{"voicenote"} : QStringList());
    QVERIFY(desktop.start());
    if (kind != "absent")
        QVERIFY(desktop.script("voicenote.invoke", kind, answer));
    MessageLog messages;
    TesselVoiceNote note;
    QCOMPARE(note.createMemo(), expected);
    if (log.isEmpty())
        QVERIFY_NO_CRITICAL(messages);
    else
        QVERIFY_ONE_CRITICAL(messages, log);
    // The action has no parameters, yet the second argument is still sent, as an empty string.
    const QStringList calls{R"(voicenote.invoke ["CREATEVOICEMEMO",""])"};
    // The call is recorded even when the peer answers with an error. Only an absent application
    // sees nothing.
    QCOMPARE(desktop.calls(), kind == "absent" ? QStringList() : calls);
}

QTEST_GUILESS_MAIN(TestTesselCalendar)
#include "tst_tesselcalendar.moc"
