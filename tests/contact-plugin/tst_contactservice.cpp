// The contact service on an intent factory of the test's own (what it makes
// of each intent result), and the bridge to the contacts application against
// its peer: the actions and parameters it sends and the conference check;
// the factory's seven intents and the codes no answer gives.
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "conferencecardinterface.h"
#include "configmanager.h"
#include "contactintentfactory.h"
#include "contactservice.h"
#include "contactspeer.h"
#include "contactutils.h"
#include "recorddescription.h"

// Drives the service, the intent factory and the bridge from outside and compares the codes, texts
// and records that come back. The service rows hand over cloud results built by a small JSON
// helper, while a stub intent takes its return code and answer from one shared script that is set
// before the service runs. The bridge rows instead tell a peer process how to answer an action,
// run the call and read back what the peer logged. The start-up step has to come first, since it
// loads the short wait times and starts that peer.
Q_DECLARE_METATYPE(std::function<int()>)

namespace {

// Its action returns `code`; its reply handling answers with `answer`
// (no text: the reply stays as constructed).
struct StubScript
{
    int code = 0;
    QString answer;
    // Counts the calls of handleReply, so a row can tell whether the service asked the intent for
    // its reply, and that it did so once.
    int handled = 0;
};
// File-wide because the service creates the intent itself, out of the test's reach, and the two
// meet here. It has to be assigned before the service runs, or the previous row's values still
// hold.
StubScript stub;

class StubIntent : public IReplyableIntent
{
public:
    int action(const CloudIntent &) override { return stub.code; }
    // A null answer skips the update, so the reply keeps code -1 and no text; an empty but
    // non-null answer would still update it. The "unanswered code" row relies on this: service()
    // returns -21 and the reply carries -1.
    int handleReply(int code, const CloudIntent &) override
    {
        ++stub.handled;
        if (!stub.answer.isNull())
            m_reply.update(code, stub.answer, 0);
        return code;
    }
};

class StubFactory : public IIntentFactory
{
public:
    // Makes a new object per call and neither keeps nor deletes it, so ownership passes to the
    // caller. The null for other names is what sends the "unknown intent" row to -21 and the
    // unsupported text.
    IBusinessIntent *createIntent(const QString &name) override
    {
        return name == QLatin1String("STUB") ? new StubIntent : nullptr;
    }
};

// The extra text is spliced in right after the semantic array, inside the intent object, so it has
// to begin with a comma. Both values go in through one arg call, so a percent sign in them is not
// taken for another placeholder.
QString result(const QString &intent, const QString &more = QString())
{
    return QStringLiteral(R"({"intent":{"service":"contact","semantic":[{"intent":"%1","slots":[]}]%2}})")
        .arg(intent, more);
}

} // namespace

class TestContactService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void withoutFactory();
    void factory();
    void unlistedCodes_data();
    void unlistedCodes();
    void bridgeSends_data();
    void bridgeSends();
    void bridgeFailureLeavesRecords();
    void inMeetingCheck_data();
    void inMeetingCheck();

private:
    QTemporaryDir m_dir;
    // Shared by the test functions, so those that compare its log of calls clear the log first.
    ContactsPeer m_peer;
};

void TestContactService::initTestCase()
{
    // The fixture's short waits.
    const QString config = m_dir.filePath("contact-plugin.json");
    // Has to be closed before init() is given the path, since until then the text may still sit in
    // the write buffer.
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The values are strings, in milliseconds: 501 while exactly one contacts application runs,
    // 700 otherwise. By the wait time rows of tst_contactutils.cpp, 500 would be refused in favour
    // of 5000, and so would a MaxTimeOut that lies below TimeOut, in favour of 15000.
    file.write(R"({"Contact":{"TimeOut":"501","MaxTimeOut":"700"}})");
    file.close();
    QVERIFY(ConfigManager::instance()->init(config));
    QVERIFY(m_peer.start());
}

