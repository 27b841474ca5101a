// JSON members, parameter texts and JSON text.
#include <gtest/gtest.h>

#include <json/value.h>

#include "JsonParamsHolder.h"
#include "JsonUtil.h"

namespace {

// Fixes how JsonUtil writes, reads, takes, parses and prints JsonCpp values, and that a params
// holder gives access to the value it was given. The tests build most inputs with this function
// and compare results as values or as compact text. JsonCpp keeps object members in key order, so
// the expected texts are sorted whatever the order of insertion. A failed parse is recorded as a
// test failure here, but the calling test continues with the value as parse left it.
Json::Value parsed(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(JsonUtil::parse(text, v)) << text;
    return v;
}

} // namespace

TEST(NaxoJsonUtil, WritersRespectOverwrite)
{
    Json::Value obj = parsed(R"({"n":null,"s":"x"})");
    JsonUtil::putString(obj, "n", "v", false);
    EXPECT_TRUE(obj["n"].isNull()) << "a member holding null is present";
    JsonUtil::putString(obj, "n", "v", true);
    EXPECT_EQ(obj["n"], "v");
    JsonUtil::putInt(obj, "i", 3, false);
    // 1 << 40 is 1099511627776, too large for 32 bits, so a narrowing on the way would show in the
    // text below.
    JsonUtil::putLong(obj, "l", 1LL << 40, false);
    JsonUtil::putFloat(obj, "f", 0.5f, false);
    JsonUtil::putValue(obj, "o", parsed(R"({"a":1})"), false);
    EXPECT_EQ(JsonUtil::toString(obj), R"({"f":0.5,"i":3,"l":1099511627776,"n":"v","o":{"a":1},"s":"x"})");

    Json::Value null;
    // A null value becomes an object at the first put; an array is refused instead.
    JsonUtil::putInt(null, "a", 1, false);
    EXPECT_TRUE(null.isObject());
    Json::Value array(Json::arrayValue);
    JsonUtil::putInt(array, "a", 1, true);  // cannot take members: unchanged, no throw
    EXPECT_TRUE(array.isArray());
    EXPECT_EQ(array.size(), 0u);
}

TEST(NaxoJsonUtil, ReadersTable)
{
    const Json::Value obj =
        parsed(R"({"o":{"a":1},"i":16000,"t":true,"k":"16k","x":"abc","r":3.7,"e":"","arr":[1],"n":null})");
    // Objects, numbers and booleans are turned into text and null gives "". The default is for a
    // member that is absent or an array.
    EXPECT_EQ(JsonUtil::getString(obj, "o", "d"), R"({"a":1})");
    EXPECT_EQ(JsonUtil::getString(obj, "i", "d"), "16000");
    EXPECT_EQ(JsonUtil::getString(obj, "t", "d"), "true");
    EXPECT_EQ(JsonUtil::getString(obj, "n", "d"), "");
    EXPECT_EQ(JsonUtil::getString(obj, "missing", ""), "");
    EXPECT_EQ(JsonUtil::getString(obj, "arr", "d"), "d") << "an array gives the default";
    // A string is read up to its first non-digit: "16k" gives 16 and "abc" gives 0, not the
    // default. The number 3.7 is cut to 3.
    EXPECT_EQ(JsonUtil::getInt(obj, "k", -1), 16);
    EXPECT_EQ(JsonUtil::getInt(obj, "x", -1), 0);
    EXPECT_EQ(JsonUtil::getInt(obj, "r", -1), 3);
    EXPECT_EQ(JsonUtil::getInt(obj, "missing", -1), -1);
    EXPECT_EQ(JsonUtil::getInt(obj, "arr", -1), -1);
    EXPECT_EQ(JsonUtil::getLong(parsed(R"({"l":"12345678901"})"), "l", 0), 12345678901LL);
    EXPECT_FLOAT_EQ(JsonUtil::getFloat(obj, "r", 0), 3.7f);
    // Unlike getInt, which makes 0 of the same "abc".
    EXPECT_FLOAT_EQ(JsonUtil::getFloat(obj, "x", 9), 9) << "a non-numeric string gives the default";
    EXPECT_FLOAT_EQ(JsonUtil::getFloat(obj, "o", 9), 9);
    EXPECT_EQ(JsonUtil::getValue(obj, "o", Json::Value()), parsed(R"({"a":1})"));
    EXPECT_EQ(JsonUtil::getValue(obj, "missing", Json::Value(5)), Json::Value(5));

    // A value that is no object acts like an object without members, so callers need not check the
    // type first.
    const Json::Value notObject("text");
    EXPECT_EQ(JsonUtil::getString(notObject, "a", "d"), "d");
    EXPECT_FALSE(JsonUtil::hasKey(notObject, "a"));
    EXPECT_FALSE(JsonUtil::isMember(Json::Value(), "a"));
    EXPECT_TRUE(JsonUtil::isMember(obj, "n"));
}

