/*
 * Pins down the JSON dialect of the shared text helpers, together with base64 and the checked
 * conversions from double. Write cases append to a std::string and compare exact text; read cases
 * move the cur of a Reader towards its end and check both the result and where it stopped. Most
 * readers run over a Bounded copy, which has to outlive them. The dialect departs from standard
 * JSON on purpose-built rows: control bytes are written raw, and nan, inf and hexadecimal numbers
 * are read.
 */
#include "shell/documents/halvo_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/alloc_counter.h"

namespace halvo {
namespace {

std::string number(double v) {
    std::string s;
    jsonAppendNumber(s, v);
    return s;
}

// Fixed and scientific forms of the shortest digits compete by length, and a tie goes to fixed.
// 20000 and 2e+04 are both 5 characters, so 20000 stays; 100000 has 6 against 5 for 1e+05, so the
// exponent wins. Large values are padded with zeros after the shortest digits, not with the exact
// integer. JSON has no NaN or infinity, so those become null.
TEST(JsonNumberText, ShortestDigitsInTheShorterNotation) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double value; const char* text; } cases[] = {
        {1, "1"}, {0.7, "0.7"}, {-0.0, "-0"}, {0, "0"}, {20000, "20000"}, {48000, "48000"},
        {44100, "44100"}, {100000, "1e+05"}, {65536, "65536"}, {0.5, "0.5"}, {1200000, "1200000"},
        {12000000, "1.2e+07"}, {0.001, "0.001"}, {0.0001, "1e-04"}, {1e21, "1e+21"},
        {1152921504606846976.0, "1152921504606847000"}, {-100000, "-1e+05"}, {-2.5, "-2.5"},
        {0.3333333333333333, "0.3333333333333333"}, {123.456, "123.456"}, {1e100, "1e+100"},
        {5e-324, "5e-324"}, {-1.7976931348623157e308, "-1.7976931348623157e+308"},
        {0.00012, "0.00012"}, {0.000012, "1.2e-05"}, {std::nan(""), "null"}, {inf, "null"},
        {-inf, "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(number(c.value), c.text) << c.text;
        // The bound is reached by -1.7976931348623157e+308: a sign, 17 digits, a point and 5
        // characters of exponent make 24.
        EXPECT_LE(number(c.value).size(), 24u);
    }
}

// Whatever is written must parse back to the identical double, including the smallest normal
// value. The literal 9007199254740993.0 is already rounded to a neighbour when compiled, so it is
// that double which makes the round trip.
TEST(JsonNumberText, AppendsWithoutClearingAndReadsBack) {
    std::string s = "x";
    jsonAppendNumber(s, 8.4);
    EXPECT_EQ(s, "x8.4");
    for (double v : {0.1, 1.0 / 3.0, 6.02214076e23, -1e-300, 2.2250738585072014e-308, 9007199254740993.0}) {
        const std::string t = number(v);
        // The reader points into t and copies nothing, so t has to stay alive and unchanged while
        // it is in use.
        Reader r = makeReader(t.data(), t.size());
        double back = 0;
        ASSERT_TRUE(parseNumber(r, &back)) << t;
        EXPECT_EQ(back, v) << t;
    }
}

TEST(JsonNumberText, WritesWithoutHeapCallsBesidesTheAppend) {
    std::string s;
    // Reserved before the counter starts, so this allocation is not counted. 64 bytes exceed the
    // 24 of the longest number, so the append has no need to grow the string.
    s.reserve(64);
    testsupport::AllocScope scope;
    jsonAppendNumber(s, -1.7976931348623157e308);
    EXPECT_EQ(scope.allocations(), 0u);
}

// Line feeds, tabs, other control bytes and UTF-8 pass through unchanged, and the slash is not
// escaped.
TEST(JsonQuoted, EscapesOnlyQuoteAndBackslash) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\t\x01", "\"line\nfeed\t\x01\""},
        {"caf\xC3\xA9/", "\"caf\xC3\xA9/\""},
        {"\\\\", "\"\\\\\\\\\""},
    };
    for (const auto& c : cases) {
        std::string s;
        jsonAppendQuoted(s, c.in);
        EXPECT_EQ(s, c.out);
    }
    std::string s;
    // A null pointer is written as an empty string, not as the literal null.
    jsonAppendQuoted(s, nullptr);
    EXPECT_EQ(s, "\"\"");
    jsonAppendBool(s, true);
    jsonAppendBool(s, false);
    EXPECT_EQ(s, "\"\"truefalse");
}