// The value service() returns and the code in the reply are separate: an intent's -16005 comes
// back as -21 while the reply keeps -16005. An empty semantic array also gives -21, with a spoken
// refusal, but a missing array or broken JSON gives -100 and a reply without text.
void TestContactService::answers_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("actionCode");
    QTest::addColumn<QString>("intentAnswer"); // null: none
    QTest::addColumn<int>("ret");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("handled");

    const QString unsupported = "对不起，暂不支持该功能。";
    QTest::newRow("success") << result("STUB") << 0 << "好的。" << 0 << 0 << "好的。" << 3 << 1;
    QTest::newRow("intent code with its answer")
        << result("STUB") << -16005 << "您没有正在开始的视频会议。" << -21 << -16005 << "您没有正在开始的视频会议。" << 3 << 1;
    QTest::newRow("unanswered code") << result("STUB") << -16001 << QString() << -21 << -1 << "" << 3 << 1;
    // For -24 the service supplies its own sentence. The stub's text must not appear, and its
    // reply handling must not run, hence the 0 at the end.
    QTest::newRow("-24") << result("STUB") << -24 << "ignored" << -21 << -24 << "对不起，暂不支持该说法。" << 3 << 0;
    QTest::newRow("unknown intent") << result("ENTER_ID_CONFERENCE") << 0 << "" << -21 << -21 << unsupported << 3 << 0;
    QTest::newRow("empty semantic") << R"({"intent":{"service":"contact","semantic":[]}})" << 0 << "" << -21 << -21
                                    << unsupported << 3 << 0;
    QTest::newRow("unparsable") << "{\"intent\":" << 0 << "" << -100 << -1 << "" << 3 << 0;
    QTest::newRow("no semantic") << R"({"intent":{"service":"contact"}})" << 0 << "" << -100 << -1 << "" << 3 << 0;
    // The scripted -16001 would show up as -21 if the intent's result counted here. The expected
    // 0, with the cloud's own text and speech, shows that an open dialogue is answered without it.
    QTest::newRow("dialogue goes on")
        << result("STUB", R"(,"shouldEndSession":false,"answer":{"text":"请说会议号"},"voice_answer":[{"type":"TTS","content":"请说出会议号"}])")
        << -16001 << "" << 0 << 0 << "请说会议号" << 3 << 0;
    // The flag has to be a JSON boolean. The string "false" counts as an ended dialogue, so the
    // intent answers and the cloud's question is dropped.
    QTest::newRow("a string flag ends the dialogue")
        << result("STUB", R"(,"shouldEndSession":"false","answer":{"text":"请说会议号"})") << 0 << "好的。" << 0 << 0
        << "好的。" << 3 << 1;
}

void TestContactService::answers()
{
    QFETCH(QString, data);
    QFETCH(int, actionCode);
    QFETCH(QString, intentAnswer);
    QFETCH(int, ret);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(int, handled);

    stub = StubScript{actionCode, intentAnswer, 0};
    StubFactory factory;
    ContactService service("contact", &factory, 10);
    QCOMPARE(service.service(data), ret);
    QCOMPARE(stub.handled, 0); // the intent answers only when asked for the reply
    const Reply reply = service.getServiceReply();
    QCOMPARE(reply.code.toInt(), code);
    QCOMPARE(reply.text.toString(), text);
    // The dialogue row is the one whose data holds a TTS entry, so only there do the spoken and
    // the shown text differ.
    QCOMPARE(reply.ttsText.toString(), code == 0 && data.contains("TTS") ? QString("请说出会议号") : text);
    QCOMPARE(reply.type, type);
    QVERIFY(!reply.widget);
    // Holds for the dialogue row as well: the cloud's false flag is not carried into the reply.
    QVERIFY(reply.shouldEndSession);
    QCOMPARE(stub.handled, handled);
}

