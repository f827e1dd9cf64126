// String methods: the edge cases of surrogate pairs, bounds, fills and
// percent-encoding from tables, and node's results over seeded random
// strings compared as UTF-8 bytes.

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_strfn.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/periphery_data.h"
#include "tests/runtime/core/trap_capture.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks the string methods against hand-written edge cases and then against a file of node's
// results. Positions and widths count UTF-16 units while the strings hold UTF-8 bytes, so half of
// a surrogate pair cannot be stored and shows up as U+FFFD. Inputs are mostly held by owned, which
// releases them at the end of its scope, and results go through take or take_all, which copy the
// text out and release the object. Traps are caught with rtest::traps and read from cap.
constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double k_inf = std::numeric_limits<double>::infinity();
const std::string k_grin = "\xF0\x9F\x98\x80";  // U+1F600
const std::string k_fffd = "\xEF\xBF\xBD";

tnr_str *mk(const std::string &t) { return tnr_str_new(reinterpret_cast<const uint8_t *>(t.data()), t.size()); }

// Takes r.
std::string take(tnr_str *r) {
    // Gives a failed decode a text of its own, which MatchesNode compares with the "null" of the
    // data file.
    if (r == nullptr) return "<null>";
    // Checked here, so that each result passing through is tested for its terminator as well.
    EXPECT_EQ(r->bytes[r->len], 0);
    std::string t(reinterpret_cast<const char *>(r->bytes), r->len);
    tnr_str_release(r);
    return t;
}

// Holds one reference for a scope. A temporary such as owned("b").s lives until the end of the
// full expression, so the pointer stays valid during the call it is passed to. Copying is deleted
// because two holders would release the same reference twice.
struct owned {
    tnr_str *s;
    explicit owned(const std::string &t) : s(mk(t)) {}
    ~owned() { tnr_str_release(s); }
    owned(const owned &) = delete;
    owned &operator=(const owned &) = delete;
};

// Callback through which tnr_str_from_units asks for unit i; ctx must point to a vector of doubles
// that outlives the call.
double units_of(void *ctx, uint64_t i) { return (*static_cast<std::vector<double> *>(ctx))[i]; }
std::string from_units(std::vector<double> u) { return take(tnr_str_from_units(u.size(), units_of, &u)); }

// Takes a: its elements' texts.
std::vector<std::string> take_all(tnr_arr *a) {
    std::vector<std::string> out;
    EXPECT_EQ(a->kind, tnr_arr_str);
    for (uint64_t i = 0; i < a->len; ++i) {
        // The elements belong to the array: their bytes are copied out, and they are not released
        // one by one.
        auto *e = static_cast<tnr_str *>(a->items[i].ref);
        out.emplace_back(reinterpret_cast<const char *>(e->bytes), e->len);
    }
    tnr_arr_release(a);
    return out;
}

using texts = std::vector<std::string>;

class CoreStrFn : public ::testing::Test {
protected:
    void SetUp() override { cap.install(); }
    rtest::TrapCapture cap;
};

TEST_F(CoreStrFn, SurrogatePairHalves) {
    owned g(k_grin);
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD83D, and its lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(tnr_str_char_code_at(g.s, 0), 0xD83D);
    EXPECT_EQ(tnr_str_char_code_at(g.s, 1), 0xDE00);
    EXPECT_TRUE(std::isnan(tnr_str_char_code_at(g.s, 2)));
    EXPECT_TRUE(std::isnan(tnr_str_char_code_at(g.s, -1)));
    // A NaN position counts as 0, unlike -1 and 2, which are outside and give NaN.
    EXPECT_EQ(tnr_str_char_code_at(g.s, k_nan), 0xD83D);
    EXPECT_EQ(take(tnr_str_char_at(g.s, 0)), k_fffd);
    EXPECT_EQ(take(tnr_str_char_at(g.s, 1)), k_fffd);
    EXPECT_EQ(take(tnr_str_cp_at(g.s, 0)), k_grin);
    // Asked at the second half, this still gives the whole character, where tnr_str_char_at gives
    // U+FFFD.
    EXPECT_EQ(take(tnr_str_cp_at(g.s, 1)), k_grin);
    EXPECT_EQ(take(tnr_str_slice(g.s, 0, 1)), k_fffd);
    EXPECT_EQ(take(tnr_str_slice(g.s, 1, 2)), k_fffd);
    EXPECT_EQ(take(tnr_str_slice(g.s, 0, 2)), k_grin);
    // Units: "a" is 0, the pairs are 1-2 and 3-4, "b" is 5. The range 2 to 4 thus cuts both pairs
    // and gives two replacement characters, though no whole character lies in it.
    owned two("a" + k_grin + k_grin + "b");
    EXPECT_EQ(take(tnr_str_slice(two.s, 2, 4)), k_fffd + k_fffd);
    EXPECT_EQ(take(tnr_str_slice(two.s, 2, 6)), k_fffd + k_grin + "b");
    // Substring swaps its bounds when the first is larger, so this is the range 2 to 4 again.
    EXPECT_EQ(take(tnr_str_substring(two.s, 4, 2)), k_fffd + k_fffd);
    EXPECT_EQ(tnr_str_index_of(two.s, owned("b").s, 2), 5);
    EXPECT_EQ(tnr_str_index_of(two.s, owned(k_grin).s, 2), 3);  // starts past the split pair
    EXPECT_EQ(tnr_str_last_index_of(two.s, owned(k_grin).s), 3);
}

