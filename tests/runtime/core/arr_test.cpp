// Arrays: capacities, the index rules, element ownership by kind, the ends,
// splice and slice ranges (against the script language's own answers),
// searches, join and the raw concatenation, Math.max/min, and collectable
// arrays in cycles.

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/core_values.h"
#include "tests/runtime/core/trap_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <vector>
#include <string>

namespace {

using rtest::bits_f64;
using rtest::TrapCapture;
using rtest::traps;

const double k_nan = std::numeric_limits<double>::quiet_NaN();
const double k_inf = std::numeric_limits<double>::infinity();

// Returns a new reference that the caller must release or hand over. The length is passed along,
// so the text may hold NUL bytes.
tnr_str *S(const std::string &text) {
    return tnr_str_new(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}
// Uses up the reference it is given: the bytes are copied first, because the release may free
// them.
std::string take_text(tnr_str *s) {
    std::string t(reinterpret_cast<const char *>(s->bytes), s->len);
    tnr_str_release(s);
    return t;
}

class CoreArr : public ::testing::Test {
protected:
    void SetUp() override { cap.install(); }
    void TearDown() override {
        // Collects before the next test starts, so that cycles left here don't add to the counts
        // that a later test expects.
        tnr_collect_cycles();
        tnr_library_set_sink(nullptr, nullptr);
    }
    // The trap message of body, or "" when it did not trap.
    std::string trap_of(const std::function<void()> &body) {
        cap.install();
        if (!traps(body)) return "";
        // Message and code are joined so that one comparison checks both. The message ends in a
        // newline, hence the "\n|" in the expected texts.
        return cap.message() + "|" + cap.code();
    }
    TrapCapture cap;
};

// Starts with no storage and grows by pushing; the caller owns the result.
tnr_arr *numbers(std::initializer_list<double> values) {
    tnr_arr *a = tnr_arr_new(tnr_arr_f64, 0);
    for (double v : values) tnr_arr_push_f64(a, v);
    return a;
}

TEST_F(CoreArr, CapacitiesDoubleFromFour) {
    struct {
        // The capacity asked for is rounded up to a power of two, at least 4: 5 gives 8 and 1000
        // gives 1024. Asking for 0 allocates no items.
        uint64_t asked, cap;
    } table[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {9, 16}, {1000, 1024}};
    for (const auto &c : table) {
        tnr_arr *a = tnr_arr_new(tnr_arr_f64, c.asked);
        EXPECT_EQ(a->cap, c.cap) << c.asked;
        EXPECT_EQ(a->items == nullptr, c.cap == 0);
        EXPECT_EQ(a->rc, 1);
        EXPECT_EQ(a->len, 0u);
        tnr_arr_release(a);
    }
    tnr_arr *a = tnr_arr_new(tnr_arr_f64, 0);
    // Capacity after each push: storage grows at the first, fifth and ninth, when the slots in use
    // have run out.
    const uint64_t caps[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(tnr_arr_push_f64(a, i), i + 1);
        EXPECT_EQ(a->cap, caps[i]) << "push " << i + 1;
    }
    tnr_arr_release(a);
    // An item can hold a double, so it takes at least 8 bytes. Rounded up, this request would be
    // 2^61 items or 2^64 bytes, which no longer fits in 64 bits, so it must trap and not wrap to a
    // small size.
    EXPECT_EQ(trap_of([] { tnr_arr_new(tnr_arr_f64, (uint64_t{1} << 60) + 1); }), "tarnlex: out of memory\n|TN4017");
    // Kind 5 needs callbacks for its elements and is made with tnr_arr_new_ref, so the plain
    // constructor refuses it.
    EXPECT_EQ(trap_of([] { tnr_arr_new(5, 1); }), "tarnlex: internal error: array kind 5\n|TN4018");
}

TEST_F(CoreArr, IndexRules) {
    tnr_arr *a = numbers({10, 11, 12});
    // Negative zero counts as index 0, although its sign bit is set.
    EXPECT_EQ(tnr_arr_get_f64(a, -0.0), 10);
    struct {
        double index;
        // The index as the message prints it, in the script language's spelling: "NaN" and
        // "Infinity", not the "nan" and "inf" of C.
        const char *shown;
    } bad_get[] = {{1.5, "1.5"}, {-1, "-1"}, {k_nan, "NaN"}, {3, "3"}, {k_inf, "Infinity"}, {-k_inf, "-Infinity"}};
    for (const auto &c : bad_get) {
        EXPECT_EQ(trap_of([&] { tnr_arr_get_f64(a, c.index); }),
                  std::string("tarnlex: RangeError: array index ") + c.shown + " out of bounds (length 3)\n|TN4014");
        // Here it matters just that the bool getter traps on the same indexes; its message is not
        // compared.
        EXPECT_EQ(trap_of([&] { tnr_arr_get_bool(a, c.index); }).empty(), false);
    }
    tnr_arr_set_f64(a, 3, 13);  // appends
    EXPECT_EQ(a->len, 4u);
    // The length is 4 by now. Index 4 would append, but 5 would leave a hole at 4, so it traps and
    // the length stays as it was, as the next message shows.
    EXPECT_EQ(trap_of([&] { tnr_arr_set_f64(a, 5, 1); }),
              "tarnlex: RangeError: array index 5 out of bounds (length 4)\n|TN4014");
    EXPECT_EQ(trap_of([&] { tnr_arr_set_f64(a, 0.5, 1); }),
              "tarnlex: RangeError: array index 0.5 out of bounds (length 4)\n|TN4014");
    tnr_arr_set_f64(a, -0.0, 9);
    EXPECT_EQ(tnr_arr_get_f64(a, 0), 9);
    tnr_arr_release(a);

    tnr_arr *b = tnr_arr_new(tnr_arr_bool, 0);
    tnr_arr_push_bool(b, true);
    tnr_arr_push_bool(b, false);
    // Written straight into the slot, since pushing a bool can't produce such a word.
    b->items[1].word = 7;  // any non-zero word reads as true
    EXPECT_TRUE(tnr_arr_get_bool(b, 0));
    EXPECT_TRUE(tnr_arr_get_bool(b, 1));
    EXPECT_EQ(trap_of([&] { tnr_arr_get_ref(b, 0); }), "tarnlex: internal error: get_ref on a scalar array\n|TN4018");
    tnr_arr_release(b);
}

TEST_F(CoreArr, ElementsAreOwnedByKind) {
    tnr_arr *strs = tnr_arr_new(tnr_arr_str, 0);
    tnr_str *one = S("one");
    tnr_str *two = S("two");
    // A push takes over the reference it is given. The extra retain leaves the test one of its
    // own, so the count can still be read after the array lets go.
    tnr_arr_push_ref(strs, tnr_str_retain(one));
    EXPECT_EQ(one->rc, 2);
    tnr_arr_set_ref(strs, 0, tnr_str_retain(two));  // the old string is released after the store
    EXPECT_EQ(one->rc, 1);
    EXPECT_EQ(two->rc, 2);
    auto *got = static_cast<tnr_str *>(tnr_arr_get_ref(strs, 0));
    EXPECT_EQ(got, two);
    // The getter returns a retained reference, which makes three: the test's, the slot's and the
    // one in got.
    EXPECT_EQ(two->rc, 3);
    tnr_str_release(got);
    // Storing the element already held hands over a reference the caller added.
    tnr_arr_set_ref(strs, 0, tnr_str_retain(two));
    // The retain raised the count to 3 and the store released the slot's former reference, which
    // leaves the test's and the slot's.
    EXPECT_EQ(two->rc, 2);
    auto *popped = static_cast<tnr_str *>(tnr_arr_pop_ref(strs));  // the array's reference moves out
    EXPECT_EQ(popped->rc, 2);
    tnr_str_release(popped);
    tnr_arr_push_ref(strs, tnr_str_retain(one));
    tnr_arr_release(strs);
    // Releasing the array also released the string in its slot, so the test's reference is the
    // last one.
    EXPECT_EQ(one->rc, 1);
    tnr_str_release(one);
    tnr_str_release(two);

    tnr_arr *nested = tnr_arr_new(tnr_arr_arr, 0);
    tnr_arr *inner = numbers({1});
    // Hands over the sole reference to inner, so from here on the array keeps it alive.
    tnr_arr_push_ref(nested, inner);
    auto *got_inner = static_cast<tnr_arr *>(tnr_arr_get_ref(nested, 0));
    EXPECT_EQ(inner->rc, 2);
    tnr_arr_release(got_inner);
    tnr_arr *typed = tnr_arr_new(tnr_arr_bytes, 0);
    tnr_bytes *b = tnr_bytes_new(tnr_bytes_f32, 2);
    tnr_arr_push_ref(typed, b);
    // The getter's reference is given back at once, so the count of 1 checked next is the slot's,
    // and releasing the array frees the bytes.
    tnr_bytes_release(static_cast<tnr_bytes *>(tnr_arr_get_ref(typed, 0)));
    EXPECT_EQ(b->rc, 1);
    tnr_arr_release(nested);  // frees inner (AddressSanitizer reports a leak otherwise)
    tnr_arr_release(typed);

    // Immortal arrays are never counted or freed.
    tnr_arr fixed = {-1, 0, 0, tnr_arr_f64, nullptr, nullptr, nullptr, nullptr};
    // A count of -1 marks the array as immortal. This one lives on the stack, so an attempt to
    // free it would be an error.
    tnr_arr_release(&fixed);
    EXPECT_EQ(tnr_arr_retain_v(&fixed), &fixed);
    EXPECT_EQ(fixed.rc, -1);
}

TEST_F(CoreArr, TheEnds) {
    tnr_arr *a = numbers({});
    // An empty pop is a RangeError of the script, while an empty shift is an internal error: the
    // caller of shift must have made sure that there is an element.
    EXPECT_EQ(trap_of([&] { tnr_arr_pop_f64(a); }), "tarnlex: RangeError: pop() on an empty array\n|TN4014");
    EXPECT_EQ(trap_of([&] { tnr_arr_shift_f64(a); }), "tarnlex: internal error: shift() on an empty array\n|TN4018");
    // Unshift and push return the new length. The array goes from [2] to [1, 2] to [1, 2, 3], and
    // the shift and pop then leave [2].
    EXPECT_EQ(tnr_arr_unshift_f64(a, 2), 1);
    EXPECT_EQ(tnr_arr_unshift_f64(a, 1), 2);
    EXPECT_EQ(tnr_arr_push_f64(a, 3), 3);
    EXPECT_EQ(tnr_arr_shift_f64(a), 1);
    EXPECT_EQ(tnr_arr_pop_f64(a), 3);
    EXPECT_EQ(tnr_arr_len(a), 1);
    tnr_arr *spread = numbers({7, 8});
    // The spread elements go in front in their own order, so [2] becomes [7, 8, 2] and not [8, 7,
    // 2].
    EXPECT_EQ(tnr_arr_unshift_spread(a, spread), 3);
    tnr_arr *empty = numbers({});
    EXPECT_EQ(tnr_arr_unshift_spread(a, empty), 3);
    tnr_arr_release(empty);
    tnr_arr_release(spread);
    const double want[] = {7, 8, 2};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tnr_arr_get_f64(a, i), want[i]);
    tnr_arr *rev = tnr_arr_reverse(a);
    // Reverses in place and returns the same array with one more reference, which the caller has
    // to release.
    EXPECT_EQ(rev, a);
    EXPECT_EQ(a->rc, 2);
    tnr_arr_release(rev);
    EXPECT_EQ(tnr_arr_get_f64(a, 0), 2);
    EXPECT_EQ(tnr_arr_get_f64(a, 2), 7);
    tnr_arr_release(a);

    tnr_arr *b = tnr_arr_new(tnr_arr_bool, 0);
    tnr_arr_push_bool(b, true);
    tnr_arr_unshift_bool(b, false);
    EXPECT_FALSE(tnr_arr_shift_bool(b));
    EXPECT_TRUE(tnr_arr_pop_bool(b));
    tnr_arr_release(b);

    // Spread into itself: two copies, each reference retained once more.
    tnr_arr *strs = tnr_arr_new(tnr_arr_str, 0);
    tnr_str *x = S("x");
    tnr_str *y = S("y");
    tnr_arr_push_ref(strs, tnr_str_retain(x));
    tnr_arr_push_ref(strs, tnr_str_retain(y));
    tnr_arr_push_ref(strs, tnr_str_retain(x));
    EXPECT_EQ(tnr_arr_unshift_spread(strs, strs), 6);
    // The test holds one reference to each string. The six slots hold x four times and y twice,
    // which gives 5 and 3.
    EXPECT_EQ(x->rc, 5);
    EXPECT_EQ(y->rc, 3);
    const char *order[] = {"x", "y", "x", "x", "y", "x"};
    // take_text releases the reference the getter added, so reading the order leaves the counts
    // unchanged.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(take_text(static_cast<tnr_str *>(tnr_arr_get_ref(strs, i))), order[i]);
    auto *first = static_cast<tnr_str *>(tnr_arr_shift_ref(strs));
    EXPECT_EQ(first, x);
    tnr_str_release(first);
    tnr_arr_release(strs);
    EXPECT_EQ(x->rc, 1);
    EXPECT_EQ(y->rc, 1);
    tnr_str_release(x);
    tnr_str_release(y);
}

TEST_F(CoreArr, SpliceAndSliceAgreeWithTheScriptLanguage) {
    tnr_arr *a = numbers({0, 1, 2, 3, 4});
    // A negative start counts from the end: 5 - 2 = 3. Five elements are asked for but two are
    // left there, so 3 and 4 are removed.
    tnr_arr *removed = tnr_arr_splice(a, -2, 5);
    EXPECT_EQ(removed->len, 2u);
    EXPECT_EQ(tnr_arr_get_f64(removed, 0), 3);
    EXPECT_EQ(a->len, 3u);
    tnr_arr_release(removed);
    // NaN counts as 0 both as the start and as the count, so nothing is removed.
    removed = tnr_arr_splice(a, k_nan, k_nan);
    EXPECT_EQ(removed->len, 0u);
    // A result gets exactly the capacity it needs but at least 1, unlike a new array, which starts
    // at 4. The second push below therefore doubles it from 1 to 2.
    EXPECT_EQ(removed->cap, 1u);
    tnr_arr_push_f64(removed, 1);  // the spare slot is usable
    tnr_arr_push_f64(removed, 2);
    EXPECT_EQ(removed->cap, 2u);
    tnr_arr_release(removed);
    tnr_arr_release(a);

    // Each row holds the length, the two arguments as bit patterns, the first index taken and the
    // number of elements taken. Bit patterns carry NaN, infinities and negative zero exactly.
    auto check = [](const char *tag, bool splice) {
        const auto rows = rtest::core_values(tag);
        // Without a minimum, an empty table would let the loop pass without checking anything. A
        // failed ASSERT leaves just this lambda, so the other table is still run.
        ASSERT_GE(rows.size(), 100u);
        for (const auto &row : rows) {
            const int length = std::stoi(row[0]);
            tnr_arr *a = tnr_arr_new(tnr_arr_f64, 0);
            // Each element equals its index, so a value found later tells where it came from.
            for (int i = 0; i < length; ++i) tnr_arr_push_f64(a, i);
            const double x = bits_f64(row[1]);
            const double y = bits_f64(row[2]);
            const uint64_t first = std::stoull(row[3]);
            const uint64_t count = std::stoull(row[4]);
            tnr_arr *r = splice ? tnr_arr_splice(a, x, y) : tnr_arr_slice(a, x, y);
            ASSERT_EQ(r->len, count) << tag << " " << length << " " << x << " " << y;
            EXPECT_EQ(r->cap, count > 0 ? count : 1);
            for (uint64_t i = 0; i < count; ++i) EXPECT_EQ(r->items[i].f64, static_cast<double>(first + i));
            EXPECT_EQ(a->len, splice ? length - count : static_cast<uint64_t>(length));
            // What stays behind keeps its order.
            uint64_t next = 0;
            for (uint64_t i = 0; i < a->len; ++i, ++next) {
                // Jumps over the removed range once. With length 5, first 1 and count 2, the
                // remaining items are compared with 0, then 3, then 4.
                if (splice && next == first && count > 0) next += count;
                EXPECT_EQ(a->items[i].f64, static_cast<double>(next));
            }
            tnr_arr_release(r);
            tnr_arr_release(a);
        }
    };
    check("slice", false);
    check("splice", true);

    // Kind-5 results keep the callbacks; slice retains, splice moves.
    static int live;
    // The callbacks are plain function pointers and can't capture, so the counter is static. It is
    // reset in case the test runs more than once in a process.
    live = 0;
    auto retain = [](void *p) -> void * {
        live += 1;
        return p;
    };
    auto release = [](void *) { live -= 1; };
    tnr_arr *refs = tnr_arr_new_ref(retain, release, nullptr, 0);
    int things[3];
    for (int &t : things) {
        // Counts the reference that the push takes over, because the push itself does not call
        // retain.
        live += 1;
        tnr_arr_push_ref(refs, &t);
    }
    tnr_arr *copy = tnr_arr_slice(refs, 1, k_inf);
    // The slice from 1 to the end retains two elements, so 3 + 2 = 5 references are live.
    EXPECT_EQ(live, 5);
    EXPECT_EQ(copy->retain, refs->retain);
    tnr_arr *moved = tnr_arr_splice(refs, 0, 1);
    // The splice moved its element's reference into the result without calling either callback, so
    // the total stays at 5.
    EXPECT_EQ(live, 5);
    EXPECT_EQ(moved->items[0].ref, &things[0]);
    for (tnr_arr *x : {copy, moved, refs}) tnr_arr_release(x);
    // The copy gives back two references, the spliced array one and the original its remaining
    // two.
    EXPECT_EQ(live, 0);
}

TEST_F(CoreArr, Searches) {
    tnr_arr *a = numbers({1, 0.0, k_nan, 2});
    // The two searches differ on NaN: index_of compares with strict equality, under which NaN
    // equals nothing, while includes treats NaN as equal to itself. Both treat the two zeros as
    // equal.
    EXPECT_EQ(tnr_arr_index_of_f64(a, k_nan), -1);
    EXPECT_TRUE(tnr_arr_includes_f64(a, k_nan));
    EXPECT_EQ(tnr_arr_index_of_f64(a, -0.0), 1);
    EXPECT_TRUE(tnr_arr_includes_f64(a, -0.0));
    EXPECT_EQ(tnr_arr_index_of_f64(a, 2), 3);
    EXPECT_FALSE(tnr_arr_includes_f64(a, 3));
    tnr_arr_release(a);
    tnr_arr *none = numbers({1});
    // A search for NaN must not match an ordinary number.
    EXPECT_FALSE(tnr_arr_includes_f64(none, k_nan));
    tnr_arr_release(none);

    tnr_arr *b = tnr_arr_new(tnr_arr_bool, 0);
    tnr_arr_push_bool(b, false);
    tnr_arr_push_bool(b, true);
    // Any non-zero word is true, so the search has to compare truth values; comparing the word
    // with 1 would miss this slot.
    b->items[1].word = 2;
    EXPECT_EQ(tnr_arr_index_of_bool(b, true), 1);
    EXPECT_EQ(tnr_arr_index_of_bool(b, false), 0);
    tnr_arr_pop_bool(b);
    EXPECT_FALSE(tnr_arr_includes_bool(b, true));
    tnr_arr_release(b);

    tnr_arr *s = tnr_arr_new(tnr_arr_str, 0);
    tnr_arr_push_ref(s, S("a"));
    tnr_arr_push_ref(s, S("b"));
    tnr_str *probe = S("b");  // equal bytes, another string
    EXPECT_EQ(tnr_arr_index_of_ref(s, probe), 1);
    EXPECT_TRUE(tnr_arr_includes_ref(s, probe));
    tnr_str_release(probe);
    tnr_arr_release(s);

    tnr_arr *nested = tnr_arr_new(tnr_arr_arr, 0);
    tnr_arr *inner = numbers({});
    tnr_arr *twin = numbers({});
    tnr_arr_push_ref(nested, static_cast<tnr_arr *>(tnr_arr_retain_v(inner)));
    EXPECT_EQ(tnr_arr_index_of_ref(nested, inner), 0);  // identity for other kinds
    // The twin is just as empty as inner, but it is another array and so is not found.
    EXPECT_FALSE(tnr_arr_includes_ref(nested, twin));
    tnr_arr_release(nested);
    tnr_arr_release(inner);
    tnr_arr_release(twin);
}

TEST_F(CoreArr, JoinAgreesWithTheScriptLanguage) {
    tnr_str *comma = S(",");
    tnr_arr *a = numbers({1, 2.5, k_nan});
    EXPECT_EQ(take_text(tnr_arr_join(a, comma)), "1,2.5,NaN");
    tnr_arr_release(a);
    tnr_arr *b = tnr_arr_new(tnr_arr_bool, 0);
    tnr_arr_push_bool(b, true);
    tnr_arr_push_bool(b, false);
    EXPECT_EQ(take_text(tnr_arr_join(b, comma)), "true,false");
    tnr_arr_release(b);
    tnr_arr *e = tnr_arr_new(tnr_arr_arr, 0);
    // An empty array joins to "" whatever its kind; the trap below needs an element that has no
    // text form.
    EXPECT_EQ(take_text(tnr_arr_join(e, comma)), "");
    tnr_arr_push_ref(e, numbers({}));
    EXPECT_EQ(trap_of([&] { tnr_arr_join(e, comma); }), "tarnlex: internal error: join on a ref-element array\n|TN4018");
    tnr_arr_release(e);
    // Long texts grow the buffer many times.
    tnr_arr *s = tnr_arr_new(tnr_arr_str, 0);
    std::string want;
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 0 to 6 * 13 = 78. Every seventh piece is empty and must still get its
        // separator.
        const std::string piece(static_cast<size_t>(i % 7) * 13, static_cast<char>('a' + i % 26));
        tnr_arr_push_ref(s, S(piece));
        if (i) want += ",";
        want += piece;
    }
    EXPECT_EQ(take_text(tnr_arr_join(s, comma)), want);
    tnr_arr_release(s);
    tnr_str_release(comma);

