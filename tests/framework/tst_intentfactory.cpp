/*
 * Checks that DynamicRegisterIntentFactory maps a name to a creator function and runs it anew for
 * each createIntent() call. The NumberedIntent classes share one declared name but carry different
 * numbers in their reply code, so the code tells which registration built an object. The caller
 * owns what createIntent() returns, so the tests delete it or hold it in a QScopedPointer. The
 * last test uses an intent directly, without a factory.
 */
#include <QtTest>

#include "dynamicregisterintentfactory.h"

namespace {

template<int N>
class NumberedIntent : public QObject, public IReplyableIntent
{
public:
    // Static, so the name can be read before an object exists. registerIntent<T>() uses it when
    // called without a name.
    static const char *intentName() { return "EXEC_OPEN"; }
    explicit NumberedIntent(QObject *parent) : QObject(parent) { m_reply.code = N; }
    int action(const CloudIntent &intent) override { return handleReply(N, intent); }
};

// The factory tests number their classes from 1, so 0 can only mean that no intent was created.
int codeOf(IBusinessIntent *intent)
{
    return intent ? intent->getReply().code.toInt() : 0;
}

} // namespace

class TestIntentFactory : public QObject
{
    Q_OBJECT
private slots:
    void firstRegistrationWins();
    void unknownNames();
    void everyCallMakesANewObject();
    void oneClassUnderTwoNames();
    void handleReplyKeepsRecord();
};

// A second registration under a taken name returns false and leaves the first creator in place.
// The empty string is an ordinary name here and can be registered and looked up.
void TestIntentFactory::firstRegistrationWins()
{
    DynamicRegisterIntentFactory factory;
    QVERIFY(factory.registerIntent(QStringLiteral("EXEC_OPEN"), [] { return new NumberedIntent<1>(nullptr); }));
    QVERIFY(!factory.registerIntent(QStringLiteral("EXEC_OPEN"), [] { return new NumberedIntent<2>(nullptr); }));
    factory.registerIntent<NumberedIntent<3>>(); // same declared name: ignored
    QScopedPointer<IBusinessIntent> intent(factory.createIntent(QStringLiteral("EXEC_OPEN")));
    QCOMPARE(codeOf(intent.data()), 1);
    QVERIFY(factory.registerIntent(QString(), [] { return new NumberedIntent<4>(nullptr); }));
    QScopedPointer<IBusinessIntent> empty(factory.createIntent(QString()));
    QCOMPARE(codeOf(empty.data()), 4);
}

// A miss gives a null pointer. Names match exactly, so neither another letter case nor a leading
// space finds "EXEC_OPEN".
void TestIntentFactory::unknownNames()
{
    DynamicRegisterIntentFactory factory;
    QVERIFY(!factory.createIntent(QStringLiteral("EXEC_OPEN")));
    factory.registerIntent<NumberedIntent<1>>();
    QVERIFY(!factory.createIntent(QStringLiteral("exec_open")));
    QVERIFY(!factory.createIntent(QStringLiteral(" EXEC_OPEN")));
}

void TestIntentFactory::everyCallMakesANewObject()
{
    DynamicRegisterIntentFactory factory;
    factory.registerIntent<NumberedIntent<5>>();
    IBusinessIntent *a = factory.createIntent(QStringLiteral("EXEC_OPEN"));
    IBusinessIntent *b = factory.createIntent(QStringLiteral("EXEC_OPEN"));
    QVERIFY(a && b && a != b);
    // Deleting the first object before using the second shows that they share no state.
    delete a;
    QCOMPARE(b->action(CloudIntent()), 5);
    delete b;
}

void TestIntentFactory::oneClassUnderTwoNames()
{
    DynamicRegisterIntentFactory factory;
    factory.registerIntent<NumberedIntent<6>>();
    // The name passed in takes the place of the declared one, so the class answers to both names.
    factory.registerIntent<NumberedIntent<6>>(QStringLiteral("SEND"));
    for (const char *name : {"EXEC_OPEN", "SEND"}) {
        QScopedPointer<IBusinessIntent> intent(factory.createIntent(QString::fromLatin1(name)));
        QCOMPARE(codeOf(intent.data()), 6);
    }
}

// handleReply() returns the code it is given, here -99, and leaves the stored reply as it was.
// updateReply() replaces the record, including its type (REPLY_CARD is 11) and session flag.
// getReply() gives a reference that can be assigned through.
void TestIntentFactory::handleReplyKeepsRecord()
{
    NumberedIntent<0> intent(nullptr);
    intent.getReply() = Reply(0, QStringLiteral("kept"), REPLY_TEXT);
    QCOMPARE(intent.handleReply(-99, CloudIntent()), -99);
    QCOMPARE(intent.getReply().text.toString(), QStringLiteral("kept"));
    Reply other(-1, QStringLiteral("other"), REPLY_CARD);
    other.shouldEndSession = false;
    intent.updateReply(other);
    QCOMPARE(intent.getReply().type, 11);
    QVERIFY(!intent.getReply().shouldEndSession);
}

QTEST_MAIN(TestIntentFactory)
#include "tst_intentfactory.moc"