TEST_F(CoreStrFn, SearchingAndBounds) {
    owned s("abc");
    owned e("");
    // An empty needle is found at the start position, after that is clamped to the range 0 to 3.
    EXPECT_EQ(tnr_str_index_of(s.s, e.s, 99), 3);
    EXPECT_EQ(tnr_str_index_of(s.s, e.s, -5), 0);
    EXPECT_EQ(tnr_str_last_index_of(s.s, e.s), 3);
    EXPECT_EQ(tnr_str_index_of(s.s, owned("abcd").s, 0), -1);
    EXPECT_EQ(tnr_str_last_index_of(s.s, owned("abcd").s), -1);
    owned rep("abab\xC3\xA9" "ab");
    EXPECT_EQ(tnr_str_index_of(rep.s, owned("ab").s, 1), 2);
    // Found at unit 5 although the byte offset is 6, since the accented letter before it takes two
    // bytes.
    EXPECT_EQ(tnr_str_index_of(rep.s, owned("ab").s, 3), 5);
    EXPECT_EQ(tnr_str_last_index_of(rep.s, owned("ab").s), 5);
    EXPECT_EQ(tnr_str_index_of(rep.s, owned("ab").s, k_inf), -1);
    // Many false first-byte matches: the search changes method on the way.
    std::string many;
    for (int i = 0; i < 40; ++i) many += "\xC3\xA9" "a";
    owned hay(many + "a" + k_grin + "ab" + "a");
    // The 40 repeats fill units 0 to 79. Then come "a" at 80, the pair at 81-82, and "a", "b", "a"
    // at 83, 84 and 85, which gives the positions expected below.
    EXPECT_EQ(tnr_str_index_of(hay.s, owned("a" + k_grin + "ab").s, 0), 80);
    EXPECT_EQ(tnr_str_index_of(hay.s, owned("ab").s, 7), 83);
    EXPECT_EQ(tnr_str_index_of(hay.s, owned("aa").s, 0), 79);
    EXPECT_EQ(tnr_str_index_of(hay.s, owned("ba").s, 0), 84);
    EXPECT_EQ(tnr_str_index_of(hay.s, owned("bb").s, 0), -1);
    EXPECT_EQ(tnr_str_index_of(hay.s, owned("a").s, 85), 85);
    EXPECT_EQ(take(tnr_str_char_at(s.s, 3)), "");
    // A negative start counts from the end, so -2 means unit 1; the infinite end is clamped to 3.
    EXPECT_EQ(take(tnr_str_slice(s.s, -2, k_inf)), "bc");
    EXPECT_EQ(take(tnr_str_slice(s.s, 2, 1)), "");
    // NaN and negative infinity both become 0, which leaves an empty range.
    EXPECT_EQ(take(tnr_str_substring(s.s, k_nan, -k_inf)), "");
    // 5 is clamped to 3 and then swapped with 1, which gives the range 1 to 3.
    EXPECT_EQ(take(tnr_str_substring(s.s, 5, 1)), "bc");
}

TEST_F(CoreStrFn, StaticResultsTouchNoHeap) {
    owned s("  x  ");
    // Opened after the input is made. Empty and one-character ASCII results must be the shared
    // statics, which need no release.
    testsupport::AllocScope scope;
    tnr_str *a = tnr_str_char_at(s.s, 2);
    tnr_str *b = tnr_str_trim(s.s);
    tnr_str *c = tnr_str_slice(s.s, 0, 1);
    tnr_str *d = tnr_str_slice(s.s, 3, 3);
    EXPECT_EQ(a, tnr_str_ascii('x'));
    EXPECT_EQ(b, tnr_str_ascii('x'));
    EXPECT_EQ(c, tnr_str_ascii(' '));
    EXPECT_EQ(d, tnr_str_empty());
    EXPECT_EQ(scope.allocations(), 0u);
}