    const auto rows = rtest::core_values("join");
    ASSERT_GE(rows.size(), 50u);
    for (const auto &row : rows) {
        // A row holds the separator in hex, the number of values n, then n bit patterns and last
        // the expected text in hex, at index 2 + n.
        tnr_str *sep = S(rtest::unhex(row[0]));
        const int n = std::stoi(row[1]);
        tnr_arr *nums = tnr_arr_new(tnr_arr_f64, 0);
        for (int i = 0; i < n; ++i) tnr_arr_push_f64(nums, bits_f64(row[2 + i]));
        EXPECT_EQ(take_text(tnr_arr_join(nums, sep)), rtest::unhex(row[2 + n]));
        tnr_arr_release(nums);
        tnr_str_release(sep);
    }
}

TEST_F(CoreArr, RawConcatenationAndMathOverArrays) {
    tnr_arr *strings = tnr_arr_new(tnr_arr_str, 0);
    tnr_arr *subs = tnr_arr_new(tnr_arr_str, 0);
    EXPECT_EQ(take_text(tnr_str_raw(strings, subs)), "");
    for (const char *t : {"a", "b", "c"}) tnr_arr_push_ref(strings, S(t));
    tnr_arr_push_ref(subs, S("1"));
    // Three strings have two gaps. The single substitution fills the first, and the second gets
    // nothing.
    EXPECT_EQ(take_text(tnr_str_raw(strings, subs)), "a1bc");
    for (const char *t : {"2", "3", "4"}) tnr_arr_push_ref(subs, S(t));  // beyond the gaps: ignored
    EXPECT_EQ(take_text(tnr_str_raw(strings, subs)), "a1b2c");
    tnr_arr_release(strings);
    tnr_arr_release(subs);

    // Both orders of the two zeros are listed, because a plain comparison finds them equal and
    // would keep whichever came first. Over no values, max is -Infinity and min is Infinity, so
    // that any number would replace them.
    struct {
        std::initializer_list<double> values;
        double max, min;
    } table[] = {
        {{-0.0, 0.0}, 0.0, -0.0}, {{0.0, -0.0}, 0.0, -0.0}, {{}, -k_inf, k_inf},
        {{1, k_nan, 3}, k_nan, k_nan}, {{3, -2, 7.5}, 7.5, -2}, {{-k_inf}, -k_inf, -k_inf},
    };
    for (const auto &c : table) {
        tnr_arr *a = numbers(c.values);
        const double mx = tnr_math_max_arr(a);
        const double mn = tnr_math_min_arr(a);
        // NaN is not equal to itself, so EXPECT_EQ can't check it. One NaN among the values makes
        // both results NaN.
        if (std::isnan(c.max)) {
            EXPECT_TRUE(std::isnan(mx));
            EXPECT_TRUE(std::isnan(mn));
        } else {
            EXPECT_EQ(mx, c.max);
            // EXPECT_EQ accepts 0.0 for -0.0, so the sign is compared separately.
            EXPECT_EQ(std::signbit(mx), std::signbit(c.max));
            EXPECT_EQ(mn, c.min);
            EXPECT_EQ(std::signbit(mn), std::signbit(c.min));
        }
        tnr_arr_release(a);
    }
}

