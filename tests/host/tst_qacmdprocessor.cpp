/*
 * Checks which services a QACmdProcessor answers, and with which texts, for different command.json
 * tables. A test puts a table under a temporary root, points TESSEL_ZIR_ROOT at it and only then
 * creates the processor, because construction loads the table and logs its problems.
 * processCommand() takes a service and the cloud's result and tells whether it was answered;
 * getReply() then gives the texts to show and speak. One test runs a separate probe program to
 * compare a table next to the program with the installed one.
 */
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include "hosttestsupport.h"
#include "messagelog.h"
#include "qacmdprocessor.h"

using HostTest::TestRoot;

namespace {

// "both" stands in two sections to show which is asked first, "video" has no answer, "radio" has a
// number for one and "dup" appears twice. The unrelated "Other" key must not disturb loading.
const QByteArray kTable = R"({
    "QACommand": [{"service": "chat"}, {"service": "both"}, {"service": "joke"}],
    "UnsuppCommand": {
        "default_answer": "暂不支持",
        "service": [
            {"service": "music", "answer": "不能放音乐"},
            {"service": "video"},
            {"service": "radio", "answer": 7},
            {"service": "dup", "answer": "first"},
            {"service": "dup", "answer": "second"},
            {"service": "both", "answer": "fixed"}
        ]
    },
    "SystemCommand": {"default_answer": "system"},
    "Other": 1
})";

QString cloudResult(const QString &service, const QString &answer, const QString &voice = QString())
{
    // answer and voice go in as raw JSON, so a string needs its own quotes; an empty one leaves
    // its member out, as in {"intent":{"service":"chat"}}. The three-argument arg() fills all
    // markers in one pass, so a percent sign and digit inside a value are not taken for a marker.
    return QStringLiteral(R"({"intent":{"service":"%1"%2%3}})")
        .arg(service, answer.isEmpty() ? QString() : QStringLiteral(R"(,"answer":)") + answer,
             voice.isEmpty() ? QString() : QStringLiteral(R"(,"voice_answer":)") + voice);
}

} // namespace

// The root variable stays set from one test to the next, so a test that makes a processor in this
// process sets it anew first.
class TestQACmdProcessor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void textsOfAnEarlierAnswerDoNotCarryOver();
    void unusableFiles_data();
    void unusableFiles();
    void fileNextToProgramWins();
    void installedTableLoads();
};

void TestQACmdProcessor::initTestCase()
{
    // The tests place their files under their own roots; one that a build
    // put next to this binary would win over all of them.
    QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/command.json"));
}

void TestQACmdProcessor::answers_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ttsText");

    // The first four entries each fail one condition: wrong type, type not a string, no content,
    // content not a string. So "one" is spoken, and "two" shows that the first match wins.
    const QString voices
        = R"([{"type":"Text","content":"x"},{"type":7,"content":"y"},{"type":"TTS"},)"
          R"({"type":"TTS","content":5},{"type":"TTS","content":"one"},{"type":"TTS","content":"two"}])";
    QTest::newRow("cloud answer, first TTS spoken")
        << "chat" << cloudResult("chat", R"({"text":"你好"})", voices) << true << "你好"
        << "one";
    QTest::newRow("cloud answer without voice") << "chat" << cloudResult("chat", R"({"text":"你好"})") << true << "你好"
                                                << "";
    // The voices hold a usable "one", yet nothing is spoken: without a text in the answer the
    // voice part is not used either.
    QTest::newRow("cloud answer without text") << "joke" << cloudResult("joke", R"({"type":"T"})", voices) << true << ""
                                               << "";
    QTest::newRow("answer not an object") << "joke" << cloudResult("joke", R"("你好")", voices) << true << ""
                                          << "";
    QTest::newRow("voice_answer not an array")
        << "joke" << cloudResult("joke", R"({"text":"哈"})", R"({"type":"TTS","content":"x"})") << true << "哈"
        << "";
    // A service listed in QACommand counts as answered even when the result cannot be parsed; both
    // texts are then empty.
    QTest::newRow("result not JSON") << "chat"
                                     << "chat?" << true << ""
                                     << "";
    QTest::newRow("empty intent object") << "chat"
                                         << R"({"intent":{}})" << true << ""
                                         << "";
    QTest::newRow("fixed answer shown and spoken") << "music"
                                                   << "" << true << "不能放音乐"
                                                   << "不能放音乐";
    QTest::newRow("entry without answer") << "video"
                                          << "" << true << "暂不支持"
                                          << "暂不支持";
    QTest::newRow("answer not a string") << "radio"
                                         << "" << true << "暂不支持"
                                         << "暂不支持";
    QTest::newRow("later duplicate wins") << "dup"
                                          << "" << true << "second"
                                          << "second";
    // The table also has "fixed" for this service, so seeing the cloud's text proves the order of
    // lookup.
    QTest::newRow("question-answer table first") << "both" << cloudResult("both", R"({"text":"云"})") << true << "云"
                                                 << "";
    QTest::newRow("case differs") << "Music"
                                  << "" << false << ""
                                  << "";
    // The cloud did send an answer, but a service in neither table is refused all the same.
    QTest::newRow("unknown service") << "weather" << cloudResult("weather", R"({"text":"晴"})") << false << ""
                                     << "";
}

