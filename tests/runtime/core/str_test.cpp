// String objects: statics, allocation and the spare buffer, release,
// concatenation with its in-place path, comparison and predicates.

#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"
#include "runtime/core/tnr_utf16.h"
#include "tests/runtime/core/trap_capture.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds string objects directly, runs the string operations on them and checks count, length,
// capacity and bytes against fixed values. Comparing pointers shows whether a result is the
// operand itself, the kept spare buffer or another block. tnr_str_spare is global state shared by
// the tests, so the fixture empties it around each test, and loops that depend on placement empty
// it again after each case. Trap cases run inside rtest::traps, and the code is then read from
// cap.
tnr_str *mk(const std::string &text) { return tnr_str_new(reinterpret_cast<const uint8_t *>(text.data()), text.size()); }

std::string text(const tnr_str *s) { return std::string(reinterpret_cast<const char *>(s->bytes), s->len); }

// A heap string with count 1, the given text and capacity.
tnr_str *with_capacity(const std::string &t, size_t cap) {
    tnr_str *s = tnr_str_new(nullptr, 0);
    // Capacity does not count the terminator: a text of 500 bytes may have capacity 500, and its
    // zero then goes to bytes[500]. The text must not be longer than cap, because the copy below
    // does not check.
    s = tnr_str_regrow(s, cap);
    std::memcpy(s->bytes, t.data(), t.size());
    s->len = t.size();
    s->bytes[s->len] = 0;
    return s;
}

class CoreStr : public ::testing::Test {
protected:
    void SetUp() override {
        cap.install();
        // A buffer left in the spare could be taken by a later concatenation, which would then
        // show the capacity of that buffer instead of the one the test expects.
        std::free(tnr_str_spare);
        tnr_str_spare = nullptr;
    }
    void TearDown() override {
        std::free(tnr_str_spare);
        tnr_str_spare = nullptr;
        // Index entries refer to strings by address, so they are cleared before another test can
        // get a string at the same address.
        tnr_sidx_reset_all();
        // The sink is removed while cap still exists; cap is destroyed with the fixture, after
        // TearDown.
        tnr_library_set_sink(nullptr, nullptr);
    }
    rtest::TrapCapture cap;
};

TEST_F(CoreStr, StaticsAreImmortalAndTerminated) {
    for (int c = 0; c < 128; ++c) {
        const tnr_str *s = tnr_str_ascii(static_cast<uint8_t>(c));
        // A count of -1 marks an immortal string; the retain and release calls further down must
        // leave it at that value.
        ASSERT_EQ(s->rc, -1);
        ASSERT_EQ(s->len, 1u);
        ASSERT_EQ(s->cap, 1u);
        ASSERT_EQ(s->bytes[0], c);
        ASSERT_EQ(s->bytes[1], 0);
    }
    struct Lit {
        const tnr_str *s;
        std::string t;
    };
    for (const Lit &l : {Lit{tnr_str_lit(tnr_lit_empty), ""}, Lit{tnr_str_lit(tnr_lit_true), "true"},
                         Lit{tnr_str_lit(tnr_lit_false), "false"}, Lit{tnr_str_lit(tnr_lit_fffd), "\xEF\xBF\xBD"}}) {
        EXPECT_EQ(l.s->rc, -1);
        EXPECT_EQ(text(l.s), l.t);
        // Literals have no room to grow: the replacement character has length 3 and capacity 3,
        // with the terminator behind.
        EXPECT_EQ(l.s->cap, l.s->len);
        EXPECT_EQ(l.s->bytes[l.s->len], 0);
    }
    EXPECT_EQ(tnr_bool_to_scrstr(true), tnr_str_lit(tnr_lit_true));
    EXPECT_EQ(tnr_bool_to_scrstr(false), tnr_str_lit(tnr_lit_false));

    // Retain and release leave statics alone.
    tnr_str *t = tnr_str_lit(tnr_lit_true);
    EXPECT_EQ(tnr_str_retain_v(t), t);
    tnr_str_release(t);
    tnr_str_release_v(t);
    tnr_str_release(nullptr);
    EXPECT_EQ(t->rc, -1);
    EXPECT_EQ(tnr_str_to_well_formed(t), t);
    EXPECT_TRUE(tnr_str_is_well_formed(t));
}