// Runs a reader over an exact-size heap copy so that any read past `end` is an
// ASan report, not a silent pass.
struct Bounded {
    // Empty text still gets one allocated byte, but size stays 0, so its reader starts at its end.
    // Copying by size and not up to a NUL keeps embedded zero bytes in the test data.
    explicit Bounded(const std::string& text) : bytes(new char[text.size() ? text.size() : 1]), size(text.size()) {
        std::memcpy(bytes.get(), text.data(), text.size());
    }
    // Each call gives a fresh reader at the first byte, so one copy can be parsed several times.
    Reader reader() const { return Reader{bytes.get(), bytes.get() + size}; }
    std::unique_ptr<char[]> bytes;
    std::size_t size;
};

TEST(JsonReadString, DecodesEscapesAndRejectsUnterminated) {
    struct Case { std::string in; bool ok; std::string out; std::size_t rest; } cases[] = {
        {"\"abc\"", true, "abc", 0},
        {"  \t\"x\" ,", true, "x", 2},
        {"\"\\b\\f\\n\\r\\t\"", true, "\x08\x0C\x0A\x0D\x09", 0},
        {"\"\\\"\\\\\\/\\x\"", true, "\"\\/x", 0},
        {"\"\\u00e9!\"", true, "?!", 0},
        {"\"\\u12\"", false, "", 0},           // the escape swallows the closing quote
        {"\"\\u12\"zz\"", true, "?z", 0},      // ... and a later quote closes it
        {"\"raw\x01\n\xC3\xA9\"", true, "raw\x01\n\xC3\xA9", 0},
        {"\"abc", false, "", 0},
        {"\"abc\\", false, "", 0},
        {"\"\\u", false, "", 0},
        {"abc\"", false, "", 0},
        {"", false, "", 0},
        {"\v\"a\"", false, "", 0},  // vertical tab is not white space
        {std::string("\"a\0b\"", 5), true, std::string("a\0b", 3), 0},
    };
    for (const auto& c : cases) {
        Bounded b(c.in);
        Reader r = b.reader();
        std::string out;
        EXPECT_EQ(parseString(r, &out), c.ok) << c.in;
        // Nothing is promised about the output or the position after a failure, so both are
        // compared only on success.
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.in;
            EXPECT_EQ(static_cast<std::size_t>(r.end - r.cur), c.rest) << c.in;
        }
        // A null output means skip the string, and it must accept and refuse exactly the same
        // inputs.
        Reader skip = b.reader();
        EXPECT_EQ(parseString(skip, nullptr), c.ok) << c.in;
    }
}

TEST(JsonReadNumber, ReadsWhatStrtodReadsAndStopsAtEnd) {
    const double inf = std::numeric_limits<double>::infinity();
    // consumed counts leading white space too: " -12.5e1," is one space plus 7 characters, so 8,
    // and the comma stays. A dangling exponent is given back, so "1e" reads as 1 and uses one
    // byte. Overflow yields infinity and still succeeds.
    struct Case { std::string in; bool ok; double value; std::size_t consumed; } cases[] = {
        {"0", true, 0, 1},
        {" -12.5e1,", true, -125, 8},
        {"nan", true, std::nan(""), 3},
        {"-inf", true, -inf, 4},
        {"Infinity]", true, inf, 8},
        {"0x10", true, 16, 4},
        {"0x1p4", true, 16, 5},
        {"1e999", true, inf, 5},
        {"1e", true, 1, 1},
        {"1.5x", true, 1.5, 3},
        {"\v\f 7", true, 7, 4},   // strtod's own white space
        {"+3", true, 3, 2},
        {".5", true, 0.5, 2},
        {"true", false, 0, 0},
        {"null", false, 0, 0},
        {"\"1\"", false, 0, 0},
        {"-", false, 0, 0},
        {"  ", false, 0, 2},      // failure leaves cur after the white space
        {"", false, 0, 0},
        {std::string("5\0" "7", 3), true, 5, 1},
    };
    for (const auto& c : cases) {
        Bounded b(c.in);
        Reader r = b.reader();
        // A value that no row expects, so a failed parse that wrote to its output is noticed.
        double v = -99;
        EXPECT_EQ(parseNumber(r, &v), c.ok) << c.in;
        EXPECT_EQ(static_cast<std::size_t>(r.cur - b.bytes.get()), c.consumed) << c.in;
        if (c.ok) {
            // NaN is unequal to itself, so it needs its own check.
            if (std::isnan(c.value)) {
                EXPECT_TRUE(std::isnan(v)) << c.in;
            } else {
                EXPECT_EQ(v, c.value) << c.in;
            }
        } else {
            EXPECT_EQ(v, -99) << c.in;  // untouched on failure
        }
    }
}