// A missing factory has its own code, -20, apart from the -21 of a name the factory does not know.
// The reply has no text, yet its type is 3 already, whereas an intent's fresh reply has type 0.
void TestContactService::withoutFactory()
{
    ContactService service("contact", nullptr, 10);
    QCOMPARE(service.serviceName(), QString("contact"));
    QCOMPARE(service.servicePriority(), 10);
    QVERIFY(service.canHandle("contact"));
    QVERIFY(!service.canHandle("Contact"));
    QCOMPARE(service.service(result("CLOSE_CONFERENCE")), -20);
    const Reply reply = service.getServiceReply();
    QCOMPARE(reply.code.toInt(), -1);
    QVERIFY(reply.text.toString().isEmpty());
    QCOMPARE(reply.type, 3);
}

void TestContactService::factory()
{
    ContactIntentFactory *factory = ContactIntentFactory::instance();
    QCOMPARE(ContactIntentFactory::instance(), factory);
    // The keys have to match letter for letter. ENETR_ID_CONFERENCE is the accepted spelling, and
    // the loop further down checks that ENTER_ID_CONFERENCE gives nothing.
    const QList<QPair<const char *, const char *>> intents{
        {"CREATE_CONFERENCE", "CreateConferenceIntent"}, {"INVITE_CONFERENCE", "InviteConferenceIntent"},
        {"ENETR_ID_CONFERENCE", "JoinConferenceIntent"}, {"ENTER_MY_CONFERENCE", "JoinMyConferenceIntent"},
        {"CLOSE_CONFERENCE", "CloseConferenceIntent"},   {"ADD_BUDDY", "AddBuddyIntent"},
        {"QUERY_CONFERENCE", "QueryConferenceIntent"}};
    for (const auto &entry : intents) {
        // The factory hands over ownership, so the pointer is wrapped at once and freed even when
        // a check below leaves the function early.
        std::unique_ptr<IBusinessIntent> intent(factory->createIntent(entry.first));
        QVERIFY2(intent, entry.first);
        QCOMPARE(intent->getReply().code.toInt(), -1);
        QCOMPARE(intent->getReply().type, 0);
        auto *object = dynamic_cast<QObject *>(intent.get());
        QVERIFY(object);
        QCOMPARE(object->metaObject()->className(), entry.second);
        QVERIFY(object->qt_metacast("IReplyableIntent"));
    }
    // The temporary owner frees an intent that is created against expectation, so a failing name
    // does not leak.
    for (const char *name : {"close_conference", "ENTER_ID_CONFERENCE", ""})
        QVERIFY2(!std::unique_ptr<IBusinessIntent>(factory->createIntent(name)), name);

    // The cards' data travels in variants of the records' own types.
    QVERIFY(ConferenceCardInterface::instance());
    // Looking a type up by name succeeds only after it was registered at run time; declaring the
    // metatype is not enough. The interface's instance is therefore fetched before this loop.
    for (const char *type : {"ContactCreatedConferenceDetail", "ContactInviteMemberDetail", "ContactQueryConferenceDetail"})
        QVERIFY2(QMetaType::type(type) != QMetaType::UnknownType, type);
    ContactInviteMemberDetail members;
    members.canInviteNum = 4;
    QCOMPARE(QVariant::fromValue(members).value<ContactInviteMemberDetail>().canInviteNum, 4);
}

// Codes no answer of the contacts application gives: the generic band is
// answered, anything else leaves the conference intents' replies as made.
void TestContactService::unlistedCodes_data()
{
    QTest::addColumn<QString>("intent");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text"); // null: the reply as constructed

    const QString failed = QStringLiteral("已尝试执行，但操作失败，请稍后重试。");
    for (const char *intent : {"CREATE_CONFERENCE", "INVITE_CONFERENCE", "ENETR_ID_CONFERENCE", "ENTER_MY_CONFERENCE",
                               "QUERY_CONFERENCE"}) {
        // -10000 lies one step outside the generic band, whose tested ends are -1 and -9999. For
        // these codes the reply has to stay at code -1 and type 0, although handleReply still
        // returns the code it was given.
        for (int code : {1, -10000, -16001, -16016})
            QTest::addRow("%s %d", intent, code) << intent << code << QString();
        for (int code : {-1, -9999})
            QTest::addRow("%s %d", intent, code) << intent << code << failed;
    }
}