TEST_F(CoreStr, NewCopiesExactlyAndNeverTakesTheSpare) {
    tnr_str *big = with_capacity("x", 1000);
    tnr_str_release(big);
    ASSERT_EQ(tnr_str_spare, big);
    // The length is given because the text holds a zero byte; built from the bare literal it would
    // end after "a".
    tnr_str *s = mk(std::string("a\0b", 3));
    EXPECT_NE(s, big);
    EXPECT_EQ(s->rc, 1);
    EXPECT_EQ(s->len, 3u);
    EXPECT_EQ(s->cap, 3u);
    EXPECT_EQ(text(s), std::string("a\0b", 3));
    EXPECT_EQ(s->bytes[3], 0);
    EXPECT_EQ(tnr_str_spare, big);
    tnr_str_release(s);
    tnr_str *e = tnr_str_new(nullptr, 0);
    EXPECT_EQ(e->len, 0u);
    EXPECT_EQ(e->bytes[0], 0);
    tnr_str_release(e);
}

TEST_F(CoreStr, SpareRuleAndReplacement) {
    tnr_str *s600 = with_capacity("abc", 600);
    tnr_str_release(s600);
    ASSERT_EQ(tnr_str_spare, s600);  // capacity 600 >= 512: kept

    struct Case {
        size_t need;
        bool takes;
    };
    // The spare is taken when the need is at most its capacity and at least a quarter of it. For
    // 600 the quarter is 150, so 149 is refused (four times 149 is 596) and 150 is taken, while
    // 601 no longer fits.
    for (const Case c : {Case{100, false}, Case{149, false}, Case{150, true}, Case{600, true}, Case{601, false}}) {
        tnr_str *r = tnr_str_alloc_raw(c.need, c.need);
        EXPECT_EQ(r == s600, c.takes) << c.need;
        EXPECT_EQ(r->rc, 1);
        EXPECT_EQ(r->len, c.need);
        // A reused buffer keeps its capacity of 600 even for a need of 150; a new one gets just
        // what was asked for.
        EXPECT_EQ(r->cap, c.takes ? 600u : c.need) << c.need;
        r->bytes[r->len] = 0;
        if (c.takes) {
            ASSERT_EQ(tnr_str_spare, nullptr);
            tnr_str_release(r);  // back to the spare
            ASSERT_EQ(tnr_str_spare, s600);
        } else {
            tnr_str_release(r);
            // Of the refused cases only 601 reaches the 512 limit and pushes s600 out. After the
            // release r is compared as an address and not read.
            ASSERT_EQ(tnr_str_spare, c.need >= 512 ? r : s600);
            if (c.need >= 512) {  // every qualifying release replaces the spare
                // The former s600 is no longer the spare, so a new one takes its place for the
                // checks after the loop.
                s600 = with_capacity("abc", 600);
                tnr_str_release(s600);
            }
        }
    }
    // Below 512 the buffer is freed and the spare stays.
    tnr_str *small = with_capacity("x", 511);
    tnr_str_release(small);
    EXPECT_EQ(tnr_str_spare, s600);
    // A smaller qualifying release still replaces a larger spare.
    tnr_str *s512 = with_capacity("x", 512);
    tnr_str_release(s512);
    EXPECT_EQ(tnr_str_spare, s512);
}

TEST_F(CoreStr, ConcatInPlaceOnAUniqueString) {
    // Going in place needs a count of 1 and enough room: here 10 + 5 = 15 bytes fit in 64.
    tnr_str *x = with_capacity("0123456789", 64);
    tnr_str *five = mk("abcde");
    // Opened after both operands exist, so that it counts the concatenation alone.
    testsupport::AllocScope scope;
    tnr_str *r = tnr_str_concat(x, five);
    EXPECT_EQ(scope.allocations(), 0u);
    ASSERT_EQ(r, x);
    // The result is a second reference to the same object: the caller still holds x and now owns r
    // too, and each needs its own release. The longer text is visible through both.
    EXPECT_EQ(x->rc, 2);
    EXPECT_EQ(x->len, 15u);
    EXPECT_EQ(text(x), "0123456789abcde");
    EXPECT_EQ(x->bytes[15], 0);
    tnr_str_release(x);  // the caller's old reference
    EXPECT_EQ(x->rc, 1);
    tnr_str_release(r);
    tnr_str_release(five);
}

