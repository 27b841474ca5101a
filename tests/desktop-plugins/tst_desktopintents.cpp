// The desktop-action intents compiled in, for what no desktop service makes
// them answer: each factory's table and each intent's answer to the edges of
// the generic band and the codes beyond it.
#include <QtTest>

#include <functional>
#include <memory>

#include "intentanswercheck.h"

#include "appstoreintentfactory.h"
#include "browserintentfactory.h"
#include "capturerecordintentfactory.h"
#include "filemanagerintentfactory.h"
#include "mailintentfactory.h"
#include "manualintentfactory.h"
#include "mapuintentfactory.h"
#include "voicenoteintentfactory.h"

namespace {
// One row of the table both tests walk. The name is compared with the factory's metaobject class
// name, so it must match the C++ class exactly.
struct Factory {
    const char *name;
    // A callable rather than a pointer, so building the table creates no factory; instance() first
    // runs inside a test.
    std::function<DynamicRegisterIntentFactory *()> instance;
    QList<QPair<QString, QString>> intents; // name, class
};

// Rebuilt on each call, and the tests find rows by position, so the order must not depend on
// anything that changes between calls. SEARCH stands under two factories with different classes,
// so an intent name alone identifies nothing; WRITE and SEND share one class.
QList<Factory> factories()
{
    return {
        {"AppStoreIntentFactory", [] { return AppStoreIntentFactory::instance(); },
         {{"INSTALL", "InstallIntent"}, {"UNINSTALL", "UninstallIntent"}, {"UPDATE", "UpdateIntent"}}},
        {"FileManagerIntentFactory", [] { return FileManagerIntentFactory::instance(); },
         {{"DIR_OPEN", "DirOpenIntent"}, {"FILE_SEARCH", "FileSearchIntent"}}},
        {"ManualIntentFactory", [] { return ManualIntentFactory::instance(); }, {{"SEARCH", "SearchHelpIntent"}}},
        {"BrowserIntentFactory", [] { return BrowserIntentFactory::instance(); },
         {{"OPEN_WEB", "WebOpenIntent"}, {"SEARCH", "WebSearchIntent"}}},
        {"MapUIntentFactory", [] { return MapUIntentFactory::instance(); },
         {{"LOCATE", "MarkLocationIntent"}, {"QUERY", "NavigationIntent"}}},
        {"CaptureRecordIntentFactory", [] { return CaptureRecordIntentFactory::instance(); },
         {{"SCREENSHOT", "CaptureIntent"}, {"RECORD", "RecordIntent"}}},
        {"MailIntentFactory", [] { return MailIntentFactory::instance(); },
         {{"WRITE", "WriteMailIntent"}, {"SEND", "WriteMailIntent"}}},
        {"VoiceNoteIntentFactory", [] { return VoiceNoteIntentFactory::instance(); },
         {{"CREATE_VOICE_NOTE", "CreateMemoIntent"}}},
    };
}
} // namespace

class TestDesktopIntents : public QObject
{
    Q_OBJECT
private slots:
    void factories_data();
    void factories();
    void codes_data();
    void codes();
};

void TestDesktopIntents::factories_data()
{
    QTest::addColumn<int>("index");
    // The leading :: is needed: inside the class, the test slot of the same name hides the table
    // function.
    const QList<Factory> all = ::factories();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(all.at(i).name) << i;
}

void TestDesktopIntents::factories()
{
    QFETCH(int, index);
    const Factory factory = ::factories().at(index);
    DynamicRegisterIntentFactory *instance = factory.instance();
    // A second call must give the same pointer, since the factory is a shared instance.
    QCOMPARE(factory.instance(), instance);
    QCOMPARE(instance->metaObject()->className(), factory.name);
    QVERIFY(instance->inherits("DynamicRegisterIntentFactory"));
    QVERIFY(!instance->parent());
    for (const auto &intent : factory.intents) {
        // The caller owns what createIntent returns; the unique_ptr deletes it at the end of each
        // round.
        std::unique_ptr<IBusinessIntent> made(instance->createIntent(intent.first));
        QVERIFY2(made, qPrintable(intent.first));
        // A cross-cast: the intent interface is reached as a QObject through the object's dynamic
        // type.
        auto *object = dynamic_cast<QObject *>(made.get());
        QCOMPARE(object->metaObject()->className(), qPrintable(intent.second));
        QVERIFY(!object->parent());
        QVERIFY(object->qt_metacast("IReplyableIntent"));
        // The reply before any request was answered: code -1, null texts, type 0. Codes outside
        // the generic band must leave the same code and type.
        const Reply &reply = made->getReply();
        QVERIFY(reply.code.toInt() == -1 && reply.text.isNull() && reply.ttsText.isNull() && reply.type == 0
                && !reply.widget && reply.shouldEndSession);
        // Lookup is case-sensitive: "install" gives null although "INSTALL" is registered.
        QVERIFY(!instance->createIntent(intent.first.toLower()));
    }
}

// The index column comes first, then the ones the shared helper adds; the values streamed below
// must keep that order.
void TestDesktopIntents::codes_data()
{
    QTest::addColumn<int>("index");
    addIntentAnswerColumns();
    const QString generic = genericFailureText();
    const QList<Factory> all = ::factories();
    for (int i = 0; i < all.size(); ++i) {
        for (const auto &intent : all.at(i).intents) {
            const QByteArray name = intent.first.toUtf8();
            // Codes -1, -102 and -9999 lie in the generic band: the reply keeps the code and gets
            // the generic failure text with type 3.
            QTest::addRow("%s %s -1", all.at(i).name, name.constData()) << i << intent.first << -1 << -1 << generic << 3;
            QTest::addRow("%s %s -102", all.at(i).name, name.constData()) << i << intent.first << -102 << -102 << generic << 3;
            QTest::addRow("%s %s -9999", all.at(i).name, name.constData()) << i << intent.first << -9999 << -9999 << generic << 3;
            // Just past the band. -10000 belongs to no generic answer, so the reply stays at code
            // -1, empty text and type 0; the positive code 1 below ends the same way.
            QTest::addRow("%s %s -10000", all.at(i).name, name.constData()) << i << intent.first << -10000 << -1 << "" << 0;
            QTest::addRow("%s %s 1", all.at(i).name, name.constData()) << i << intent.first << 1 << -1 << "" << 0;
        }
    }
}

void TestDesktopIntents::codes()
{
    QFETCH(int, index);
    QFETCH(QString, intent);
    QFETCH(int, code);
    checkIntentAnswer(::factories().at(index).instance()->createIntent(intent), intent, code);
}

QTEST_GUILESS_MAIN(TestDesktopIntents)
#include "tst_desktopintents.moc"