TEST(JsonReadNumber, LongNumbersAreReadWhole) {
    // Longer than any stack buffer the reader keeps: must still be read exactly.
    std::string digits = "0." + std::string(300, '0') + "1";
    Bounded b(digits);
    Reader r = b.reader();
    double v = 0;
    ASSERT_TRUE(parseNumber(r, &v));
    EXPECT_EQ(v, 1e-301);
    EXPECT_EQ(r.cur, r.end);
}

// There is no check for a word boundary: "truex" matches and leaves cur on the x, which the caller
// must deal with. With only three bytes left the match fails before the end is passed, and cur
// does not move.
TEST(JsonLiteral, ComparesOnlyTheLiteralBytesWithinRange) {
    Bounded truex("truex");
    Reader r = truex.reader();
    EXPECT_TRUE(matchLiteral(r, "true"));
    EXPECT_EQ(*r.cur, 'x');
    Bounded tru("tru");
    Reader r2 = tru.reader();
    EXPECT_FALSE(matchLiteral(r2, "true"));
    EXPECT_EQ(r2.cur, tru.bytes.get());
}

// True only when one value covers the whole text apart from white space. Without the end check a
// valid value followed by rubbish would pass. The depth argument is the level given to the
// outermost value.
bool skips(const std::string& text, int depth = 0) {
    Bounded b(text);
    Reader r = b.reader();
    return skipValue(r, depth) && atEndAfterWhitespace(r);
}

// Trailing, leading and missing commas are all refused, and object keys must be quoted strings.
// Literals have to be complete, but the number words nan and -inf count as values here as well.
TEST(JsonSkipValue, AcceptsEveryKindAndRejectsMalformed) {
    struct Case { const char* in; bool ok; } cases[] = {
        {"\"s\"", true}, {"12", true}, {"-inf", true}, {"nan", true}, {"true", true},
        {"false", true}, {"null", true}, {"[]", true}, {"[ ]", true}, {"{}", true}, {"{ }", true},
        {"[1, \"a\" , [true], {\"k\": null}]", true}, {"{\"a\":{\"b\":[1,2]},\"c\":3}", true},
        {"[1,]", false}, {"{\"a\":1,}", false}, {"[,1]", false}, {"{\"a\"}", false},
        {"{a:1}", false}, {"{\"a\":}", false}, {"[1 2]", false}, {"[", false}, {"{", false},
        {"nul", false}, {"tru", false}, {"x", false}, {"", false}, {"]", false},
        {"{\"a\":1 \"b\":2}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(skips(c.in), c.ok) << c.in;
}

// A value may sit at depth 32 but no deeper. Starting at 1, the 32nd bracket is at depth 32 and
// the 33rd is refused; starting at 0, 33 brackets still fit.
TEST(JsonSkipValue, DepthLimit) {
    auto nested = [](int n) { return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']'); };
    EXPECT_TRUE(skips(nested(32), 1));   // innermost array at depth 32
    EXPECT_FALSE(skips(nested(33), 1));
    EXPECT_TRUE(skips(nested(33), 0));
    // The limit holds for scalars too, not just for containers.
    EXPECT_FALSE(skips("1", 33));
    std::string objects;
    // Objects count towards the same limit as arrays, and 40 levels exceed it.
    for (int i = 0; i < 40; ++i) objects += "{\"a\":";
    objects += "1";
    for (int i = 0; i < 40; ++i) objects += "}";
    EXPECT_FALSE(skips(objects, 1));
}

// A true return means a separator was consumed, and only then does more tell a comma from the
// closing character. The x is neither, so the third call fails.
TEST(JsonMembers, SeparatorsAndTrailingText) {
    Bounded b(" , } x");
    Reader r = b.reader();
    bool more = false;
    ASSERT_TRUE(nextMember(r, '}', more));
    EXPECT_TRUE(more);
    ASSERT_TRUE(nextMember(r, '}', more));
    EXPECT_FALSE(more);
    EXPECT_FALSE(nextMember(r, '}', more));
    EXPECT_FALSE(atEndAfterWhitespace(r));
    Bounded ws(" \t\r\n");
    Reader r2 = ws.reader();
    EXPECT_TRUE(atEndAfterWhitespace(r2));
    // A vertical tab does not count as white space here, although parseNumber skips it by way of
    // strtod.
    Bounded vt("\v");
    Reader r3 = vt.reader();
    EXPECT_FALSE(atEndAfterWhitespace(r3));
}

std::string encode(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    base64Append(s, bytes.data(), bytes.size());
    return s;
}

// One byte 0x41 is 01000001, split into 010000 and 010000, so index 16 twice: QQ, plus two padding
// signs to fill the group of four. Two bytes need one sign and three need none.
TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(encode({}), "");
    EXPECT_EQ(encode({0x41}), "QQ==");
    EXPECT_EQ(encode({0x41, 0x42}), "QUI=");
    EXPECT_EQ(encode({0x41, 0x42, 0x43}), "QUJD");
    EXPECT_EQ(encode({0xFF, 0xFE, 0xFD, 0x00}), "//79AA==");
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const std::string text = encode(all);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    std::vector<std::uint8_t> back;
    // The cap equals the decoded size exactly. The 344 characters hold 86 groups, or 258 bytes
    // before the two padding signs are taken off, so the check has to allow for padding.
    ASSERT_TRUE(base64Decode(text, back, 256));
    EXPECT_EQ(back, all);
}