TEST_F(CoreStr, ConcatCapacityRules) {
    struct Case {
        const char *what;
        std::string a;
        size_t a_cap;  // 0: the immortal "true"
        int a_extra_refs;
        bool self;
        size_t b_len;
        size_t expect_cap;
    };
    // The growth rule works on the old capacity: 4 gives 6 + 16 = 22, and 2 gives 19, which is
    // less than the total of 102. In the self case 8 bytes would fit in 64, yet a new string of 96
    // + 16 = 112 is made. The shared total of 512 gives 768.
    const std::vector<Case> cases = {
        // Unique but too small: one and a half plus 16, or the total if larger.
        {"unique small", "abcd", 4, 0, false, 10, 22},
        {"unique total wins", "ab", 2, 0, false, 100, 102},
        // Concatenating a string with itself never goes in place.
        {"self", "abcd", 64, 0, true, 4, 112},
        // Shared: exactly the total below 512, then one and a half of it.
        {"shared below 512", "abcd", 64, 1, false, 10, 14},
        {"shared from 512", std::string(500, 'a'), 500, 1, false, 12, 768},
        // Immortal literal: always allocates.
        {"immortal", "true", 0, 0, false, 3, 7},
    };
    for (const Case &c : cases) {
        tnr_str *a = c.a_cap == 0 ? tnr_str_lit(tnr_lit_true) : with_capacity(c.a, c.a_cap);
        for (int i = 0; i < c.a_extra_refs; ++i) tnr_str_retain(a);
        tnr_str *b = c.self ? a : mk(std::string(c.b_len, 'b'));
        // Read after the extra retains: a result in a new string must leave the count of a as it
        // was.
        const int64_t a_rc = a->rc;
        tnr_str *r = tnr_str_concat(a, b);
        EXPECT_NE(r, a) << c.what;
        EXPECT_EQ(a->rc, a_rc) << c.what;
        EXPECT_EQ(r->rc, 1) << c.what;
        EXPECT_EQ(r->cap, c.expect_cap) << c.what;
        EXPECT_EQ(text(r), c.a + (c.self ? c.a : std::string(c.b_len, 'b'))) << c.what;
        EXPECT_EQ(r->bytes[r->len], 0) << c.what;
        tnr_str_release(r);
        if (!c.self) tnr_str_release(b);
        // One release more than there are extra references, for the one from creation. On the
        // immortal string this changes nothing.
        for (int i = 0; i <= c.a_extra_refs; ++i) tnr_str_release(a);
        // The result with capacity 768 becomes the spare when released. Emptying it keeps one case
        // from deciding the placement in the next.
        std::free(tnr_str_spare);
        tnr_str_spare = nullptr;
    }
}

TEST_F(CoreStr, ConcatReusesTheSpareWhenTheTotalFits) {
    for (size_t total : {100u, 150u, 600u}) {
        tnr_str *s600 = with_capacity("z", 600);
        tnr_str_release(s600);
        tnr_str *a = mk(std::string(total / 2, 'a'));
        tnr_str_retain(a);  // shared: no in-place path
        tnr_str *b = mk(std::string(total - total / 2, 'b'));
        tnr_str *r = tnr_str_concat(a, b);
        // It is the plain total that has to fit the spare, not the grown capacity: a shared total
        // of 600 would otherwise ask for 900, but still takes the buffer of 600. A total of 100 is
        // below the quarter and gets its own string.
        EXPECT_EQ(r == s600, total >= 150) << total;
        EXPECT_EQ(r->cap, total >= 150 ? 600u : total) << total;
        EXPECT_EQ(r->len, total);
        tnr_str_release(r);
        tnr_str_release(a);
        tnr_str_release(a);
        tnr_str_release(b);
        std::free(tnr_str_spare);
        tnr_str_spare = nullptr;
    }
}