TEST_F(CoreStrFn, Repeat) {
    owned s("ab");
    // The count is cut towards zero: 2.9 becomes 2, and -0.5 becomes 0 and so is not a negative
    // count.
    EXPECT_EQ(take(tnr_str_repeat(s.s, 2.9)), "abab");
    EXPECT_EQ(take(tnr_str_repeat(s.s, -0.5)), "");
    EXPECT_EQ(take(tnr_str_repeat(s.s, k_nan)), "");
    EXPECT_EQ(take(tnr_str_repeat(s.s, 7)), "ababababababab");
    // An empty text stays empty for a huge finite count, so no size is refused here.
    EXPECT_EQ(take(tnr_str_repeat(owned("").s, 1e300)), "");
    for (double bad : {-1.0, k_inf, -k_inf}) {
        // The release is inside the lambda so that a string returned by mistake, without a trap,
        // does not leak.
        EXPECT_TRUE(rtest::traps([&] { tnr_str_release(tnr_str_repeat(s.s, bad)); })) << bad;
        EXPECT_EQ(cap.message(), "tarnlex: RangeError: Invalid count value\n");
        EXPECT_EQ(cap.code(), "TN4014");
        cap.install();
    }
    // A finite count passes the range check, but two bytes times 1e19 is more than a 64-bit size
    // can hold, so this ends as out of memory and not as a RangeError.
    EXPECT_TRUE(rtest::traps([&] { tnr_str_release(tnr_str_repeat(s.s, 1e19)); }));
    EXPECT_EQ(cap.message(), "tarnlex: out of memory\n");
}

TEST_F(CoreStrFn, PadWithPairs) {
    owned s("abc");
    owned fill(k_grin + "x");
    // Widths are in units: 6 - 3 leaves 3, filled by the pair and "x". Width 4 leaves only one,
    // which holds half a pair and becomes U+FFFD.
    EXPECT_EQ(take(tnr_str_pad_start(s.s, fill.s, 6)), k_grin + "xabc");
    EXPECT_EQ(take(tnr_str_pad_start(s.s, fill.s, 5)), k_grin + "abc");
    EXPECT_EQ(take(tnr_str_pad_start(s.s, fill.s, 4)), k_fffd + "abc");
    // Seven units to fill: two whole rounds of three, then the first half of a pair.
    EXPECT_EQ(take(tnr_str_pad_end(s.s, fill.s, 10)), "abc" + k_grin + "x" + k_grin + "x" + k_fffd);
    EXPECT_EQ(take(tnr_str_pad_end(s.s, owned("").s, 10)), "abc");
    // The width is below the length of 3, so the text itself comes back, with a reference that has
    // to be released.
    tnr_str *same = tnr_str_pad_end(s.s, fill.s, 2.5);
    EXPECT_EQ(same, s.s);
    tnr_str_release(same);
    EXPECT_TRUE(rtest::traps([&] { tnr_str_release(tnr_str_pad_end(s.s, fill.s, 1e19)); }));
    EXPECT_EQ(cap.message(), "tarnlex: out of memory\n");
}

TEST_F(CoreStrFn, FromCodeUnits) {
    EXPECT_EQ(from_units({0xD83D, 0xDE00}), k_grin);
    EXPECT_EQ(from_units({0xDE00, 0xD83D}), k_fffd + k_fffd);
    // Units are taken modulo 65536, so 0x10041 becomes 0x41.
    EXPECT_EQ(from_units({0x10041}), "A");
    EXPECT_EQ(from_units({0xD83D, 0x41}), k_fffd + "A");  // the unit after a lone high is read again
    EXPECT_EQ(from_units({0xD83D, 0xD83D, 0xDE00}), k_fffd + k_grin);
    // -1 wraps to 0xFFFF, 65.9 is cut to 65 and NaN becomes 0. 0x7FF and 0x800 lie on either side
    // of the step from two to three bytes. The literal is broken before "A" because that letter
    // would be read as part of the hex escape.
    EXPECT_EQ(from_units({-1, 65.9, k_nan, 0x7FF, 0x800}), "\xEF\xBF\xBF" "A" + std::string(1, '\0') + "\xDF\xBF\xE0\xA0\x80");
    EXPECT_EQ(from_units({}), "");
}