TEST(NaxoJsonUtil, TakersRemoveAndRename)
{
    Json::Value obj = parsed(R"({"s":"x","l":"42z","o":{"a":1},"e":"","eo":{},"en":null,"arr":[]})");
    EXPECT_EQ(JsonUtil::takeString(obj, "s", "d"), "x");
    // The first take removed the member, so the second finds nothing and returns the default.
    EXPECT_EQ(JsonUtil::takeString(obj, "s", "d"), "d");
    EXPECT_EQ(JsonUtil::takeLong(obj, "l", -1), 42);
    EXPECT_FALSE(obj.isMember("l"));
    EXPECT_EQ(JsonUtil::takeString(obj, "o", "d"), "d") << "an object has no text";
    // The member is removed even when its type gave the default.
    EXPECT_FALSE(obj.isMember("o"));
    EXPECT_EQ(JsonUtil::takeValue(obj, "missing", Json::Value(1)), Json::Value(1));

    // The result tells whether a non-empty value was removed, not whether the member is gone.
    // Null, {} and [] give false too, yet the object is empty afterwards.
    EXPECT_TRUE(JsonUtil::remove(obj, "e")) << "the empty string is not empty";
    EXPECT_FALSE(JsonUtil::remove(obj, "eo"));
    EXPECT_FALSE(JsonUtil::remove(obj, "en"));
    EXPECT_FALSE(JsonUtil::remove(obj, "arr"));
    EXPECT_FALSE(JsonUtil::remove(obj, "missing"));
    EXPECT_EQ(JsonUtil::toString(obj), "{}");

    Json::Value params = parsed(R"({"data_type":"audio","dtype":"text","x":1})");
    // The renamed value replaces a member already at the new name, so "audio" wins over "text". A
    // name that is absent adds nothing.
    const KeyRename renames[] = {{"data_type", "dtype"}, {"absent", "y"}};
    JsonUtil::renameKeys(params, renames, 2);
    EXPECT_EQ(JsonUtil::toString(params), R"({"dtype":"audio","x":1})");

    Json::Value dst = parsed(R"({"a":{"k":1},"b":2})");
    // The source comes first. Its "a" replaces the whole member, so "k" is lost.
    JsonUtil::merge(parsed(R"({"a":{"j":2},"c":3})"), dst);
    EXPECT_EQ(JsonUtil::toString(dst), R"({"a":{"j":2},"b":2,"c":3})") << "no deep merge";

    // Members that are not strings are left out instead of being converted, so "b" is absent.
    const auto strings = JsonUtil::toStringMap(parsed(R"({"a":"1","b":2,"c":"x"})"));
    EXPECT_EQ(strings, (std::map<std::string, std::string>{{"a", "1"}, {"c", "x"}}));
}