TEST_F(CoreStr, RepeatedAppendsMostlyStayInPlace) {
    tnr_str *acc = mk("");
    tnr_str *piece = mk("0123456789");
    int moved = 0;
    for (int i = 0; i < 10000; ++i) {
        tnr_str *next = tnr_str_concat(acc, piece);
        if (next != acc) moved += 1;
        // Right in both cases: after an in-place append this drops the count from 2 to 1, after a
        // move it gives up the old string.
        tnr_str_release(acc);
        acc = next;
    }
    EXPECT_EQ(acc->len, 100000u);
    EXPECT_EQ(acc->rc, 1);
    // Each move takes the capacity to one and a half times plus 16, so 100000 bytes need about 20
    // moves; the bound leaves room for small changes of the rule.
    EXPECT_LT(moved, 40);  // geometric growth
    tnr_str_release(acc);
    tnr_str_release(piece);
}

TEST_F(CoreStr, ConcatOverflowTrapsOutOfMemory) {
    // Only the lengths are read before the check, so a fake header will do.
    tnr_str_static<1> huge{1, SIZE_MAX - 20, SIZE_MAX - 20, {0}};
    // With these 4 bytes the total is SIZE_MAX - 16, which does not wrap by itself. It must still
    // be refused, since header and terminator no longer fit beside it.
    tnr_str *b = mk("0123");
    tnr_str *ok = nullptr;
    EXPECT_TRUE(rtest::traps([&] { ok = tnr_str_concat(tnr_str_lit(huge), b); }));
    // The trap leaves the lambda before the assignment, so the pointer keeps its first value.
    EXPECT_EQ(ok, nullptr);
    EXPECT_EQ(cap.code(), "TN4017");
    EXPECT_EQ(cap.message(), "tarnlex: out of memory\n");
    tnr_str_release(b);
}

TEST_F(CoreStr, RegrowAcceptsOnlyAnUnsharedHeapString) {
    tnr_str *s = mk("hello");
    s = tnr_str_regrow(s, 100);
    EXPECT_EQ(s->cap, 100u);
    EXPECT_EQ(text(s), "hello");
    EXPECT_EQ(s->bytes[5], 0);
    // Shrinking is allowed down to the length itself; the "short" case below asks for one byte
    // less and traps.
    s = tnr_str_regrow(s, 5);
    EXPECT_EQ(s->cap, 5u);
    EXPECT_EQ(text(s), "hello");

    struct Case {
        const char *what;
        tnr_str *target;
        size_t capacity;
    };
    tnr_str *shared = mk("ab");
    tnr_str_retain(shared);
    const Case bad[] = {
        {"shared", shared, 10},
        {"immortal", tnr_str_lit(tnr_lit_true), 10},
        {"short", s, 4},
        {"null", nullptr, 4},
    };
    for (const Case &c : bad) {
        // Installed anew for each case, so that the code read below comes from this trap and not
        // from the one before.
        cap.install();
        EXPECT_TRUE(rtest::traps([&] { tnr_str_regrow(c.target, c.capacity); })) << c.what;
        EXPECT_EQ(cap.code(), "TN4018") << c.what;
    }
    EXPECT_EQ(text(s), "hello");
    tnr_str_release(shared);
    tnr_str_release(shared);
    tnr_str_release(s);
}

TEST_F(CoreStr, EqualityAndOrder) {
    struct Case {
        std::string a, b;
        bool eq;
        int cmp;
        int cmp_u16;
    };
    // The plain order follows the bytes, which in UTF-8 is code point order: 0xEF is below 0xF0,
    // so U+FF61 comes before U+1F600. In UTF-16 the first unit of U+1F600 is 0xD83D, below 0xFF61,
    // and the order turns round. The 0x7F case fails if bytes are compared as signed values.
    const std::vector<Case> cases = {
        {"", "", true, 0, 0},
        {"", "a", false, -1, -1},
        {"abc", "abc", true, 0, 0},
        {"abc", "abd", false, -1, -1},
        {"abd", "abc", false, 1, 1},
        {"ab", "abc", false, -1, -1},
        {"abc", "ab", false, 1, 1},
        {std::string("a\0", 2), "a", false, 1, 1},
        {"\x7f", "\xc2\x80", false, -1, -1},
        // U+FF61 against U+1F600: code point order and UTF-16 order disagree.
        {"\xEF\xBD\xA1", "\xF0\x9F\x98\x80", false, -1, 1},
        {"\xF0\x9F\x98\x80", "\xEF\xBD\xA1", false, 1, -1},
        // Two supplementary characters: ordered by their full code points.
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", false, -1, -1},
        {"\xF0\x90\x80\x80", "\xF0\x9F\x98\x80", false, -1, -1},
        {"x\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x80", true, 0, 0},
        // U+E000 (a unit above every surrogate) against U+10000.
        {"\xEE\x80\x80", "\xF0\x90\x80\x80", false, -1, 1},
    };
    for (const Case &c : cases) {
        tnr_str *a = mk(c.a);
        tnr_str *b = mk(c.b);
        EXPECT_EQ(tnr_str_eq(a, b), c.eq) << c.a << " | " << c.b;
        EXPECT_EQ(tnr_str_cmp(a, b), c.cmp) << c.a << " | " << c.b;
        EXPECT_EQ(tnr_str_cmp_u16(a, b), c.cmp_u16) << c.a << " | " << c.b;
        EXPECT_TRUE(tnr_str_eq(a, a));
        EXPECT_EQ(tnr_str_cmp_u16(a, a), 0);
        tnr_str_release(a);
        tnr_str_release(b);
    }
}