TEST(Base64, Digits) {
    EXPECT_EQ(base64Digit('A'), 0);
    EXPECT_EQ(base64Digit('Z'), 25);
    EXPECT_EQ(base64Digit('a'), 26);
    EXPECT_EQ(base64Digit('z'), 51);
    EXPECT_EQ(base64Digit('0'), 52);
    EXPECT_EQ(base64Digit('9'), 61);
    EXPECT_EQ(base64Digit('+'), 62);
    EXPECT_EQ(base64Digit('/'), 63);
    // '\x80' is negative where char is signed, so it must not be used as a table index without
    // conversion. The URL variants - and _ are refused, and so is the padding sign, which the
    // decoder has to handle itself.
    for (char c : {'=', '-', '_', ' ', '\0', '\x80'}) EXPECT_EQ(base64Digit(c), -1);
}

TEST(Base64, DecodeCases) {
    // In QU=D the sign counts as zero bits and takes one byte off the end: 16, 20, 0, 3 give 0x41
    // 0x40 0x03, and the last byte is dropped.
    struct Case { const char* in; std::size_t cap; bool ok; std::vector<std::uint8_t> out; } cases[] = {
        {"", 0, true, {}},
        {"QQ==", 1, true, {0x41}},
        {"QUI=", 2, true, {0x41, 0x42}},
        {"QUJD", 3, true, {0x41, 0x42, 0x43}},
        {"QUJDQQ==", 4, true, {0x41, 0x42, 0x43, 0x41}},
        {"QQ", 10, false, {9}},
        {"Q===", 10, false, {}},
        {"=QQQ", 10, false, {}},
        {"QQ==QUJD", 10, false, {}},
        {"QU=D", 10, true, {0x41, 0x40}},  // "=" may sit before a last alphabet character
        {"QUJ ", 10, false, {}},
        {"QU-_", 10, false, {}},
        {"QUJD", 2, false, {9}},  // over the cap: refused before decoding
        {"QQ==", 0, false, {9}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out = {9};
        EXPECT_EQ(base64Decode(c.in, out, c.cap), c.ok) << c.in;
        // Rows that expect {9} are refused before decoding, for a bad length or too small a cap,
        // and must leave the output untouched. For the other failures its content is left open.
        if (c.ok || c.out == std::vector<std::uint8_t>{9}) {
            EXPECT_EQ(out, c.out) << c.in;
        }
    }
}

// A plain cast of NaN or an out-of-range double to int is undefined in C++, so the helper turns
// NaN into 0 and clamps the rest to the int range.
TEST(CheckedConversions, DefinedForEveryDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(truncToI32(2.9), 2);
    EXPECT_EQ(truncToI32(-0.5), 0);
    EXPECT_EQ(truncToI32(-2.9), -2);
    EXPECT_EQ(truncToI32(std::nan("")), 0);
    EXPECT_EQ(truncToI32(inf), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the minimum cannot be
    // spelled as one negated literal.
    EXPECT_EQ(truncToI32(-inf), -2147483647 - 1);
    EXPECT_EQ(truncToI32(3e9), 2147483647);
    EXPECT_EQ(truncToI32(-3e9), -2147483647 - 1);
    EXPECT_EQ(roundHalfUpToRange(74.5, 0, 127), 75);
    EXPECT_EQ(roundHalfUpToRange(-3, 0, 127), 0);
    EXPECT_EQ(roundHalfUpToRange(300, 0, 127), 127);
    EXPECT_EQ(roundHalfUpToRange(0, 1, 16), 1);
    // Infinity goes to the lower bound here, unlike the finite 300 above, which goes to the upper
    // one.
    EXPECT_EQ(roundHalfUpToRange(inf, 1, 16), 1);
    EXPECT_EQ(roundHalfUpToRange(std::nan(""), 0, 127), 0);
    // Room for three characters and the NUL. A text that is too long empties the field instead of
    // being cut, so half a value is never left behind.
    char field[4];
    EXPECT_TRUE(copyToField(field, sizeof field, "abc"));
    EXPECT_STREQ(field, "abc");
    EXPECT_FALSE(copyToField(field, sizeof field, "abcd"));
    EXPECT_STREQ(field, "");
}

}  // namespace
}  // namespace halvo