// Random sequences of operations on a string array against a plain vector:
// contents, lengths and (through AddressSanitizer) every reference count.
TEST_F(CoreArr, RandomOperationsMatchAPlainModel) {
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 rng(20261218);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint64_t>(n)); };
    // Picks a range argument from -(len + 1) to len + 1, NaN or an infinity, so that values just
    // past either end come up too.
    auto bound = [&](size_t len) -> double {
        switch (pick(4)) {
        case 0: return pick(static_cast<int>(len) + 2);
        case 1: return -pick(static_cast<int>(len) + 2);
        case 2: return k_nan;
        default: return pick(2) ? k_inf : -k_inf;
        }
    };
    // The script rule for a range bound, on the model.
    auto norm = [](double d, size_t len) -> size_t {
        // NaN becomes 0, and a negative value counts from the end. For length 5, -2 gives 3, -9
        // gives -4 and then 0, and Infinity gives 5. The clamping must come before the cast, since
        // converting a double that is out of range to size_t is undefined.
        double t = std::isnan(d) ? 0 : std::trunc(d);
        if (t < 0) t += static_cast<double>(len);
        if (t < 0) t = 0;
        if (t > static_cast<double>(len)) t = static_cast<double>(len);
        return static_cast<size_t>(t);
    };
    for (int round = 0; round < 40; ++round) {
        // Starting capacities from 0 to 5 cover arrays without storage as well as ones with spare
        // slots.
        tnr_arr *a = tnr_arr_new(tnr_arr_str, static_cast<uint64_t>(pick(6)));
        std::vector<std::string> model;
        for (int step = 0; step < 200; ++step) {
            char label[16];
            std::snprintf(label, sizeof label, "s%d", pick(1000));
            const std::string text = label;
            const size_t len = model.size();
            switch (pick(9)) {
            case 0: tnr_arr_push_ref(a, S(text)); model.push_back(text); break;
            case 1: tnr_arr_unshift_ref(a, S(text)); model.insert(model.begin(), text); break;
            case 2:
                if (len) {
                    EXPECT_EQ(take_text(static_cast<tnr_str *>(tnr_arr_pop_ref(a))), model.back());
                    model.pop_back();
                }
                break;
            case 3:
                if (len) {
                    EXPECT_EQ(take_text(static_cast<tnr_str *>(tnr_arr_shift_ref(a))), model.front());
                    model.erase(model.begin());
                }
                break;
            case 4: {
                // The index may equal the length, in which case the store appends and the model
                // has to do the same.
                const size_t i = static_cast<size_t>(pick(static_cast<int>(len) + 1));
                tnr_arr_set_ref(a, static_cast<double>(i), S(text));
                if (i == len) model.push_back(text); else model[i] = text;
                break;
            }
            case 5: {
                const double st = bound(len), dc = bound(len);
                tnr_arr *r = tnr_arr_splice(a, st, dc);
                const size_t from = norm(st, len);
                const double dct = std::isnan(dc) ? 0 : std::trunc(dc);
                // The count is capped at 1e18 before the cast, since Infinity has no size_t value,
                // and then at what is left after the start. With length 5, start -2 and count 5,
                // from is 3 and two elements go.
                const size_t count = dct <= 0 ? 0 : std::min(static_cast<size_t>(std::min(dct, 1e18)), len - from);
                ASSERT_EQ(r->len, count);
                // Compares with the model while it still holds the removed elements; the erase has
                // to come after this loop.
                for (size_t i = 0; i < count; ++i) EXPECT_EQ(take_text(static_cast<tnr_str *>(tnr_arr_get_ref(r, static_cast<double>(i)))), model[from + i]);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(from), model.begin() + static_cast<std::ptrdiff_t>(from + count));
                tnr_arr_release(r);
                break;
            }
            case 6: {
                const double st = bound(len), en = bound(len);
                tnr_arr *r = tnr_arr_slice(a, st, en);
                const size_t from = norm(st, len), to = norm(en, len);
                // When the end lies before the start the slice is empty. The test avoids the
                // unsigned subtraction, which would wrap to a huge length.
                ASSERT_EQ(r->len, to > from ? to - from : 0);
                for (size_t i = 0; i < r->len; ++i) EXPECT_EQ(take_text(static_cast<tnr_str *>(tnr_arr_get_ref(r, static_cast<double>(i)))), model[from + i]);
                tnr_arr_release(r);
                break;
            }
            case 7: {
                // Reverse returns the array with an added reference; releasing it at once keeps
                // a's own count at 1.
                tnr_arr_release(tnr_arr_reverse(a));
                std::reverse(model.begin(), model.end());
                break;
            }
            default: {
                // Each self-spread doubles the length, so without this limit the array could grow
                // exponentially over the 200 steps.
                if (len < 50) {
                    // A vector can't insert a range of its own elements, so the model needs a
                    // separate copy.
                    const auto copy = model;
                    tnr_arr_unshift_spread(a, a);
                    model.insert(model.begin(), copy.begin(), copy.end());
                }
                break;
            }
            }
            // Stops the test here on a mismatch, because later steps choose indexes and ranges by
            // the model's length.
            ASSERT_EQ(a->len, model.size());
        }
        // No reference gained or lost along the way: each string's count is
        // the number of slots holding it (spreading into itself shares them).
        std::map<tnr_str *, int64_t> holds;
        for (size_t i = 0; i < model.size(); ++i) {
            // Reads the slot directly, since the getter would add a reference and spoil the count
            // compared below.
            auto *s = static_cast<tnr_str *>(a->items[i].ref);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(s->bytes), s->len), model[i]);
            holds[s] += 1;
        }
        // The test keeps no string reference of its own, so the slots account for the whole count.
        for (const auto &[s, n] : holds) EXPECT_EQ(s->rc, n);
        tnr_arr_release(a);
    }
}