TEST_F(CoreStr, BytePredicates) {
    struct Case {
        std::string s, sub;
        bool includes, starts, ends;
    };
    // An empty part is found everywhere, even in an empty text. The case with a zero byte shows
    // that lengths count and not terminators.
    const std::vector<Case> cases = {
        {"", "", true, true, true},
        {"abc", "", true, true, true},
        {"abc", "abc", true, true, true},
        {"abc", "b", true, false, false},
        {"abc", "a", true, true, false},
        {"abc", "c", true, false, true},
        {"abc", "abcd", false, false, false},
        {"abc", "d", false, false, false},
        {"", "a", false, false, false},
        {std::string("a\0b", 3), std::string("\0", 1), true, false, false},
        {"h\xC3\xA9llo", "\xC3\xA9", true, false, false},
    };
    for (const Case &c : cases) {
        tnr_str *s = mk(c.s);
        tnr_str *sub = mk(c.sub);
        EXPECT_EQ(tnr_str_includes(s, sub), c.includes) << c.s << " | " << c.sub;
        EXPECT_EQ(tnr_str_starts_with(s, sub), c.starts) << c.s << " | " << c.sub;
        EXPECT_EQ(tnr_str_ends_with(s, sub), c.ends) << c.s << " | " << c.sub;
        tnr_str_release(s);
        tnr_str_release(sub);
    }
}

TEST_F(CoreStr, Utf16Length) {
    struct Case {
        std::string s;
        double units;
    };
    // Characters of one to three bytes are one unit, those of four bytes two: the mixed text gives
    // 1 + 1 + 1 + 2 + 1 = 6. The long text goes past what 16 bits can count.
    const std::vector<Case> cases = {
        {"", 0},
        {"hello", 5},
        {"\xF0\x9F\x98\x80", 2},
        {"\xC3\xA9", 1},
        {"\xE2\x82\xAC", 1},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", 6},
        {std::string(70000, 'a') + "\xF0\x9F\x98\x80", 70002},
    };
    for (const Case &c : cases) {
        tnr_str *s = mk(c.s);
        EXPECT_EQ(tnr_str_utf16_len(s), c.units);
        EXPECT_EQ(tnr_str_utf16_len(s), c.units);  // cached
        tnr_str_release(s);
    }
    EXPECT_EQ(tnr_str_utf16_len(tnr_str_lit(tnr_lit_fffd)), 1.0);
}

TEST_F(CoreStr, ReleasePurgesIndexEntries) {
    tnr_str *s = mk("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(tnr_str_utf16_len(s), 3.0);
    tnr_sidx_entry *e = tnr_sidx(s);
    EXPECT_EQ(e->str, s);
    tnr_str_release(s);
    // The entry outlives the string, so it can be read here. If it kept the address, a new string
    // allocated there could be answered from the old index.
    EXPECT_EQ(e->str, nullptr);
}

TEST_F(CoreStr, NullOperandsTrapInsteadOfCrashing) {
    tnr_str *a = mk("a");
    EXPECT_TRUE(rtest::traps([&] { tnr_str_concat(a, nullptr); }));
    EXPECT_EQ(cap.code(), "TN4018");
    cap.install();
    EXPECT_TRUE(rtest::traps([&] { tnr_str_cmp(nullptr, a); }));
    EXPECT_EQ(cap.code(), "TN4018");
    tnr_str_release(a);
}

}  // namespace