TEST_F(CoreStrFn, Split) {
    owned g(k_grin);
    owned none("");
    owned comma(",");
    // An empty separator splits between units and not characters, so the pair falls into two
    // halves.
    EXPECT_EQ(take_all(tnr_str_split(g.s, none.s)), (texts{k_fffd, k_fffd}));
    EXPECT_EQ(take_all(tnr_str_split_limit(g.s, none.s, 1)), (texts{k_fffd}));
    EXPECT_EQ(take_all(tnr_str_split(owned("a,b,").s, comma.s)), (texts{"a", "b", ""}));
    // An empty text gives one empty piece with a real separator, but no piece with an empty one.
    EXPECT_EQ(take_all(tnr_str_split(none.s, comma.s)), (texts{""}));
    EXPECT_EQ(take_all(tnr_str_split(none.s, none.s)), texts{});
    EXPECT_EQ(take_all(tnr_str_split_limit(owned("a,b,c").s, comma.s, 2)), (texts{"a", "b"}));
    EXPECT_EQ(take_all(tnr_str_split_limit(owned("a,b,c").s, comma.s, 0)), texts{});
    EXPECT_EQ(take_all(tnr_str_split_limit(owned("a,b,c").s, comma.s, -1)), (texts{"a", "b", "c"}));  // ToUint32
    // The limit is taken modulo 2^32: 4294967297 becomes 1, and the -1 above becomes 4294967295,
    // in effect no limit.
    EXPECT_EQ(take_all(tnr_str_split_limit(owned("a,b,c").s, comma.s, 4294967297.0)), (texts{"a"}));
    EXPECT_EQ(take_all(tnr_str_split(owned("x\xC3\xA9" + k_grin).s, none.s)), (texts{"x", "\xC3\xA9", k_fffd, k_fffd}));
    EXPECT_EQ(take_all(tnr_str_split(owned("a::b::").s, owned("::").s)), (texts{"a", "b", ""}));
    // One-character ASCII pieces are the statics.
    tnr_arr *a = tnr_str_split(owned("q,r").s, comma.s);
    EXPECT_EQ(a->items[0].ref, tnr_str_ascii('q'));
    tnr_arr_release(a);
}

TEST_F(CoreStrFn, FromCharCodeOfArrays) {
    tnr_arr *a = tnr_arr_new(tnr_arr_f64, 0);
    for (double u : {0xD83D, 0xDE00, 0x10041}) tnr_arr_push_f64(a, u);
    EXPECT_EQ(take(tnr_str_from_char_code(a)), k_grin + "A");
    tnr_arr_release(a);
    tnr_bytes *b = tnr_bytes_new(tnr_bytes_u8, 3);
    ASSERT_NE(b, nullptr);
    static_cast<uint8_t *>(b->data)[0] = 'h';
    // The byte is a unit value and not UTF-8: 0xE9 is U+00E9 and comes out as the two bytes C3 A9.
    static_cast<uint8_t *>(b->data)[1] = 0xE9;
    static_cast<uint8_t *>(b->data)[2] = 'y';
    EXPECT_EQ(take(tnr_str_from_char_code_bytes(b)), "h\xC3\xA9y");
    tnr_bytes_release(b);
}