void TestQACmdProcessor::answers()
{
    QFETCH(QString, service);
    QFETCH(QString, data);
    QFETCH(bool, answered);
    TestRoot root;
    QVERIFY(root.writeCommandFile(kTable));
    root.activate();

    // Has to exist before the processor, whose constructor writes the messages looked for below.
    MessageLog log;
    QACmdProcessor processor;
    QCOMPARE(log.find(QtWarningMsg, { "missing" }), QStringList());
    QCOMPARE(processor.processCommand(service, data), answered);
    if (!answered)
        return;
    const Reply reply = processor.getReply();
    QCOMPARE(reply.code.toInt(), 0);
    QTEST(reply.text.toString(), "text");
    QTEST(reply.ttsText.toString(), "ttsText");
    QVERIFY(!reply.widget);
    QCOMPARE(reply.type, int(REPLY_TEXT));
    QVERIFY(reply.shouldEndSession);
}

// One processor serves several commands in a row, so each call has to clear what the previous one
// left in the reply.
void TestQACmdProcessor::textsOfAnEarlierAnswerDoNotCarryOver()
{
    TestRoot root;
    QVERIFY(root.writeCommandFile(kTable));
    root.activate();
    QACmdProcessor processor;
    QVERIFY(processor.processCommand("chat",
                                     cloudResult("chat", R"({"text":"一"})", R"([{"type":"TTS","content":"一"}])")));
    QVERIFY(processor.processCommand("chat", cloudResult("chat", QString())));
    QCOMPARE(processor.getReply().text.toString(), QString());
    QCOMPARE(processor.getReply().ttsText.toString(), QString());

    // A fixed answer fills both texts alike. The next cloud answer brings no voice, so any spoken
    // text found after it would be left over from here.
    QVERIFY(processor.processCommand("music", QString()));
    QVERIFY(processor.processCommand("chat", cloudResult("chat", R"({"text":"二"})")));
    QCOMPARE(processor.getReply().text.toString(), QStringLiteral("二"));
    QCOMPARE(processor.getReply().ttsText.toString(), QString());
}

void TestQACmdProcessor::unusableFiles_data()
{
    QTest::addColumn<QString>("kind"); // "none", "dir", or file content
    QTest::addColumn<QStringList>("critical");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QString>("answeredService"); // answered despite the problem, or empty

    const QStringList allMissing { "missing QACommands key in command.json",
                                   "missing UnsuppCommands key in command.json",
                                   "missing SystemCommand key in command.json" };
    QTest::newRow("no file") << "none" << QStringList { "cannot find command.json, dispather will be invalid" }
                             << QStringList() << "";
    // A directory of that name exists but cannot be opened as a file, which sets this case apart
    // from a missing one.
    QTest::newRow("cannot open") << "dir" << QStringList { "open command.json failed" } << QStringList() << "";
    QTest::newRow("empty") << "" << QStringList { "command.json is empty" } << QStringList() << "";
    // Valid JSON whose root is no object ends like broken JSON: all three keys count as missing,
    // and the "chat" inside the array is not found.
    QTest::newRow("root is an array") << R"([{"QACommand":[{"service":"chat"}]}])" << QStringList() << allMissing << "";
    QTest::newRow("not JSON") << R"({"QACommand":[{"service":"chat"})" << QStringList() << allMissing << "";
    // Each section loads on its own: only the two absent ones are reported, and "music" is still
    // answered.
    QTest::newRow("sections missing, the rest loads")
        << R"({"UnsuppCommand":{"service":[{"service":"music","answer":"不能"}]}})" << QStringList()
        << QStringList { allMissing.at(0), allMissing.at(2) } << "music";
}