void TestContactService::unlistedCodes()
{
    QFETCH(QString, intent);
    QFETCH(int, code);
    QFETCH(QString, text);

    std::unique_ptr<IBusinessIntent> handler(ContactIntentFactory::instance()->createIntent(intent));
    QVERIFY(handler);
    QCOMPARE(handler->handleReply(code, CloudIntent()), code);
    const Reply &reply = handler->getReply();
    QCOMPARE(reply.code.toInt(), text.isNull() ? -1 : code);
    QCOMPARE(reply.text.toString(), text);
    QCOMPARE(reply.ttsText.toString(), text);
    QCOMPARE(reply.type, text.isNull() ? 0 : 3);
    QVERIFY(!reply.widget);
}

void TestContactService::bridgeSends_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("answer");
    // The bridge call travels as a function and runs in the test body, after the peer has its
    // script; calling it while the rows are built would be too early. The column type has to match
    // exactly, so the lambdas are wrapped explicitly.
    QTest::addColumn<std::function<int()>>("operation");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("code");

    QTest::newRow("delete") << "Delete Conference" << R"({"ret":"Success"})"
                            << std::function<int()>([] { return ConferenceCardInterface::deleteVideoConference("c1"); })
                            << R"({"conferenceId":"c1"})" << 0;
    QTest::newRow("join") << "Join Conference" << R"({"ret":"Invalid Passcode"})"
                          << std::function<int()>([] { return ConferenceCardInterface::JoinVideoConference("800", ""); })
                          << R"({"conferenceId":"800","password":""})" << -16014;
    QTest::newRow("open list") << "Open Conference List" << R"({"ret":"OK"})"
                               << std::function<int()>([] { return ConferenceCardInterface::openConferenceList(); })
                               << "" << 0;
    QTest::newRow("update") << "Update Conference" << R"({"ret":"Update Failed"})"
                            << std::function<int()>([] { return ConferenceCardInterface::UpdateVideoConference("{\"x\":1}"); })
                            << "{\"x\":1}" << -16001;
    QTest::newRow("create from a card") << "Create Conference" << R"({"ret":"Conference Create Too Frequently"})"
                                        << std::function<int()>([] {
                                               return ConferenceCardInterface::createVideoConference("{}", 0);
                                           })
                                        << "{}" << -16019;
    QTest::newRow("invite from a card") << "Invite Members" << R"({"ret":"Return","users":[{"status":"Not Found"}]})"
                                        << std::function<int()>([] {
                                               return ConferenceCardInterface::inviteVideoConference("{}");
                                           })
                                        << "{}" << -16002;
    QTest::newRow("join one's own") << "Join My Conference" << R"({"ret":"Conference Not Start"})"
                                    << std::function<int()>([] {
                                           QVector<ContactDetailMsg> list;
                                           return ConferenceCardInterface::JoinMyVideoConference(list);
                                       })
                                    << "" << -16005;
}

void TestContactService::bridgeSends()
{
    QFETCH(QString, action);
    QFETCH(QString, answer);
    QFETCH(std::function<int()>, operation);
    QFETCH(QString, parameter);
    QFETCH(int, code);

    QVERIFY(m_peer.script(action, QJsonObject{{"answer", answer}}));
    QVERIFY(m_peer.clearCalls());
    QCOMPARE(operation(), code);
    // Comparing the whole list also proves that the operation made one call and no more. An entry
    // is the action and its parameter joined by a bar, and nothing follows the bar when there is
    // no parameter.
    QCOMPARE(m_peer.calls(), QStringList{action + '|' + parameter});
}