TEST_F(CoreStrFn, UriEdgeCases) {
    struct dec_case {
        const char *in;
        bool ok;
        std::string out;
    };
    // Refused are overlong forms (E0 80 80, C1 81), surrogates (ED A0 80), values above U+10FFFF
    // (F4 90 80 80), and escapes that are cut short or not followed by an escaped continuation
    // byte. F4 8F BF BF is U+10FFFF itself and passes. Hex digits may be in either case.
    const dec_case cases[] = {
        {"%E0%80%80", false, ""}, {"%ED%A0%80", false, ""}, {"%C3%A9", true, "\xC3\xA9"}, {"abc%", false, ""},
        {"%2", false, ""},        {"%25%2F", true, "%/"},    {"%c3%a9", true, "\xC3\xA9"}, {"%C3", false, ""},
        {"%C3%41", false, ""},    {"%C3A9", false, ""},      {"%F4%8F%BF%BF", true, "\xF4\x8F\xBF\xBF"},
        {"%F4%90%80%80", false, ""}, {"%C1%81", false, ""},  {"%F5%80%80%80", false, ""}, {"%zz", false, ""},
        {"", true, ""},           {"plain", true, "plain"},  {"%00", true, std::string(1, '\0')},
    };
    for (const auto &c : cases) {
        owned s(c.in);
        tnr_str *r = tnr_str_decode_uri_component_try(s.s);
        if (!c.ok) EXPECT_EQ(r, nullptr) << c.in;
        else EXPECT_EQ(take(r), c.out) << c.in;
    }
    owned bad("%E0%80%80");
    // This variant also reports the failure as a pending exception. Taking it clears the pending
    // state, and the caught object then has its own release.
    EXPECT_EQ(tnr_str_decode_uri_component(bad.s), nullptr);
    ASSERT_TRUE(tnr_exc_pending());
    tnr_caught *c = tnr_exc_take();
    EXPECT_EQ(take(tnr_caught_to_string(c)), "URIError: URI malformed");
    tnr_caught_release(c);
    EXPECT_EQ(take(tnr_str_decode_uri_component(owned("%C3%A9").s)), "\xC3\xA9");
    EXPECT_FALSE(tnr_exc_pending());
    owned slash("a/b#c d");
    // The whole-URI form leaves "/" and "#" alone, since they separate parts of a URI; the
    // component form escapes them.
    EXPECT_EQ(take(tnr_encode_uri(slash.s)), "a/b#c%20d");
    EXPECT_EQ(take(tnr_encode_uri_component(slash.s)), "a%2Fb%23c%20d");
    EXPECT_EQ(take(tnr_str_encode_uri_component(slash.s)), "a%2Fb%23c%20d");
    owned plain("Az09-_.!~*'()");
    // With nothing to escape, the input itself comes back as a further reference, hence the
    // release.
    tnr_str *same = tnr_encode_uri_component(plain.s);
    EXPECT_EQ(same, plain.s);
    tnr_str_release(same);
}

// Bytes that are not well-formed UTF-8 are read only up to the length and
// never decoded past it.
TEST_F(CoreStrFn, IllFormedBytesStayInBounds) {
    // Leads cut short by the end or by ASCII, continuation bytes without a lead, and a byte that
    // cannot start a character.
    const std::string raw[] = {"\xF0\x9F", "a\xE3", "\x80\x80" "a", "\xF0" "abc", "\xC3\xA9\xBF", "\xF8\x88\x80\x80\x80"};
    for (const auto &t : raw) {
        owned s(t);
        const double L = tnr_str_utf16_len(s.s);
        // Both loops run one step past either end. Texts are not compared here; the check is that
        // no call traps.
        for (double i = -1; i <= L + 1; ++i) {
            (void)tnr_str_char_code_at(s.s, i);
            tnr_str_release(tnr_str_char_at(s.s, i));
            tnr_str_release(tnr_str_cp_at(s.s, i));
            for (double j = -1; j <= L + 1; ++j) tnr_str_release(tnr_str_slice(s.s, i, j));
        }
        tnr_str_release(tnr_str_trim(s.s));
        tnr_str_release(tnr_str_encode_uri_component(s.s));
        EXPECT_EQ(cap.calls, 0) << t;
    }
    // A four-byte lead cut short counts two units but holds one byte: a
    // slice or search starting inside it goes on right after that byte.
    owned short_lead("\xF0" "AB");
    // The lead counts two units and the letters one each, four in all. The range 1 to 4 starts in
    // its second unit, giving U+FFFD and then both letters.
    EXPECT_EQ(take(tnr_str_slice(short_lead.s, 1, 4)), k_fffd + "AB");
    EXPECT_EQ(tnr_str_index_of(short_lead.s, owned("A").s, 1), 2);
    owned stray("\x80\x80");  // bytes, but no unit: fills nothing
    // The temporary input is gone after this statement; the result has its own reference and can
    // still be read below.
    tnr_str *same = tnr_str_pad_start(owned("ab").s, stray.s, 5);
    EXPECT_EQ(take(same), "ab");
    owned cut("\xE3\x80");  // two bytes of U+3000: not white space
    EXPECT_EQ(take(tnr_str_trim(cut.s)), "\xE3\x80");
}

