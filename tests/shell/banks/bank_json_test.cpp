/*
 * Pins down how the bank JSON reader treats text, from whole documents down to its single steps.
 * Most tests go through parses, which copies the text to bytes, runs parseJsonDocument and looks
 * at the resulting value tree. The last test drives JsonReader directly on ranges that end too
 * early, since whole documents cannot show where reading stops.
 */
#include "shell/banks/bank_json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

namespace halvo {
namespace {

std::vector<unsigned char> bytesOf(const std::string& text) {
    return std::vector<unsigned char>(text.begin(), text.end());
}

bool parses(const std::string& text, JsonValue& out) { return parseJsonDocument(bytesOf(text), out); }

bool parses(const std::string& text) {
    JsonValue v;
    return parses(text, v);
}

// nested(2, "1") gives [[1]].
std::string nested(int levels, const std::string& inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

// The nested rows fix the depth limit at 33 values inside one another, and a number counts as a
// level. 33 empty arrays pass and so do 32 arrays around a 1, while 33 arrays around a 1 make 34
// and fail.
TEST(BankJson, AcceptsAndRefusesDocuments) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"[]", true},
        {"{}", true},
        {" \t\r\n{} \n", true},
        {"[1,2]", true},
        {"[1,2,]", false},
        {"{\"a\":1,}", false},
        {"{\"a\" 1}", false},
        {"{a:1}", false},
        {"[1 2]", false},
        {"[", false},
        {"", false},
        {"   ", false},
        {"truex", false},
        {"true", true},
        {"[true,false,null]", true},
        {"[truefalse]", false},  // the literal ends; the array then sees "f"
        {"-", false},
        {"1 2", false},
        {"\"abc", false},
        {"\"a\\q\"", false},
        {"\"a\\", false},
        {"\"\\u12\"", false},
        {"\"\\u12g4\"", false},
        {"{} \f", false},  // form feed is not whitespace here
        {nested(33, ""), true},
        {nested(33, "1"), false},
        {nested(32, "1"), true},
        {nested(34, ""), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parses(c.text), c.ok) << c.text;
    }
}

// The reader takes more than the JSON grammar allows: hex, a leading plus, a bare point at either
// end. 1e400 is beyond the range of a double and becomes infinity instead of an error.
TEST(BankJson, NumbersFollowStrtodInTheCLocale) {
    struct Case {
        std::string text;
        double value;
    } cases[] = {
        {"0x10", 16.0}, {"+5", 5.0}, {".5", 0.5}, {"5.", 5.0}, {"-2.5e3", -2500.0}, {"1e400", INFINITY},
    };
    // A host's locale with a decimal comma must not change how bank numbers read.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the string it returned.
    std::string saved = previous != nullptr ? previous : "C";
    // On a machine without this locale the call returns null and changes nothing; the rows then
    // run under the locale already set.
    bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    for (const Case& c : cases) {
        JsonValue v;
        ASSERT_TRUE(parses(c.text, v)) << c.text;
        EXPECT_EQ(v.kind, JsonValue::kNumber);
        EXPECT_EQ(v.number, c.value) << c.text;
    }
    JsonValue inf, nan;
    ASSERT_TRUE(parses("inf", inf));
    EXPECT_TRUE(std::isinf(inf.number));
    ASSERT_TRUE(parses("[nan]", nan));
    // NaN is unequal to itself, so a plain comparison could not check it.
    EXPECT_TRUE(std::isnan(nan.items[0].number));
    JsonValue point;
    ASSERT_TRUE(parses("[1.25]", point));
    EXPECT_EQ(point.items[0].number, 1.25);
    std::setlocale(LC_NUMERIC, saved.c_str());
    (void)comma;
}