TEST(NaxoJsonUtil, ParseKeyValuesWithTheSchedulersPattern)
{
    struct Case {
        const char* text;
        const char* separator;
        bool isPattern;
        const char* json;
    };
    // With the pattern, a comma splits only where a new key and "=" follow, so "tag=a,b" keeps its
    // comma. Spaces before "=" are dropped, those after it stay in the value. A pair divides at
    // its first "=", so "b==c" gives "=c"; an empty key or value drops the pair, a repeated key
    // takes the last value, and no pairs at all give null, not {}.
    const std::vector<Case> cases = {
        {"data_type=audio,tag=a,b", JsonUtil::PARAMS_PATTERN, true, R"({"data_type":"audio","tag":"a,b"})"},
        {"sample_rate = 16000", JsonUtil::PARAMS_PATTERN, true, R"({"sample_rate":" 16000"})"},
        {"a=1, b.c:d=2,a=3", JsonUtil::PARAMS_PATTERN, true, R"({"a":"3","b.c:d":"2"})"},
        {"a=1,,b=2", ",", false, R"({"a":"1","b":"2"})"},
        {"no pairs here", ",", false, "null"},
        {"", JsonUtil::PARAMS_PATTERN, true, "null"},
        {"=x,a=,b==c", ",", false, R"({"b":"=c"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JsonUtil::toString(JsonUtil::parseKeyValues(c.text, c.separator, c.isPattern)), c.json);
    }
}

TEST(NaxoJsonUtil, TextFunctions)
{
    EXPECT_EQ(JsonUtil::toString(Json::Value(Json::objectValue)), "{}");
    EXPECT_EQ(JsonUtil::toString(Json::Value()), "null");

    const Json::Value nested = parsed(R"({"a":{"b":{"c":1},"x":[{"y":1}]},"d":2})");
    // The number is how many levels of object members become JSON text inside a string. At 2 the
    // inner "b" is converted before "a", so its quotes are escaped twice. The array "x" stays an
    // array within the text of "a".
    EXPECT_EQ(JsonUtil::toStringNested(nested, 0), JsonUtil::toString(nested));
    EXPECT_EQ(JsonUtil::toStringNested(nested, 1), R"({"a":"{\"b\":{\"c\":1},\"x\":[{\"y\":1}]}","d":2})");
    EXPECT_EQ(JsonUtil::toStringNested(nested, 2), R"({"a":"{\"b\":\"{\\\"c\\\":1}\",\"x\":[{\"y\":1}]}","d":2})");
    EXPECT_EQ(JsonUtil::toStringNested(Json::Value(3), 1), "3");

    EXPECT_EQ(JsonUtil::toString(JsonUtil::makeWakeupInfo(2)),
              R"({"CMScore":-1,"angle":-1,"beam":2,"channel":-1,"power":-1})");

    Json::Value out;
    EXPECT_FALSE(JsonUtil::parse("", out));
    EXPECT_TRUE(out.isNull());
    // A known value, so that a failed parse that cleared or half filled the output would be
    // noticed.
    out = 5;
    EXPECT_FALSE(JsonUtil::parse(R"({"a":)", out));
    EXPECT_EQ(out, Json::Value(5)) << "malformed text leaves out alone";
    EXPECT_FALSE(JsonUtil::parse(std::string(100000, '['), out)) << "deep nesting is refused, not followed";
    // The comment runs to the line feed, so the closing brace has to stand on the next line.
    EXPECT_TRUE(JsonUtil::parse("{\"a\":1 // note\n}", out));
    EXPECT_EQ(JsonUtil::toString(out), R"({"a":1})");
}

TEST(NaxoJsonParamsHolder, OwnsItsValue)
{
    // The holder takes over the allocated value, so the test does not delete it.
    android::sp<naxo::JsonParamsHolder> holder = new naxo::JsonParamsHolder(new Json::Value(Json::objectValue));
    (*holder->get())["des"] = "x";
    EXPECT_EQ(JsonUtil::getString(*holder->get(), "des", ""), "x");
    android::sp<naxo::JsonParamsHolder> empty = new naxo::JsonParamsHolder(nullptr);
    EXPECT_EQ(empty->get(), nullptr);
}
