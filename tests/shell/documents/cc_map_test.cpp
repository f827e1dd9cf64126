/*
 * Checks the JSON form of a CcMap in both directions. Writing is compared with exact texts, so
 * member order, number format and omitted defaults are all fixed. Reading is tolerant in layers:
 * malformed text fails the whole read, an incomplete binding is dropped, and an unusable optional
 * member is mostly ignored, though a few members insist on a string. The last tests join both
 * halves and require that a map which has been written, read and written again gives the same
 * text.
 */
#include "shell/documents/halvo_cc_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace halvo {
namespace {

std::string written(const CcMap& map) {
    std::string s;
    writeCcMapJson(s, map);
    return s;
}

// Passes the length along, so a NUL inside the text reaches the parser instead of ending the input
// early.
bool parse(const std::string& text, CcMap& map) { return parseCcMapJson(text.data(), text.size(), map); }

CcBinding binding(int param, int cc) {
    CcBinding b;
    b.paramIndex = param;
    b.cc = static_cast<std::uint8_t>(cc);
    return b;
}

// Members at their default are left out, so a plain binding is just cc and path. The others follow
// in a fixed order, whatever order the fields were set in. 100000 comes out as 1e+05, which is
// still a valid JSON number.
TEST(CcMapWrite, ExactTexts) {
    CcMap empty;
    EXPECT_EQ(written(empty), "{\"version\":1,\"bindings\":[]}");

    CcMap one;
    one.bindings[one.count++] = binding(5, 74);
    EXPECT_EQ(written(one), "{\"version\":1,\"bindings\":[{\"cc\":74,\"path\":\"ombak.rate\"}]}");

    CcMap full;
    CcBinding b = binding(11, 1);
    b.channel = 16;
    b.hasMin = 1;
    b.min = 220;
    b.hasMax = 1;
    b.max = 100000;
    b.curve = kCcCurveSCurve;
    b.valueMode = kCcValueToggle;
    b.takeover = kCcTakeoverScaled;
    b.enabled = 0;
    full.bindings[full.count++] = b;
    full.bindings[full.count++] = binding(25, 2);  // outside the table: left out
    CcBinding c = binding(0, 3);
    // The bare numbers from here on tie each stored value to its name, so renumbering a constant
    // would show up as a changed text.
    c.curve = 9;  // unknown names are left out
    c.valueMode = 1;
    c.takeover = 1;
    full.bindings[full.count++] = c;
    CcBinding d = binding(19, 4);
    d.curve = kCcCurveExp;
    d.valueMode = 2;
    full.bindings[full.count++] = d;
    CcBinding e = binding(1, 5);
    e.curve = kCcCurveLog;
    e.valueMode = 3;
    full.bindings[full.count++] = e;
    EXPECT_EQ(written(full),
              "{\"version\":1,\"bindings\":["
              "{\"cc\":1,\"path\":\"tuning.baseFreq\",\"channel\":16,\"min\":220,\"max\":1e+05,"
              "\"curve\":\"s-curve\",\"valueMode\":\"toggle\",\"takeover\":\"scaled\",\"enabled\":false},"
              "{\"cc\":3,\"path\":\"ir.instrument\",\"valueMode\":\"relative-signed-bit\",\"takeover\":\"pickup\"},"
              "{\"cc\":4,\"path\":\"tuning.root\",\"curve\":\"exp\",\"valueMode\":\"relative-binary-offset\"},"
              "{\"cc\":5,\"path\":\"ir.decayScale\",\"curve\":\"log\",\"valueMode\":\"relative-twos-complement\"}]}");

    // With its only binding left out, the list must close as an empty array without a stray comma.
    CcMap lone;
    lone.bindings[lone.count++] = binding(-1, 2);
    EXPECT_EQ(written(lone), "{\"version\":1,\"bindings\":[]}");
}

TEST(CcMapWrite, Messages) {
    CcMap one;
    one.bindings[one.count++] = binding(12, 7);
    std::string s;
    writeCcMapChangedJson(s, one);
    EXPECT_EQ(s, "{\"type\":\"halvo.ccMapChanged\",\"map\":{\"version\":1,\"bindings\":[{\"cc\":7,\"path\":\"master.level\"}]}}");
    s.clear();
    writeMidiCcJson(s, CcActivityRecord{74, 3, 127});
    EXPECT_EQ(s, "{\"type\":\"halvo.midiCc\",\"cc\":74,\"channel\":3,\"value\":127}");
}

// A document is either a bare array of bindings or an object with a \"bindings\" member; the
// version is not checked. A repeated \"bindings\" adds to the earlier list, which gives a count of
// 2. Trailing commas, missing commas and text after the end fail the read.
TEST(CcMapRead, DocumentShapes) {
    struct Case { const char* text; bool ok; std::uint32_t count; } cases[] = {
        {"[]", true, 0},
        {"{}", true, 0},
        {"{\"version\":9}", true, 0},
        {" {\"version\":\"x\",\"bindings\":[]} \n", true, 0},
        {"{\"bindings\":5}", true, 0},
        {"[{\"cc\":1,\"path\":\"master.level\"}]", true, 1},
        {"{\"bindings\":[{\"cc\":1,\"path\":\"master.level\"}],\"bindings\":[{\"cc\":2,\"path\":\"ir.size\"}]}", true, 2},
        {"[1,\"x\",null,[],{\"cc\":1,\"path\":\"ir.size\"}]", true, 1},  // non-objects are skipped
        {"5", false, 0},
        {"\"[]\"", false, 0},
        {"", false, 0},
        {"[]x", false, 0},
        {"[{\"cc\":1,\"path\":\"ir.size\"},]", false, 0},
        {"[{\"cc\":1,\"path\":\"ir.size\",}]", false, 0},
        {"{\"bindings\":[}", false, 0},
        {"[{\"cc\":1 \"path\":\"ir.size\"}]", false, 0},
    };
    for (const auto& c : cases) {
        CcMap map;
        // A leftover count, so the cases that expect 0 show that a successful read resets it.
        map.count = 7;
        EXPECT_EQ(parse(c.text, map), c.ok) << c.text;
        // After a failed read the count is not checked: callers should not rely on what the map
        // holds then.
        if (c.ok) {
            EXPECT_EQ(map.count, c.count) << c.text;
        }
    }
    // A text that is neither object nor array leaves the map untouched.
    CcMap map;
    map.count = 3;
    EXPECT_FALSE(parse("true", map));
    EXPECT_EQ(map.count, 3u);
}

// The flag tells a document with an empty list of bindings from one with no list at all; both
// leave a count of 0. A \"bindings\" member that is not an array does not count as seen.
TEST(CcMapRead, SawBindings) {
    struct Case { const char* text; bool saw; } cases[] = {
        {"[]", true}, {"{}", false}, {"{\"bindings\":[]}", true}, {"{\"bindings\":{}}", false},
    };
    for (const auto& c : cases) {
        CcMap map;
        Reader r = makeReader(c.text, std::strlen(c.text));
        // Starts at the opposite of the expected answer, so the parser has to write the flag in
        // both cases.
        bool saw = !c.saw;
        ASSERT_TRUE(parseCcMapValue(r, map, saw)) << c.text;
        EXPECT_EQ(saw, c.saw) << c.text;
    }
}

// One binding read from {"cc":..,"path":..,<extra>}.
struct BindingCase {
    const char* members;  // the members after "path":"ombak.rate"
    bool ok;              // the read succeeds
    bool kept;            // the binding is kept
    // Compared only when the binding is kept; in the other rows these are fillers.
    int cc, channel, curve, valueMode, takeover, enabled;
};

// Numbers are rounded and then limited: 74.5 becomes 75, 300 becomes 127, channel 17 becomes 16. A
// cc that is not a number drops the binding, but a channel of the wrong type is ignored and leaves
// 0. Curve, value mode and takeover need a string: another type fails the whole read, while an
// unknown name gives 0, even after a known one. \"enabled\" reacts only to true and false. Unknown
// members are skipped but must still be well formed.
TEST(CcMapRead, BindingMemberTypes) {
    const BindingCase cases[] = {
        {"\"cc\":74", true, true, 74, 0, 0, 0, 0, 1},
        {"\"cc\":74.5", true, true, 75, 0, 0, 0, 0, 1},
        {"\"cc\":74.49", true, true, 74, 0, 0, 0, 0, 1},
        {"\"cc\":-3", true, true, 0, 0, 0, 0, 0, 1},
        {"\"cc\":300", true, true, 127, 0, 0, 0, 0, 1},
        {"\"cc\":nan", true, true, 0, 0, 0, 0, 0, 1},
        {"\"cc\":inf", true, true, 0, 0, 0, 0, 0, 1},  // not finite: the low bound
        {"\"cc\":\"74\"", true, false, 0, 0, 0, 0, 0, 1},
        {"\"cc\":true", true, false, 0, 0, 0, 0, 0, 1},
        {"\"cc\":[1]", true, false, 0, 0, 0, 0, 0, 1},
        {"", true, false, 0, 0, 0, 0, 0, 1},
        {"\"cc\":1,\"channel\":0", true, true, 1, 1, 0, 0, 0, 1},
        {"\"cc\":1,\"channel\":17", true, true, 1, 16, 0, 0, 0, 1},
        {"\"cc\":1,\"channel\":5.5", true, true, 1, 6, 0, 0, 0, 1},
        {"\"cc\":1,\"channel\":-inf", true, true, 1, 1, 0, 0, 0, 1},
        {"\"cc\":1,\"channel\":\"2\"", true, true, 1, 0, 0, 0, 0, 1},
        {"\"cc\":1,\"curve\":\"s-curve\"", true, true, 1, 0, 3, 0, 0, 1},
        {"\"cc\":1,\"curve\":\"log\",\"curve\":\"bogus\"", true, true, 1, 0, 0, 0, 0, 1},
        {"\"cc\":1,\"curve\":1", false, false, 0, 0, 0, 0, 0, 1},
        {"\"cc\":1,\"curve\":null", false, false, 0, 0, 0, 0, 0, 1},
        {"\"cc\":1,\"valueMode\":\"relative-twos-complement\"", true, true, 1, 0, 0, 3, 0, 1},
        {"\"cc\":1,\"valueMode\":4", false, false, 0, 0, 0, 0, 0, 1},
        {"\"cc\":1,\"takeover\":\"pickup\"", true, true, 1, 0, 0, 0, 1, 1},
        {"\"cc\":1,\"takeover\":\"Pickup\"", true, true, 1, 0, 0, 0, 0, 1},
        {"\"cc\":1,\"takeover\":true", false, false, 0, 0, 0, 0, 0, 1},
        {"\"cc\":1,\"enabled\":false", true, true, 1, 0, 0, 0, 0, 0},
        {"\"cc\":1,\"enabled\":false,\"enabled\":true", true, true, 1, 0, 0, 0, 0, 1},
        {"\"cc\":1,\"enabled\":0", true, true, 1, 0, 0, 0, 0, 1},
        {"\"cc\":1,\"enabled\":\"false\"", true, true, 1, 0, 0, 0, 0, 1},
        {"\"cc\":1,\"enabled\":fals", false, false, 0, 0, 0, 0, 0, 1},
        {"\"cc\":1,\"extra\":{\"deep\":[1,2,{}]}", true, true, 1, 0, 0, 0, 0, 1},
        {"\"cc\":1,\"extra\":[}", false, false, 0, 0, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        // The path comes first, and the comma is added only if members follow, so the row without
        // members stays valid JSON.
        std::string text = std::string("[{\"path\":\"ombak.rate\"") + (c.members[0] ? "," : "") + c.members + "}]";
        CcMap map;
        ASSERT_EQ(parse(text, map), c.ok) << text;
        if (!c.ok) continue;
        ASSERT_EQ(map.count, c.kept ? 1u : 0u) << text;
        if (!c.kept) continue;
        const CcBinding& b = map.bindings[0];
        // 5 is the table row of ombak.rate, the path used in every text here.
        EXPECT_EQ(b.paramIndex, 5) << text;
        EXPECT_EQ(b.cc, c.cc) << text;
        EXPECT_EQ(b.channel, c.channel) << text;
        EXPECT_EQ(b.curve, c.curve) << text;
        EXPECT_EQ(b.valueMode, c.valueMode) << text;
        EXPECT_EQ(b.takeover, c.takeover) << text;
        EXPECT_EQ(b.enabled, c.enabled) << text;
    }
}

// A path must match a table entry over its full length, so neither an extra letter nor an escaped
// NUL gets through. A missing or unknown path drops the binding, while a path that is not a string
// fails the read.
TEST(CcMapRead, PathAndRange) {
    struct Case { const char* text; bool ok; std::uint32_t count; int param; } cases[] = {
        {"[{\"cc\":1,\"path\":\"tuning.root\"}]", true, 1, 19},
        {"[{\"cc\":1,\"path\":\"tuning.rootx\"}]", true, 0, -1},
        {"[{\"cc\":1,\"path\":\"tuning.root\\u0000\"}]", true, 0, -1},
        {"[{\"cc\":1,\"path\":\"ir.size\",\"path\":\"nothing\"}]", true, 1, 15},  // unknown keeps the earlier
        {"[{\"cc\":1,\"path\":15}]", false, 0, -1},
        {"[{\"cc\":1,\"path\":null}]", false, 0, -1},
        {"[{\"cc\":1}]", true, 0, -1},
    };
    for (const auto& c : cases) {
        CcMap map;
        ASSERT_EQ(parse(c.text, map), c.ok) << c.text;
        if (!c.ok) continue;
        ASSERT_EQ(map.count, c.count) << c.text;
        if (c.count) {
            EXPECT_EQ(map.bindings[0].paramIndex, c.param) << c.text;
        }
    }
    // A raw NUL inside the path must not let a prefix match.
    const std::string nul = std::string("[{\"cc\":1,\"path\":\"ir.size") + std::string(1, '\0') + "\"}]";
    CcMap map;
    ASSERT_TRUE(parse(nul, map));
    EXPECT_EQ(map.count, 0u);

    // Limits that are not finite, or not numbers, count as absent. The binding itself is kept and
    // uses the row's limit on that side.
    CcMap minmax;
    ASSERT_TRUE(parse("[{\"cc\":1,\"path\":\"ir.size\",\"min\":0.75,\"max\":nan},"
                      "{\"cc\":2,\"path\":\"ir.size\",\"min\":-inf,\"max\":\"2\"}]", minmax));
    ASSERT_EQ(minmax.count, 2u);
    EXPECT_EQ(minmax.bindings[0].hasMin, 1);
    EXPECT_EQ(minmax.bindings[0].min, 0.75);
    EXPECT_EQ(minmax.bindings[0].hasMax, 0);  // not finite: ignored
    EXPECT_EQ(minmax.bindings[1].hasMin, 0);
    EXPECT_EQ(minmax.bindings[1].hasMax, 0);
}

// Bindings after the 64th are read and dropped without failing the document. The cc counts up with
// the position, so cc 63 in the last slot shows that the first ones were kept.
TEST(CcMapRead, KeepsTheFirst64AndRoundTrips) {
    std::string text = "{\"version\":1,\"bindings\":[";
    for (int i = 0; i < 70; ++i) {
        if (i) text += ",";
        text += "{\"cc\":" + std::to_string(i) + ",\"path\":\"master.level\",\"channel\":" + std::to_string(i % 16 + 1) + "}";
    }
    text += "]}";
    CcMap map;
    ASSERT_TRUE(parse(text, map));
    ASSERT_EQ(map.count, 64u);
    EXPECT_EQ(map.bindings[63].cc, 63);

    const std::string once = written(map);
    CcMap again;
    ASSERT_TRUE(parse(once, again));
    // Comparing texts covers every field the writer puts out, including the channels, which run
    // from 1 to 16.
    EXPECT_EQ(written(again), once);
    EXPECT_EQ(again.count, 64u);

    // Reading over a used map starts from count 0 but keeps no stale binding.
    ASSERT_TRUE(parse("[{\"cc\":9,\"path\":\"ir.size\"}]", again));
    // Slot 0 held channel 1 from the previous read. Its absence from this text shows that the slot
    // was reset, not just overwritten member by member.
    EXPECT_EQ(written(again), "{\"version\":1,\"bindings\":[{\"cc\":9,\"path\":\"ir.size\"}]}");
}

// The only flag that is written when it is 0. If it were left out like the other defaults, a
// disabled binding would come back enabled.
TEST(CcMapRead, DisabledBindingRoundTrips) {
    CcMap map;
    ASSERT_TRUE(parse("[{\"cc\":3,\"path\":\"amp.decay\",\"enabled\":false,\"min\":0.5}]", map));
    const std::string text = written(map);
    EXPECT_EQ(text, "{\"version\":1,\"bindings\":[{\"cc\":3,\"path\":\"amp.decay\",\"min\":0.5,\"enabled\":false}]}");
    CcMap back;
    ASSERT_TRUE(parse(text, back));
    EXPECT_EQ(back.bindings[0].enabled, 0);
}

}  // namespace
}  // namespace halvo