TEST_F(CoreArr, CollectableArraysInCyclesAreFreedOnce) {
    // Clears earlier garbage first, so that the numbers returned below count just the arrays made
    // in this test.
    tnr_collect_cycles();
    // An array that holds itself.
    tnr_arr *self = tnr_arr_new_ref(&tnr_arr_retain_v, &tnr_arr_release_v, &tnr_arr_trace_v, 0);
    tnr_arr_push_ref(self, tnr_arr_retain_v(self));
    // One reference is the test's and one sits in the array's own slot. After the release the
    // slot's is left, so counting alone can't free the array.
    EXPECT_EQ(self->rc, 2);
    tnr_arr_release(self);
    EXPECT_EQ(tnr_collect_cycles(), 1u);

    // A ring of three, with a plain string array hanging off it.
    tnr_arr *ring[3];
    for (tnr_arr *&r : ring) r = tnr_arr_new_ref(&tnr_arr_retain_v, &tnr_arr_release_v, &tnr_arr_trace_v, 1);
    // Each array holds the next, 0 to 1 to 2 and back to 0, so all three keep a count of 1 once
    // the test lets go.
    for (int i = 0; i < 3; ++i) tnr_arr_push_ref(ring[i], tnr_arr_retain_v(ring[(i + 1) % 3]));
    for (tnr_arr *r : ring) tnr_arr_release(r);
    EXPECT_EQ(tnr_collect_cycles(), 3u);

    // A reachable cycle survives, and goes once its root does.
    tnr_arr *a = tnr_arr_new_ref(&tnr_arr_retain_v, &tnr_arr_release_v, &tnr_arr_trace_v, 0);
    tnr_arr *b = tnr_arr_new_ref(&tnr_arr_retain_v, &tnr_arr_release_v, &tnr_arr_trace_v, 0);
    tnr_arr_push_ref(a, tnr_arr_retain_v(b));
    tnr_arr_push_ref(b, tnr_arr_retain_v(a));
    // b lives on through a's slot, and a through the test's own reference, so the collection must
    // free neither.
    tnr_arr_release(b);
    EXPECT_EQ(tnr_collect_cycles(), 0u);
    // Reads b through a, which shows that the collection left its contents in place.
    EXPECT_EQ(tnr_arr_len(static_cast<tnr_arr *>(a->items[0].ref)), 1);
    // A slice of a collectable array is collectable too and joins the cycle.
    tnr_arr *s = tnr_arr_slice(a, 0, 1);
    EXPECT_NE(s->trace, nullptr);
    // No slot holds the slice, so this release frees it and gives back its reference to b. That
    // leaves a and b, the two counted below.
    tnr_arr_release(s);
    tnr_arr_release(a);
    EXPECT_EQ(tnr_collect_cycles(), 2u);
}

}  // namespace
