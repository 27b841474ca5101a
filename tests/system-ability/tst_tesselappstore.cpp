// The app-store ability against the desktop peer's application store.
#include <QTest>
#include <functional>

#include "abilitycode.h"
#include "abilitytest.h"
#include "desktoppeer.h"
#include "messagelog.h"
#include "tesselappstore.h"

namespace {
// Ties one store method to what the peer should record and to what should be logged on failure, so
// that each test can run the same checks over all the methods.
struct Operation {
    const char *member;
    // Takes the store as an argument, so every run can use a new object while the table stays
    // independent of it.
    std::function<int(TesselAppStore &)> run;
    QString call;    // as the peer records it
    QString failure; // the fixed text of its log on a failed call
};

// The arguments include an empty name and one with blanks around it, to show that the text reaches
// the store unchanged: " x " is recorded with its blanks and not trimmed. UpdateAll takes none and
// is recorded with an empty list.
QList<Operation> operations()
{
    return {
        {"Install", [](TesselAppStore &a) { return a.installApp("editor"); }, R"(appstore.Install ["editor"])",
         "Install app failed:  \"editor\" \n Error:  "},
        {"Uninstall", [](TesselAppStore &a) { return a.uninstallApp(""); }, R"(appstore.Uninstall [""])",
         "Uninstall app failed:  \"\" \n Error:  "},
        {"Update", [](TesselAppStore &a) { return a.updateApp(" x "); }, R"(appstore.Update [" x "])",
         "Update app failed:  \" x \" \n Error:  "},
        {"UpdateAll", [](TesselAppStore &a) { return a.updateAllApp(); }, "appstore.UpdateAll []",
         "Update all apps failed.\n Error:  "},
        {"OpenCategory", [](TesselAppStore &a) { return a.showCategory("games"); }, R"(appstore.OpenCategory ["games"])",
         "Open category failed.\n Error Message:  "},
    };
}
} // namespace

// Each data row is run against every entry of the operation table, so one row covers all five
// store methods.
class TestTesselAppStore : public QObject
{
    Q_OBJECT
private slots:
    void errorTypes_data();
    void errorTypes();
    void failures_data();
    void failures();
};

// The result depends only on the error_type key of the answer. Without that key the call counts as
// a success, a known text gives its own code, and anything else falls back to -15001.
void TestTesselAppStore::errorTypes_data()
{
    QTest::addColumn<QVariantMap>("answer");
    QTest::addColumn<int>("expected");

    QTest::newRow("empty") << QVariantMap() << 0;
    // Other keys do not matter, not even one that looks like an error code.
    QTest::newRow("other keys") << QVariantMap{{"status", "ok"}, {"code", 3}} << 0;
    QTest::newRow("app_multiple") << QVariantMap{{"error_type", "app_multiple"}} << -15002;
    // This text and app_not_found in the next row lead to the same code.
    QTest::newRow("not_found") << QVariantMap{{"error_type", "not_found"}} << -15003;
    QTest::newRow("app_not_found") << QVariantMap{{"error_type", "app_not_found"}} << -15003;
    QTest::newRow("app_not_installed") << QVariantMap{{"error_type", "app_not_installed"}} << -15004;
    QTest::newRow("app_installed") << QVariantMap{{"error_type", "app_installed"}} << -15005;
    QTest::newRow("app_is_latest") << QVariantMap{{"error_type", "app_is_latest"}} << -15006;
    QTest::newRow("network_error") << QVariantMap{{"error_type", "network_error"}} << -15007;
    // The texts are matched with their case, so APP_INSTALLED is unknown although app_installed
    // gives -15005.
    QTest::newRow("upper case") << QVariantMap{{"error_type", "APP_INSTALLED"}} << -15001;
    // A key that is present but empty is still an error, unlike a missing key, which gives 0.
    QTest::newRow("empty text") << QVariantMap{{"error_type", ""}} << -15001;
    QTest::newRow("a number") << QVariantMap{{"error_type", 5}} << -15001;
}

void TestTesselAppStore::errorTypes()
{
    QFETCH(QVariantMap, answer);
    QFETCH(int, expected);

    // One peer serves all the operations of a row, which saves starting it again for each.
    DesktopPeer desktop;
    QVERIFY(desktop.start());
    for (const Operation &operation : operations()) {
        // Without this the list compared at the end of the loop would also hold the calls of the
        // operations before.
        QVERIFY(desktop.clearCalls());
        QVERIFY(desktop.script(QStringLiteral("appstore.") + operation.member, "value", answer));
        MessageLog messages;
        TesselAppStore store;
        QCOMPARE(operation.run(store), expected);
        // Only the fallback code is logged as critical, with the whole message fixed. The known
        // error types are returned without a critical message.
        if (expected == -15001)
            QCOMPARE(messages.messages(QtCriticalMsg), QStringList{"NEVER REACH HERE, unsupport error type."});
        else
            QVERIFY_NO_CRITICAL(messages);
        QCOMPARE(desktop.calls(), QStringList{operation.call});
    }
}

void TestTesselAppStore::failures_data()
{
    QTest::addColumn<QString>("kind"); // "error", "value" (a wrong signature) or "absent"

    QTest::newRow("error reply") << "error";
    QTest::newRow("wrong signature") << "value";
    QTest::newRow("absent") << "absent";
}

// All three kinds of failed call end in the same code and the same fixed log text, so a caller
// cannot tell them apart by the result.
void TestTesselAppStore::failures()
{
    QFETCH(QString, kind);

    // The constructor's list names the services to leave out, so here nothing answers for the app
    // store.
    DesktopPeer desktop(kind == "absent" ? QStringList{"appstore"} : QStringList());
    QVERIFY(desktop.start());
    for (const Operation &operation : operations()) {
        // An absent service has nothing to script. For "value" the reply is a plain string where
        // the operation expects a map.
        if (kind != "absent")
            QVERIFY(desktop.script(QStringLiteral("appstore.") + operation.member, kind,
                                   kind == "error" ? QVariant("store refused") : QVariant("installed")));
        // Created anew for each operation, because the check below demands exactly one critical
        // message.
        MessageLog messages;
        TesselAppStore store;
        QCOMPARE(operation.run(store), -15001);
        QVERIFY_ONE_CRITICAL(messages, operation.failure);
    }
}

QTEST_GUILESS_MAIN(TestTesselAppStore)
#include "tst_tesselappstore.moc"
