/*
 * Feeds streams of partial results to PgsParser and checks the text it returns after each one. A
 * shorthand string is expanded to JSON, which goes in either as a QJsonObject or as text wrapped
 * under the key "text", and both ways must give the same texts. The parser carries state from call
 * to call: segments ordered by sn, ranges that replace earlier ones, and a freeze after a last
 * result until reset(). The order of results in a row therefore matters, and each row starts with
 * a new parser.
 */
#include "pgsparser.h"

#include <QJsonDocument>
#include <QtTest>

// Rows are streams of result objects, written compactly: "sn pgs ls words"
// with words separated by '|' and '+' joining the candidates of one word, an
// optional range "a-b" for rpl. Raw JSON objects start with '{'.
static QString result(const QString &shorthand)
{
    if (shorthand.startsWith('{'))
        return shorthand;
    const QStringList parts = shorthand.split(' ');
    // The first three fields must be present. ls is true for the word "last" alone; the rows write
    // "more" for false.
    QJsonObject object{{"sn", parts.at(0).toInt()}, {"pgs", parts.at(1)}, {"ls", parts.at(2) == "last"}};
    int next = 3;
    if (parts.at(1) == "rpl") {
        // Splitting at the colon leaves minus signs to the numbers, so "-3:1" becomes rg [-3,1].
        // The range also moves the words from field 3 to field 4.
        const QStringList range = parts.at(next++).split(':');
        object["rg"] = QJsonArray{range.at(0).toInt(), range.at(1).toInt()};
    }
    QJsonArray ws;
    // Without a words field, as in "2 apd last", ws is still written, as an empty array.
    if (next < parts.size()) {
        for (const QString &word : parts.at(next).split('|')) {
            QJsonArray cw;
            for (const QString &candidate : word.split('+'))
                cw.append(QJsonObject{{"w", candidate}});
            ws.append(QJsonObject{{"cw", cw}});
        }
    }
    object["ws"] = ws;
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

class TestPgsParser : public QObject
{
    Q_OBJECT

private slots:
    void streams_data();
    void streams();
    void textEntryRefusesWhatIsNotAResult();
    void resetStartsANewUtterance();
};

void TestPgsParser::streams_data()
{
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QStringList>("texts");

    // Each row pairs the results with the text expected after each of them. A range is inclusive
    // and can cover the new segment itself: "2 rpl more 1:2 b" blanks both a and b, leaving an
    // empty text. Accepted sn values run from 1 to 4096. In "invalid results ignored", the closing
    // "2 apd more b" giving "ab" shows that the refused results before it left nothing behind.
    const QList<QPair<const char *, QPair<QStringList, QStringList>>> rows = {
        {"appends", {{"1 apd more 今天", "2 apd more 天气|怎么样"}, {"今天", "今天天气怎么样"}}},
        {"all candidates of a word", {{"1 apd more 北京+背景"}, {"北京背景"}}},
        {"replaces a range", {{"1 apd more a", "2 apd more b", "3 rpl more 1:2 C"}, {"a", "ab", "C"}}},
        {"range holding the new result", {{"1 apd more a", "2 rpl more 1:2 b"}, {"a", ""}}},
        {"reversed range replaces nothing", {{"1 apd more a", "2 rpl more 2:1 b"}, {"a", "ab"}}},
        {"first sn above 1", {{"3 apd more x", "1 apd more y"}, {"x", "yx"}}},
        {"repeated sn replaces the segment", {{"1 apd more a", "2 apd more b", "1 apd more c"}, {"a", "ab", "cb"}}},
        {"repeated sn makes a replaced one valid",
         {{"1 apd more a", "2 rpl more 1:1 b", "1 apd more c"}, {"a", "b", "cb"}}},
        {"ls freezes the text", {{"1 apd more a", "2 apd last b", "3 apd more c"}, {"a", "ab", "ab"}}},
        {"empty last result does not freeze", {{"1 apd more a", "2 apd last", "3 apd last c"}, {"a", "a", "ac"}}},
        {"range clamped below", {{"1 apd more a", "2 rpl more -3:1 b"}, {"a", "b"}}},
        {"range clamped above", {{"1 apd more a", "2 apd more b", "3 rpl more 2:2147483647 c"}, {"a", "ab", "a"}}},
        {"sn far above range refused", {{"1 apd more a", "2147483647 apd more z", "4097 apd more z"}, {"a", "a", "a"}}},
        {"highest sn accepted", {{"4096 apd more z"}, {"z"}}},
        {"sn 0 and negative refused", {{"0 apd more z", "-4 apd more z", "1 apd more a"}, {"", "", "a"}}},
        {"invalid results ignored",
         {{"1 apd more a",
           R"({"pgs":"apd","ls":false,"ws":[{"cw":[{"w":"x"}]}]})",
           R"({"sn":2,"pgs":"APD","ls":false,"ws":[{"cw":[{"w":"x"}]}]})",
           R"({"sn":2,"pgs":"apd","ws":[{"cw":[{"w":"x"}]}]})",
           R"({"sn":2,"pgs":"apd","ls":"true","ws":[{"cw":[{"w":"x"}]}]})",
           R"({"sn":2,"pgs":"rpl","ls":false,"ws":[{"cw":[{"w":"x"}]}]})",
           R"({"sn":2,"pgs":"rpl","rg":[1,2,3],"ls":false,"ws":[{"cw":[{"w":"x"}]}]})",
           R"({"sn":2,"pgs":"apd","ls":false,"ws":[{"cw":{"w":"x"}}]})",
           R"({"sn":2,"pgs":"apd","ls":false,"ws":[{"cw":[{"w":"x"},{"w":5}]}]})",
           R"({"sn":2,"pgs":"apd","ls":false,"ws":"x"})",
           "2 apd more b"},
          {"a", "a", "a", "a", "a", "a", "a", "a", "a", "a", "ab"}}},
        // Found by fuzzing: Qt's parser drops (and leaks) the earlier value.
        {"repeated key, the last value counts",
         {{R"({"sn":1,"pgs":"apd","ls":false,"ws":[{"cw":[{"w":"x"}]}],"ws":[{"cw":[{"w":"a"}]}]})"}, {"a"}}},
    };
    // Each stream runs through both entry points.
    for (const auto &row : rows) {
        QTest::addRow("%s/object", row.first) << row.second.first << row.second.second;
        // The prefix makes streams() use the text entry point; it is cut off again before the
        // shorthand is expanded.
        QStringList wrapped;
        for (const QString &shorthand : row.second.first)
            wrapped << QStringLiteral("text:") + shorthand;
        QTest::addRow("%s/text", row.first) << wrapped << row.second.second;
    }
}

void TestPgsParser::streams()
{
    QFETCH(QStringList, results);
    QFETCH(QStringList, texts);
    QCOMPARE(results.size(), texts.size());

    PgsParser parser;
    for (int i = 0; i < results.size(); ++i) {
        QString shorthand = results.at(i);
        QString text;
        if (shorthand.startsWith("text:")) {
            shorthand = shorthand.mid(5);
            // The wrapper is joined as plain text, so a repeated key in a raw row reaches the
            // parser as written; on the object path QJsonDocument has already reduced it to one.
            const QString json = "{\"text\":" + result(shorthand) + "}";
            text = parser.appendResult(json);
        } else {
            text = parser.appendResult(QJsonDocument::fromJson(result(shorthand).toUtf8()).object());
        }
        QCOMPARE(text, texts.at(i));
    }
}

void TestPgsParser::textEntryRefusesWhatIsNotAResult()
{
    PgsParser parser;
    // With "a" accepted first, a refusal that returns the current text can be told from one that
    // returns nothing.
    parser.appendResult("{\"text\":" + result("1 apd more a") + "}");
    const QStringList refused = {"not json", "[1,2]", R"({"text":"2 apd more b"})", R"({"result":{"sn":2}})", ""};
    for (const QString &json : refused)
        QCOMPARE(parser.appendResult(json), QStringLiteral("a"));
}

void TestPgsParser::resetStartsANewUtterance()
{
    PgsParser parser;
    // A last result with words freezes the text; without reset() the next call would still return
    // "abc".
    parser.appendResult(QJsonDocument::fromJson(result("3 apd last abc").toUtf8()).object());
    parser.reset();
    QCOMPARE(parser.appendResult(QJsonDocument::fromJson(result("1 apd more d").toUtf8()).object()), QStringLiteral("d"));
    // The old third entry is gone: a range over it touches nothing.
    QCOMPARE(parser.appendResult(QJsonDocument::fromJson(result("2 rpl more 3:3 e").toUtf8()).object()),
             QStringLiteral("de"));
}

QTEST_GUILESS_MAIN(TestPgsParser)
#include "tst_pgsparser.moc"
