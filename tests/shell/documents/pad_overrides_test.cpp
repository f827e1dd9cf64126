/*
 * Checks how per-pad sampler settings are turned into JSON and read back. Each pad carries a name,
 * an array of field values and a mask, where bit i says that values[i] is set. The writer emits
 * the set bits only, and the reader sets a bit only for a value that passes its field's rules,
 * dropping pads that end up with none. A malformed document must leave the caller's set untouched,
 * whereas a bad value inside a well-formed one costs just that field. The helpers at the top wrap
 * the writer and reader for the tests that follow.
 */
#include "shell/documents/halvo_pad_overrides.h"

#include <gtest/gtest.h>

#include <string>

namespace halvo {
namespace {

std::string written(const SamplerPadOverrides& set) {
    std::string s;
    writeSamplerPadOverridesJson(s, set);
    return s;
}

// The size is passed along with the pointer, so a text holding a NUL byte reaches the parser
// whole.
bool parse(const std::string& text, SamplerPadOverrides& set) {
    return parseSamplerPadOverridesJson(text.data(), text.size(), set);
}

// Sets nothing but the name. With no mask bit set, the writer would leave such a pad out, so tests
// that want it written fill in the mask themselves.
SamplerPadOverride pad(const char* name) {
    SamplerPadOverride p;
    p.name = name;
    return p;
}

TEST(PadOverridesWrite, ExactTexts) {
    EXPECT_EQ(written({}), "{}");

    SamplerPadOverride kick = pad("kick");
    // Index 0 is "transpose" and index 11 is "muted". The mask needs the same two bits, or the
    // writer would not emit these values.
    kick.values[0] = -2;
    kick.values[11] = 1;
    kick.mask = (1u << 0) | (1u << 11);
    EXPECT_EQ(written({kick}), "{\"kick\":{\"transpose\":-2,\"muted\":1}}");

    // Set bits are written even when their values are the defaults; entries without
    // a name or a mask are left out with no stray comma.
    SamplerPadOverride all = pad("a\"b");
    // Sets one bit for each field. There are 15, as the expected text lists, so the mask is
    // 0x7FFF.
    all.mask = (1u << kPadOverrideFieldCount) - 1;
    SamplerPadOverride unnamed = pad("");
    unnamed.mask = 1;
    SamplerPadOverride bare = pad("bare");
    // The unnamed pad comes first and the bare one sits in the middle. A comma therefore has to
    // depend on whether a pad was already written, not on the position in the set.
    EXPECT_EQ(written({unnamed, all, bare, kick}),
              "{\"a\\\"b\":{\"transpose\":0,\"fineTune\":0,\"gain\":1,\"pan\":0,\"start\":0,\"end\":1,"
              "\"attack\":0,\"release\":0.025,\"filterHz\":20000,\"resonance\":0.7,\"reverse\":0,\"muted\":0,"
              "\"chokeGroup\":0,\"roundRobinGroup\":0,\"velocitySensitivity\":1},"
              "\"kick\":{\"transpose\":-2,\"muted\":1}}");
}

// One pad "p" whose object holds `members`; what is kept.
struct ValueCase {
    const char* members;
    std::uint32_t mask;  // 0: the pad is dropped
    // The index into values, which is also the bit number in the mask.
    int field;           // a field to check, -1 for none
    double value;
};

TEST(PadOverridesRead, ValueRules) {
    // A refused value clears nothing but its own field. In the row with transpose 1.5 and
    // chokeGroup 3, the first is refused for not being whole and the second is kept, so the mask
    // is 1 << 12. The number syntax is wider than JSON: nan and inf parse but no field takes them,
    // and the hexadecimal 0x1p-1 is accepted as 0.5.
    const ValueCase cases[] = {
        {"\"gain\":5", 0, -1, 0},                      // out of range: no pad at all
        {"\"gain\":4", 1u << 2, 2, 4},                 // ranges are inclusive
        {"\"gain\":-0.0001", 0, -1, 0},
        {"\"transpose\":1.5,\"chokeGroup\":3", 1u << 12, 12, 3},
        {"\"transpose\":-24", 1u << 0, 0, -24},
        {"\"transpose\":-25", 0, -1, 0},
        {"\"reverse\":true", 0, -1, 0},                 // true is not a number
        {"\"reverse\":1", 1u << 10, 10, 1},
        {"\"muted\":0.5", 0, -1, 0},
        {"\"release\":0.001", 1u << 7, 7, 0.001},
        {"\"release\":0", 0, -1, 0},
        {"\"filterHz\":20000,\"resonance\":18", (1u << 8) | (1u << 9), 9, 18},
        {"\"pan\":nan,\"fineTune\":inf", 0, -1, 0},
        {"\"velocitySensitivity\":0x1p-1", 1u << 14, 14, 0.5},
        {"\"unknown\":1,\"start\":0.25", 1u << 4, 4, 0.25},
        {"\"end\":\"1\",\"attack\":[2],\"pan\":{\"x\":1},\"start\":null,\"gain\":2", 1u << 2, 2, 2},
        {"\"gain\":2,\"gain\":9", 1u << 2, 2, 2},       // the later value is refused, the earlier stays
        {"", 0, -1, 0},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("{\"p\":{") + c.members + "}}";
        SamplerPadOverrides set;
        // The parse has to succeed for each row, even where no pad is kept, since a refused value
        // is not a syntax error.
        ASSERT_TRUE(parse(text, set)) << text;
        if (c.mask == 0) {
            EXPECT_TRUE(set.empty()) << text;
            continue;
        }
        ASSERT_EQ(set.size(), 1u) << text;
        EXPECT_EQ(set[0].name, "p");
        EXPECT_EQ(set[0].mask, c.mask) << text;
        if (c.field >= 0) {
            // Exact comparison works because 0.001 in the text and 0.001 in the table must give
            // the same double.
            EXPECT_EQ(set[0].values[c.field], c.value) << text;
        }
        // Unset values keep their defaults.
        for (std::size_t i = 0; i < kPadOverrideFieldCount; ++i) {
            // Reads the expected default from the field table itself, so a refused value cannot
            // linger in the array without its bit.
            if ((c.mask & (1u << i)) == 0) {
                EXPECT_EQ(set[0].values[i], kPadOverrideFields[i].defaultValue) << text;
            }
        }
    }
}

TEST(PadOverridesRead, DocumentShapes) {
    // The text is a std::string because one row has a NUL inside the name. That row gives its
    // length, 18, since construction from a plain literal would stop at the NUL.
    struct Case { std::string text; bool ok; std::size_t pads; } cases[] = {
        {"{}", true, 0},
        {" { } \t", true, 0},
        {"{\"a\":1,\"b\":\"x\",\"c\":[{}],\"d\":{\"gain\":2}}", true, 1},   // non-objects are skipped
        {"{\"a\":{\"gain\":2},\"a\":{\"pan\":0.5}}", true, 1},
        {"{\"\":{\"gain\":2}}", true, 0},                               // an empty name is dropped
        {std::string("{\"a\0b\":{\"gain\":2}}", 18), true, 0},           // so is a name holding NUL
        {"{\"a\":{\"gain\":2}}x", false, 0},
        {"{\"a\":{\"gain\":2},}", false, 0},
        {"{\"a\":{\"gain\":2,}}", false, 0},
        {"{\"a\":{\"gain\":tru}}", false, 0},
        {"{\"a\" {}}", false, 0},
        {"[]", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SamplerPadOverrides set;
        // The earlier entry makes both outcomes visible: success must replace it, even with an
        // empty result, and failure must leave it there.
        set.push_back(pad("old"));
        ASSERT_EQ(parse(c.text, set), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(set.size(), c.pads) << c.text;
        } else {
            ASSERT_EQ(set.size(), 1u) << c.text;  // untouched on failure
            EXPECT_EQ(set[0].name, "old");
        }
    }
    SamplerPadOverrides twice;
    ASSERT_TRUE(parse("{\"a\":{\"gain\":2},\"b\":{\"gain\":3},\"a\":{\"pan\":0.5}}", twice));
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0].name, "a");  // replaced in place
    EXPECT_EQ(twice[0].mask, 1u << 3);
    // The second "a" replaces the first as a whole and is not merged with it, so gain is back at
    // its default of 1 and its bit is gone.
    EXPECT_EQ(twice[0].values[2], 1);
    EXPECT_EQ(twice[0].values[3], 0.5);
}

TEST(PadOverridesRead, NameAndCountLimits) {
    SamplerPadOverrides set;
    const std::string name160(160, 'n');
    const std::string name161(161, 'n');
    // 160 characters is the longest name kept. The longer one drops its own pad only, and the
    // document still reads.
    ASSERT_TRUE(parse("{\"" + name160 + "\":{\"gain\":2},\"" + name161 + "\":{\"gain\":2}}", set));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].name, name160);

    // Builds an object with n members, of which the first `valid` are pads and the others null.
    // For n = 2 and valid = 1 it gives {"p0":{"gain":2},"p1":null}.
    auto pads = [](int n, int valid) {
        std::string t = "{";
        for (int i = 0; i < n; ++i) {
            if (i) t += ",";
            t += "\"p" + std::to_string(i) + "\":" + (i < valid ? "{\"gain\":2}" : "null");
        }
        return t + "}";
    };
    ASSERT_TRUE(parse(pads(256, 256), set));
    EXPECT_EQ(set.size(), 256u);
    // The limit counts members, not pads kept: 256 valid pads and one null make 257, and the set
    // comes out empty although the parse succeeds.
    ASSERT_TRUE(parse(pads(257, 256), set));  // more than 256 members empties the set
    EXPECT_TRUE(set.empty());
    ASSERT_TRUE(parse(pads(257, 257), set));
    EXPECT_TRUE(set.empty());

    // A full set still takes a replacement of an entry it holds.
    SamplerPadOverrides full;
    ASSERT_TRUE(parse(pads(256, 256), full));
    const std::string more = "{\"p0\":{\"pan\":1},\"extra\":{\"gain\":2}}";
    // Goes to the map parser directly, because it adds to the set it is given, while parse()
    // replaces the contents. The case needs a set that is already full.
    Reader r2 = makeReader(more.data(), more.size());
    ASSERT_TRUE(parsePadOverrideMap(r2, full));
    ASSERT_EQ(full.size(), 256u);
    // "p0" now has only the pan bit, so the replacement went through. "extra" found no room and
    // was dropped without failing the parse.
    EXPECT_EQ(full[0].mask, 1u << 3);
    for (const auto& p : full) EXPECT_NE(p.name, "extra");
}

TEST(PadOverridesRead, WrittenTextReadsBackTheSame) {
    SamplerPadOverrides set;
    ASSERT_TRUE(parse("{\"sn\\u00e9\\n\":{\"fineTune\":-33.25,\"end\":0.5,\"roundRobinGroup\":8},"
                      "\"k\\\\\":{\"filterHz\":440}}", set));
    // The first read changes the name, as é becomes a question mark. Stability is therefore
    // checked from the first written text onwards, not against the input.
    const std::string once = written(set);
    EXPECT_EQ(once, "{\"sn?\n\":{\"fineTune\":-33.25,\"end\":0.5,\"roundRobinGroup\":8},\"k\\\\\":{\"filterHz\":440}}");
    SamplerPadOverrides back;
    ASSERT_TRUE(parse(once, back));
    EXPECT_EQ(written(back), once);
}

}  // namespace
}  // namespace halvo
