/*
 * Runs a table of reply texts through NaxoParser and checks the status and the three values each
 * one leaves behind. QtTest calls the data function first, then the test function of the same name
 * once per row, with a new parser each time. A row holds the text, the expected return value as an
 * int, and the expected service, intent and end flag. Refused replies therefore also pin down what
 * stays in the parser's members.
 */
#include <QtTest>

#include "naxoparser.h"

class TestNaxoParser : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestNaxoParser::parse_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("intent");
    QTest::addColumn<bool>("end");

    // Both arguments are raw JSON fragments, so a string must bring its own quotes. An empty end
    // leaves the shouldEndSession key out altogether, and the rows then expect the flag to be
    // true.
    auto result = [](const QString &service, const QString &end = QString()) {
        return QStringLiteral(R"({"intent":{"sid":"s1","service":%1,"semantic":[{"intent":"OPEN"}]%2}})")
            .arg(service, end.isEmpty() ? QString() : QStringLiteral(R"(,"shouldEndSession":)") + end);
    };

    QTest::newRow("plain") << result(R"("Weather")") << 0 << "Weather"
                           << "OPEN" << true;
    // Only a name with exactly one dot is cut, keeping what follows it; "owner." therefore yields
    // an empty service, still with status 0.
    QTest::newRow("one dot: bare name") << result(R"("owner.Weather")") << 0 << "Weather"
                                        << "OPEN" << true;
    QTest::newRow("two dots stay whole") << result(R"("a.b.Weather")") << 0 << "a.b.Weather"
                                         << "OPEN" << true;
    QTest::newRow("ends in its dot") << result(R"("owner.")") << 0 << ""
                                     << "OPEN" << true;
    QTest::newRow("starts with its dot") << result(R"(".Weather")") << 0 << "Weather"
                                         << "OPEN" << true;

    QTest::newRow("bool false") << result(R"("S")", "false") << 0 << "S"
                                << "OPEN" << false;
    // Besides the JSON value false, the string counts in any of the three spellings tested; "no",
    // 0 and null leave the flag true.
    QTest::newRow("\"false\"") << result(R"("S")", R"("false")") << 0 << "S"
                               << "OPEN" << false;
    QTest::newRow("\"False\"") << result(R"("S")", R"("False")") << 0 << "S"
                               << "OPEN" << false;
    QTest::newRow("\"FALSE\"") << result(R"("S")", R"("FALSE")") << 0 << "S"
                               << "OPEN" << false;
    QTest::newRow("\"no\"") << result(R"("S")", R"("no")") << 0 << "S"
                            << "OPEN" << true;
    QTest::newRow("0") << result(R"("S")", "0") << 0 << "S"
                       << "OPEN" << true;
    QTest::newRow("null") << result(R"("S")", "null") << 0 << "S"
                          << "OPEN" << true;
    QTest::newRow("bool true") << result(R"("S")", "true") << 0 << "S"
                               << "OPEN" << true;

    // The intent is expected to be set although the service is refused, while the flag stays true
    // against the false in the text.
    QTest::newRow("numeric service") << result("5", "false") << 2 << ""
                                     << "OPEN" << true;
    QTest::newRow("no semantic") << R"({"intent":{"service":"S"}})" << 0 << "S"
                                 << "" << true;
    QTest::newRow("empty semantic") << R"({"intent":{"service":"S","semantic":[]}})" << 0 << "S"
                                    << "" << true;
    // Only the first semantic entry counts: the "B" behind it is not used, and the false flag is
    // not taken over.
    QTest::newRow("empty first intent")
        << R"({"intent":{"service":"S","semantic":[{"intent":""},{"intent":"B"}],"shouldEndSession":false}})" << 1 << ""
        << "" << true;
    QTest::newRow("first intent missing") << R"({"intent":{"service":"S","semantic":[{}]}})" << 1 << ""
                                          << "" << true;
    QTest::newRow("empty intent object") << R"({"intent":{}})" << 1 << ""
                                         << "" << true;
    QTest::newRow("intent not an object") << R"({"intent":"S"})" << 1 << ""
                                          << "" << true;
    // A missing intent key gives 2, like text that is not JSON, whereas an intent of the wrong
    // type gives 1.
    QTest::newRow("no intent") << R"({"service":"S","shouldEndSession":false})" << 2 << ""
                               << "" << true;
    QTest::newRow("not JSON") << "service=S" << 2 << ""
                              << "" << true;
    QTest::newRow("empty text") << "" << 2 << ""
                                << "" << true;
}

void TestNaxoParser::parse()
{
    QFETCH(QString, json);
    QFETCH(int, status);
    NaxoParser parser;
    QCOMPARE(int(parser.parse(json)), status);
    QTEST(parser.service, "service");
    QTEST(parser.intent, "intent");
    QTEST(parser.shouldEndSession, "end");
}

QTEST_APPLESS_MAIN(TestNaxoParser)
#include "tst_naxoparser.moc"