void TestContactService::bridgeFailureLeavesRecords()
{
    using namespace RecordDescription;
    QVERIFY(m_peer.script("Create Conference", QJsonObject{{"mode", "error"}}));
    // Prefilled rather than empty, so that clearing the record would be noticed as well as filling
    // it.
    ContactCreatedConferenceDetail created = staleCreated();
    QCOMPARE(ConferenceCardInterface::createVideoConference("{}", {"张三"}, true, 5, created), -16001);
    // The function needs its namespace here because the local variable of the same name hides it.
    QCOMPARE(RecordDescription::created(created), RecordDescription::created(staleCreated()));

    // Silence: the wait of the fixture (the application's process is not running).
    QVERIFY(m_peer.script("Search Conference", QJsonObject{{"mode", "silent"}}));
    QVector<ContactDetailMsg> found{staleConference()};
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(ConferenceCardInterface::QueryVideoConference("{}", 0, found), -16020);
    // 700 is the fixture's MaxTimeOut. A wait of 501 would mean that the bridge took the contacts
    // application for running.
    QVERIFY2(timer.elapsed() >= 700, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(conferences(found), conferences({staleConference()}));
}

// Being in a meeting is not the same as being its host: "False" still counts as in a meeting, and
// so does an unreadable answer, while "No Conference" and a failed call do not. With no process or
// two the peer must not be asked at all, although its script would say "True".
void TestContactService::inMeetingCheck_data()
{
    QTest::addColumn<int>("programs");
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<bool>("inMeeting");
    QTest::addColumn<bool>("asked");

    QTest::newRow("True") << 1 << QJsonObject{{"answer", R"({"ret":"True"})"}} << true << true;
    QTest::newRow("False") << 1 << QJsonObject{{"answer", R"({"ret":"False"})"}} << true << true;
    QTest::newRow("No Conference") << 1 << QJsonObject{{"answer", R"({"ret":"No Conference"})"}} << false << true;
    QTest::newRow("not JSON") << 1 << QJsonObject{{"answer", "True"}} << true << true;
    QTest::newRow("error") << 1 << QJsonObject{{"mode", "error"}} << false << true;
    QTest::newRow("not running") << 0 << QJsonObject{{"answer", R"({"ret":"True"})"}} << false << false;
    QTest::newRow("two running") << 2 << QJsonObject{{"answer", R"({"ret":"True"})"}} << false << false;
}

void TestContactService::inMeetingCheck()
{
    QFETCH(int, programs);
    QFETCH(QJsonObject, script);
    QFETCH(bool, inMeeting);
    QFETCH(bool, asked);

    ConferencePrograms running;
    QVERIFY(running.start(programs));
    QVERIFY(m_peer.script("Is Conference Host", script));
    // The check sees the whole machine, where other test runs start theirs:
    // a row counts when the machine showed the same before and after it.
    bool answer = !inMeeting;
    QStringList calls;
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTRY_COMPARE_WITH_TIMEOUT(ContactUtils::contactAppIsRunning(), programs == 1, 30000);
        // Cleared on each attempt, so calls from an attempt that was thrown away do not count.
        QVERIFY(m_peer.clearCalls());
        answer = ConferenceCardInterface::isInMeetingCheck();
        calls = m_peer.calls();
        // A count that changed during the check makes its answer worthless, so the attempt is
        // repeated. After the fifth the last answer is compared as it is.
        if (ContactUtils::contactAppIsRunning() == (programs == 1))
            break;
    }
    QCOMPARE(answer, inMeeting);
    QCOMPARE(calls, asked ? QStringList{"Is Conference Host|"} : QStringList());
}

// Runs on a core application without a GUI, so no display is needed. The include below it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestContactService)
#include "tst_contactservice.moc"