// A surrogate pair joins into one code point: d83d and de00 give U+1F600, four bytes in UTF-8. A
// surrogate without its partner is kept as three bytes of its own, and whatever follows it is read
// normally. Raw control bytes and 0xFF pass through unchanged. The last row has explicit lengths
// because the expected text contains a zero byte.
TEST(BankJson, StringEscapes) {
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\ud83d\"", "\xED\xA0\xBD"},
        {"\"\\ud83dx\"", "\xED\xA0\xBD" "x"},
        {"\"\\ud83d\\u0041\"", "\xED\xA0\xBD" "A"},
        {"\"\\ude00\"", "\xED\xB8\x80"},
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\u00E9\"", "\xC3\xA9"},
        {"\"\\u20ac\"", "\xE2\x82\xAC"},
        {"\"\\u0041\"", "A"},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"raw\x01\xFF\"", "raw\x01\xFF"},
        {std::string("\"a\\u0000b\"", 10), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        JsonValue v;
        ASSERT_TRUE(parses(c.text, v)) << c.text;
        ASSERT_EQ(v.kind, JsonValue::kString);
        EXPECT_EQ(v.string, c.bytes) << c.text;
    }
}

TEST(BankJson, ObjectMembersAreSortedAndLaterKeysWin) {
    JsonValue v;
    ASSERT_TRUE(parses("{\"b\":1,\"ab\":2,\"a\":3,\"a\":4,\"\\u00e9\":5,\"B\":6}", v));
    ASSERT_EQ(v.kind, JsonValue::kObject);
    std::vector<std::string> keys;
    for (const JsonMember& m : v.members) keys.push_back(m.key);
    // The order is by byte value: B (0x42) comes before a (0x61), and the two-byte key starting
    // with 0xC3 comes last. The repeated a leaves one member, holding 4.
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "b", "\xC3\xA9"}));
    ASSERT_NE(v.find("a"), nullptr);
    EXPECT_EQ(v.find("a")->number, 4.0);
    EXPECT_EQ(v.find("c"), nullptr);
}

TEST(BankJson, FindAndStrOnlyAnswerForTheirKinds) {
    JsonValue v;
    ASSERT_TRUE(parses("{\"s\":\"text\",\"n\":3,\"z\":null}", v));
    EXPECT_EQ(v.str("s", "fallback"), "text");
    EXPECT_EQ(v.str("n", "fallback"), "fallback");
    EXPECT_EQ(v.str("z", "fallback"), "fallback");
    EXPECT_EQ(v.str("missing", "fallback"), "fallback");
    JsonValue array;
    ASSERT_TRUE(parses("[\"s\"]", array));
    EXPECT_EQ(array.find("s"), nullptr);
    EXPECT_EQ(array.str("s", "x"), "x");
}

TEST(BankJson, ReaderPrimitivesStayInsideTheirRange) {
    // The range ends before "rue": literal must not read past it.
    const char text[] = "trueZ";
    // The range holds just "tru". A failed literal leaves pos where it was.
    JsonReader reader{text, text + 3};
    EXPECT_FALSE(reader.literal("true"));
    EXPECT_EQ(reader.pos, text);
    JsonReader whole{text, text + 4};
    EXPECT_TRUE(whole.literal("true"));
    EXPECT_EQ(whole.pos, text + 4);

    // A string whose closing quote lies beyond the range fails.
    const char quoted[] = "\"ab\"";
    JsonReader cut{quoted, quoted + 3};
    // The old content must be replaced, not appended to: the successful read below gives "ab"
    // alone.
    std::string out = "stale";
    EXPECT_FALSE(cut.string(out));
    JsonReader full{quoted, quoted + 4};
    EXPECT_TRUE(full.string(out));
    EXPECT_EQ(out, "ab");

    // A \u escape needs its four digits inside the range.
    const char escape[] = "\"\\u0041\"";
    // Six characters cover the quote, the backslash, the u and three digits, so the fourth digit
    // lies outside.
    JsonReader shortEscape{escape, escape + 6};
    EXPECT_FALSE(shortEscape.string(out));
}

}  // namespace
}  // namespace halvo
