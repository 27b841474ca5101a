/*
 * Feeds JSON text to SemanticParser and checks the intents and slots it stores, then checks the
 * two slot lookups on a parsed intent. parseSemanticJson() reports success and keeps its result in
 * the parser, where getSemantic() reads it. The tests hold references into that result, so they
 * keep the parser alive and do not parse again while using them. Parsing is strict about
 * structure, while slot members other than the name are optional and kept as they come.
 */
#include <QtTest>

#include "semanticparser.h"

class TestSemantic : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void keepsEverySlotMember();
    void slotLookups_data();
    void slotLookups();
    void reparseReplacesResult();
};

// "intents" is the number stored even when parsing fails. "firstSlots" is the slot count of the
// first intent, with -1 meaning that there is no first intent to look at.
void TestSemantic::parse_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("intents");
    QTest::addColumn<int>("firstSlots");

    // An empty array is a valid result with no intents, whereas a missing "semantic" member
    // further down is a failure.
    QTest::newRow("empty semantic") << R"({"semantic":[]})" << true << 0 << -1;
    // The slot "x" has no value and is still accepted: a text name is the one member a slot must
    // have.
    QTest::newRow("two intents") << R"({"semantic":[{"intent":"A","slots":[{"name":"x"},{"name":"y","value":1}]},{"intent":"B","slots":[]}]})" << true << 2 << 2;
    QTest::newRow("empty text") << "" << false << 0 << -1;
    QTest::newRow("broken json") << R"({"semantic":[)" << false << 0 << -1;
    QTest::newRow("no semantic") << R"({"intent":[]})" << false << 0 << -1;
    QTest::newRow("semantic not array") << R"({"semantic":{}})" << false << 0 << -1;
    // An intent without slots must still carry an empty array. In this row and the five after it
    // the faulty intent is left out whole, so the count stays 0.
    QTest::newRow("slots missing") << R"({"semantic":[{"intent":"A"}]})" << false << 0 << -1;
    QTest::newRow("slots object") << R"({"semantic":[{"intent":"A","slots":{}}]})" << false << 0 << -1;
    QTest::newRow("intent number") << R"({"semantic":[{"intent":3,"slots":[]}]})" << false << 0 << -1;
    QTest::newRow("slot without name") << R"({"semantic":[{"intent":"A","slots":[{"value":"v"}]}]})" << false << 0 << -1;
    QTest::newRow("numeric slot name") << R"({"semantic":[{"intent":"A","slots":[{"name":2}]}]})" << false << 0 << -1;
    QTest::newRow("slot not object") << R"({"semantic":[{"intent":"A","slots":["x"]}]})" << false << 0 << -1;
    // Intents parsed before a failure stay.
    QTest::newRow("second intent bad") << R"({"semantic":[{"intent":"A","slots":[]},{"intent":"B"}]})" << false << 1 << 0;
}

void TestSemantic::parse()
{
    QFETCH(QString, json);
    QFETCH(bool, ok);
    QFETCH(int, intents);
    QFETCH(int, firstSlots);
    SemanticParser parser;
    QCOMPARE(parser.parseSemanticJson(json), ok);
    QCOMPARE(parser.getSemantic().intents.size(), intents);
    // first() must not be called on an empty list, so rows with -1 skip this check.
    if (firstSlots >= 0)
        QCOMPARE(parser.getSemantic().intents.first().slotList.size(), firstSlots);
}

// Members the parser has no special use for survive in the slot's map: a nested object becomes a
// variant map, an array a variant list, and a JSON number a double.
void TestSemantic::keepsEverySlotMember()
{
    SemanticParser parser;
    QVERIFY(parser.parseSemanticJson(
        R"({"semantic":[{"intent":"EXEC_OPEN","slots":[{"name":"app","value":"终端","extra":{"k":1},"list":[1,2]}]}]})"));
    const CloudIntent &intent = parser.getSemantic().intents.first();
    QCOMPARE(intent.name, QStringLiteral("EXEC_OPEN"));
    const QVariantMap &m = intent.slotList.first().members;
    QCOMPARE(m.value("value").toString(), QStringLiteral("终端"));
    QCOMPARE(m.value("extra").toMap().value("k").toDouble(), 1.0);
    QCOMPARE(m.value("list").toList().size(), 2);
}