void TestQACmdProcessor::unusableFiles()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, critical);
    QFETCH(QStringList, warnings);
    QFETCH(QString, answeredService);
    TestRoot root;
    // mkpath makes a folder at the file's own path; "none" creates nothing, and an empty kind
    // gives an empty file.
    if (kind == "dir")
        QVERIFY(QDir().mkpath(root.commandFile()));
    else if (kind != "none")
        QVERIFY(root.writeCommandFile(kind.toUtf8()));
    root.activate();

    MessageLog log;
    QACmdProcessor processor;
    QStringList criticalSeen, warningsSeen;
    for (const QString &line : log.find(QtCriticalMsg, {}))
        criticalSeen << line;
    for (const QString &line : log.find(QtWarningMsg, {}))
        warningsSeen << line;
    QCOMPARE(criticalSeen, critical);
    QCOMPARE(warningsSeen, warnings);

    // An empty answeredService matches none of the three names, so all calls must return false; in
    // the last row just "music" returns true.
    for (const QString service : { "chat", "music", "video" })
        QCOMPARE(processor.processCommand(service, cloudResult(service, R"({"text":"x"})")),
                 service == answeredService);
}

// The program's folder is fixed for a running process, so a copy of the probe is started from a
// folder that has its own table.
void TestQACmdProcessor::fileNextToProgramWins()
{
    TestRoot root;
    QVERIFY(root.writeCommandFile(R"({"UnsuppCommand":{"service":[{"service":"where","answer":"installed"}]}})"));

    QTemporaryDir programDir;
    const QString probe = programDir.filePath("host-probe");
    QVERIFY(QFile::copy(HOST_PROBE, probe));
    QVERIFY(QFile::setPermissions(probe, QFile::permissions(HOST_PROBE)));
    QFile nextToProgram(programDir.filePath("command.json"));
    QVERIFY(nextToProgram.open(QIODevice::WriteOnly));
    nextToProgram.write(R"({"UnsuppCommand":{"service":[{"service":"where","answer":"next to program"}]}})");
    // Closing flushes the table to the file before the probe reads it.
    nextToProgram.close();

    // Sets the root only for the child process. A timeout or a nonzero exit comes back as text, so
    // the comparison fails and shows the probe's error output.
    auto answerOf = [&root](const QString &program) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TESSEL_ZIR_ROOT", root.path());
        process.setProcessEnvironment(env);
        process.start(program, { "command", "where", "" });
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return QStringLiteral("probe failed: ") + process.readAllStandardError();
        return QJsonDocument::fromJson(process.readAllStandardOutput()).object().value("text").toString();
    };
    // The root is the same both times, so only the neighbouring file can make the difference.
    QCOMPARE(answerOf(probe), QStringLiteral("next to program"));
    QCOMPARE(answerOf(HOST_PROBE), QStringLiteral("installed"));
}

void TestQACmdProcessor::installedTableLoads()
{
    // The table the build stages where an install puts it.
    qputenv("TESSEL_ZIR_ROOT", STAGED_ROOT);
    MessageLog log;
    QACmdProcessor processor;
    QCOMPARE(log.find(QtWarningMsg, {}), QStringList());
    QCOMPARE(log.find(QtCriticalMsg, {}), QStringList());
    // Exactly one such line proves that the staged file was the one chosen.
    QCOMPARE(
        log.find(QtDebugMsg, { "command config path:", STAGED_ROOT "/etc/xdg/TesselZIRarududoz/command.json" }).size(),
        1);
    QVERIFY(processor.processCommand("chat", cloudResult("chat", R"({"text":"你好"})")));
    QCOMPARE(processor.getReply().text.toString(), QStringLiteral("你好"));
    // No cloud result is passed, so this text comes from the table itself.
    QVERIFY(processor.processCommand("flight", QString()));
    QCOMPARE(processor.getReply().text.toString(), QStringLiteral("对不起，暂不支持该功能。"));
}

QTEST_GUILESS_MAIN(TestQACmdProcessor)
#include "tst_qacmdprocessor.moc"