// Node's results.
TEST_F(CoreStrFn, MatchesNode) {
    const auto lines = ptest::read_lines(VELMORA_TEST_DATA "/periphery_str.txt");
    // A missing file yields an empty list, so this stops the test before it can pass without
    // cases.
    ASSERT_GT(lines.size(), 1000u);
    size_t failures = 0, checked = 0;
    auto fail = [&](const std::vector<std::string> &f, const std::string &got, const std::string &want) {
        // Only the first 24 mismatches are printed, but all are counted for the final check.
        if (++failures < 25) {
            std::string line;
            for (const auto &x : f) line += x + " ";
            ADD_FAILURE() << line << "\n got " << got << "\n want " << want;
        }
    };
    auto cmp_num = [&](const std::vector<std::string> &f, double got) {
        const double want = ptest::from_bits(f.back());
        // Compared by bits with NaN equal to NaN, because a charCodeAt outside the text is
        // expected to give NaN.
        if (!ptest::same(got, want)) fail(f, std::to_string(got), std::to_string(want));
    };
    auto cmp_str = [&](const std::vector<std::string> &f, tnr_str *got) {
        // The word "null" cannot be mistaken for a text, since "n" is not a hex digit.
        const std::string want = f.back() == "null" ? "<null>" : ptest::unhex(f.back());
        const std::string g = take(got);
        if (g != want) fail(f, g, want);
    };
    for (const auto &f : lines) {
        const std::string &op = f[1];
        // The expected value is a list, so it is not in the last field alone. Field 2 is the text,
        // 3 the separator, 4 the limit, 5 the number of pieces, and the pieces follow from 6.
        if (op == "split") {
            owned sep(ptest::unhex(f[3]));
            std::vector<std::string> want;
            const size_t n = std::stoul(f[5]);
            for (size_t i = 0; i < n; ++i) want.push_back(ptest::unhex(f[6 + i]));
            ++checked;
            owned s(ptest::unhex(f[2]));
            const auto got = take_all(tnr_str_split_limit(s.s, sep.s, ptest::from_bits(f[4])));
            if (got != want) fail(f, std::to_string(got.size()) + " pieces", std::to_string(want.size()) + " pieces");
            continue;
        }
        ++checked;
        // Handled before the text is decoded below, because field 2 is here the number of units
        // and the units follow from field 3.
        if (op == "fromCharCode") {
            std::vector<double> u;
            const size_t n = std::stoul(f[2]);
            for (size_t i = 0; i < n; ++i) u.push_back(ptest::from_bits(f[3 + i]));
            cmp_str(f, tnr_str_from_units(u.size(), units_of, &u));
            continue;
        }
        owned s(ptest::unhex(f[2]));
        if (op == "charCodeAt") cmp_num(f, tnr_str_char_code_at(s.s, ptest::from_bits(f[3])));
        else if (op == "charAt") cmp_str(f, tnr_str_char_at(s.s, ptest::from_bits(f[3])));
        else if (op == "indexOf") cmp_num(f, tnr_str_index_of(s.s, owned(ptest::unhex(f[3])).s, ptest::from_bits(f[4])));
        else if (op == "lastIndexOf") cmp_num(f, tnr_str_last_index_of(s.s, owned(ptest::unhex(f[3])).s));
        else if (op == "slice") cmp_str(f, tnr_str_slice(s.s, ptest::from_bits(f[3]), ptest::from_bits(f[4])));
        else if (op == "substring") cmp_str(f, tnr_str_substring(s.s, ptest::from_bits(f[3]), ptest::from_bits(f[4])));
        else if (op == "trim") cmp_str(f, tnr_str_trim(s.s));
        else if (op == "trimStart") cmp_str(f, tnr_str_trim_start(s.s));
        else if (op == "trimEnd") cmp_str(f, tnr_str_trim_end(s.s));
        else if (op == "padStart") cmp_str(f, tnr_str_pad_start(s.s, owned(ptest::unhex(f[3])).s, ptest::from_bits(f[4])));
        else if (op == "padEnd") cmp_str(f, tnr_str_pad_end(s.s, owned(ptest::unhex(f[3])).s, ptest::from_bits(f[4])));
        else if (op == "repeat") cmp_str(f, tnr_str_repeat(s.s, ptest::from_bits(f[3])));
        else if (op == "encodeURIComponent") cmp_str(f, tnr_encode_uri_component(s.s));
        else if (op == "encodeURI") cmp_str(f, tnr_encode_uri(s.s));
        else if (op == "decodeURIComponent") cmp_str(f, tnr_str_decode_uri_component_try(s.s));
        else ADD_FAILURE() << "unknown case " << op;
    }
    EXPECT_GT(checked, 1000u);
    // Catches mismatches beyond the printed ones too.
    EXPECT_EQ(failures, 0u);
}

}  // namespace