// "found" and "value" belong to getSlotValueByName(), which takes "normValue" when the slot has
// one and "value" otherwise. The other two columns belong to getValueOnlyByName(), which looks at
// "value" alone. "untouched" means the output argument was not written.
void TestSemantic::slotLookups_data()
{
    QTest::addColumn<QString>("slotJson");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("foundValueOnly");
    QTest::addColumn<QString>("valueOnly");

    QTest::newRow("normValue preferred") << R"([{"name":"s","value":"v","normValue":"n"}])" << true << "n" << true << "v";
    // Presence decides, not content: an empty "normValue" hides the "value" beside it.
    QTest::newRow("empty normValue still preferred") << R"([{"name":"s","value":"v","normValue":""}])" << true << "" << true << "v";
    QTest::newRow("value when no normValue") << R"([{"name":"s","value":"v"}])" << true << "v" << true << "v";
    QTest::newRow("first slot of the name wins") << R"([{"name":"s","value":"one"},{"name":"s","value":"two"}])" << true << "one" << true << "one";
    // The first slot with the name settles the lookup. It has no value, so the search fails and
    // "later" is not tried.
    QTest::newRow("name only stops the search") << R"([{"name":"s"},{"name":"s","value":"later"}])" << false << "untouched" << false << "untouched";
    QTest::newRow("normValue only") << R"([{"name":"s","normValue":"n"}])" << true << "n" << false << "untouched";
    // Numbers are held as doubles but come out in their shortest form, so 3 reads "3" and not
    // "3.0".
    QTest::newRow("number as shortest text") << R"([{"name":"s","value":3}])" << true << "3" << true << "3";
    QTest::newRow("fraction") << R"([{"name":"s","value":2.5}])" << true << "2.5" << true << "2.5";
    QTest::newRow("boolean") << R"([{"name":"s","value":true}])" << true << "true" << true << "true";
    // An object has no text form, so the lookup succeeds with an empty string. Callers cannot tell
    // this from a value that is really empty.
    QTest::newRow("nested object as empty text") << R"([{"name":"s","value":{"a":1}}])" << true << "" << true << "";
    QTest::newRow("case-sensitive name") << R"([{"name":"S","value":"v"}])" << false << "untouched" << false << "untouched";
    QTest::newRow("no slots") << "[]" << false << "untouched" << false << "untouched";
}

void TestSemantic::slotLookups()
{
    QFETCH(QString, slotJson);
    QFETCH(bool, found);
    QFETCH(QString, value);
    QFETCH(bool, foundValueOnly);
    QFETCH(QString, valueOnly);
    SemanticParser parser;
    // The row supplies the whole slot array, which takes the place of %1.
    QVERIFY(parser.parseSemanticJson(QStringLiteral(R"({"semantic":[{"intent":"I","slots":%1}]})").arg(slotJson)));
    const CloudIntent &intent = parser.getSemantic().intents.first();
    QString out = QStringLiteral("untouched");
    QCOMPARE(intent.getSlotValueByName(QStringLiteral("s"), out), found);
    QCOMPARE(out, value);
    // The first lookup may have written to the variable, so it is reset before the second one.
    out = QStringLiteral("untouched");
    QCOMPARE(intent.getValueOnlyByName(QStringLiteral("s"), out), foundValueOnly);
    QCOMPARE(out, valueOnly);
}

// Unlike ConfigManager, which merges its loads, the parser starts afresh each time: after the
// second text there is one intent, "B", not two. A text that fails at once also discards the
// former result, so "B" is gone after "nonsense".
void TestSemantic::reparseReplacesResult()
{
    SemanticParser parser;
    QVERIFY(parser.parseSemanticJson(R"({"semantic":[{"intent":"A","slots":[]}]})"));
    QVERIFY(parser.parseSemanticJson(R"({"semantic":[{"intent":"B","slots":[]}]})"));
    QCOMPARE(parser.getSemantic().intents.size(), 1);
    QCOMPARE(parser.getSemantic().intents.first().name, QStringLiteral("B"));
    QVERIFY(!parser.parseSemanticJson(QStringLiteral("nonsense")));
    QVERIFY(parser.getSemantic().intents.isEmpty());
}

QTEST_MAIN(TestSemantic)
#include "tst_semantic.moc"
