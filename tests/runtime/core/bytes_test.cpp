// Typed arrays and DataView: lengths, conversions, bounds, views over shared
// storage, ranges, copying between kinds, DataView byte order and Atomics.wait,
// with the script language's own answers from data/core_values.txt.

#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/core_values.h"
#include "tests/runtime/core/trap_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

namespace {

using rtest::bits_f64;
using rtest::f64_bits;
using rtest::TrapCapture;
using rtest::traps;

const double k_nan = std::numeric_limits<double>::quiet_NaN();
const double k_inf = std::numeric_limits<double>::infinity();

// Copies the bytes by explicit length and leaves the reference with the caller, so a counted
// string still has to be released afterwards, as pending() does.
std::string text_of(const tnr_str *s) { return std::string(reinterpret_cast<const char *>(s->bytes), s->len); }

// Fixture for tests whose failures come in two forms: a trap, recorded by cap, or a pending script
// error, which a test must take with pending(). An error nobody took fails the test in TearDown.
class CoreBytes : public ::testing::Test {
protected:
    void SetUp() override {
        cap.install();
        tnr_exc_clear();
    }
    void TearDown() override {
        // The check has to come before the clear, or it could never fail. The clear then keeps a
        // leftover error from spreading into the next test.
        EXPECT_FALSE(tnr_exc_pending());
        tnr_exc_clear();
        // cap is a member and dies with the fixture, so no sink is left installed past this point.
        tnr_library_set_sink(nullptr, nullptr);
    }
    // The pending error's text (taking it), or "" when nothing is pending.
    std::string pending() {
        if (!tnr_exc_pending()) return "";
        // Taking the error passes ownership here: the text is built while the caught value is
        // still alive, copied into a std::string, and only then are both released. Afterwards
        // nothing is pending, so a loop can provoke the next error straight away.
        tnr_caught *c = tnr_exc_take();
        tnr_str *s = tnr_caught_to_string(c);
        std::string t = text_of(s);
        tnr_str_release(s);
        tnr_caught_release(c);
        return t;
    }
    TrapCapture cap;
};

TEST_F(CoreBytes, LengthsAndTheirErrors) {
    struct {
        // Fractions are cut toward zero, so 2.7 gives 2 and -0.5 gives 0 rather than an error. NaN
        // also counts as 0.
        double length;
        uint64_t got;
    } ok[] = {{0, 0}, {2.7, 2}, {-0.5, 0}, {k_nan, 0}, {-0.0, 0}, {5, 5}};
    for (const auto &c : ok) {
        tnr_bytes *b = tnr_bytes_new(tnr_bytes_f64, c.length);
        ASSERT_NE(b, nullptr) << c.length;
        EXPECT_EQ(b->len, c.got);
        EXPECT_NE(b->data, nullptr);  // even an empty array owns a block
        EXPECT_EQ(b->parent, nullptr);
        EXPECT_EQ(b->rc, 1);
        for (uint64_t i = 0; i < b->len; ++i) EXPECT_EQ(static_cast<double *>(b->data)[i], 0.0);
        tnr_bytes_release(b);
    }
    // The script engine's texts for lengths it refuses.
    const auto rows = rtest::core_values("lenerr");
    // Without a minimum row count, a missing or empty table would let the loop below pass without
    // checking anything.
    ASSERT_GE(rows.size(), 8u);
    for (const auto &row : rows) {
        // A row holds the bit pattern of the length, then either "ok" or the expected error text.
        // Bit patterns carry NaN, -0 and fractions without rounding.
        const double x = bits_f64(row[0]);
        const std::string expected = rtest::tail(row, 1);
        tnr_bytes *b = tnr_bytes_new(tnr_bytes_u8, x);
        if (expected == "ok") {
            EXPECT_NE(b, nullptr) << row[0];
            EXPECT_FALSE(tnr_exc_pending());
            tnr_bytes_release(b);
        } else {
            // A refused length gives null plus a pending error, so there is nothing to release
            // here, and pending() clears the way for the next row.
            EXPECT_EQ(b, nullptr);
            EXPECT_EQ(pending(), "RangeError: " + expected);
        }
    }
}

TEST_F(CoreBytes, StoreConversionsAgreeWithTheScriptLanguage) {
    // The value is cut toward zero, then wrapped to the element width. In kind 0, 300.7 becomes
    // 300 and then 300 - 256 = 44, while -1.9 becomes -1 and then 255. Kind 3 wraps 2^31 to -2^31,
    // kind 1 turns -1 into 2^32 - 1, and kind 2 rounds 0.1 to the nearest float. NaN and infinity
    // become 0 in kind 0.
    struct {
        int32_t kind;
        double stored;
        double read;
    } table[] = {
        {0, 256, 0},  {0, -1, 255}, {0, 300.7, 44}, {0, -1.9, 255}, {0, k_nan, 0}, {0, k_inf, 0},
        {3, 2147483648.0, -2147483648.0}, {1, -1, 4294967295.0}, {2, 0.1, 0.10000000149011612},
        {4, -0.0, -0.0}, {7, 5, 0},  // a kind outside 0 to 4 reads 0 and stores nothing
    };
    for (const auto &c : table) {
        tnr_bytes *b = tnr_bytes_new(c.kind, 1);
        tnr_bytes_set(b, 0, c.stored);
        // Compared as bits because == treats -0.0 and 0.0 as equal and would miss a lost sign.
        EXPECT_EQ(f64_bits(tnr_bytes_get(b, 0)), f64_bits(c.read)) << c.kind << " " << c.stored;
        tnr_bytes_release(b);
    }
    const auto rows = rtest::core_values("conv");
    ASSERT_GE(rows.size(), 100u);
    // One single-element array per kind, picked by the row's first column. The table may therefore
    // name only kinds 0 to 4; another number would index past this array.
    tnr_bytes *arrays[5];
    for (int32_t k = 0; k < 5; ++k) arrays[k] = tnr_bytes_new(k, 1);
    for (const auto &row : rows) {
        const int32_t kind = std::stoi(row[0]);
        tnr_bytes_set(arrays[kind], 0, bits_f64(row[1]));
        const double got = tnr_bytes_get(arrays[kind], 0);
        const double want = bits_f64(row[2]);
        // NaN payloads are not part of the language; any NaN matches.
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << row[1];
        } else {
            EXPECT_EQ(f64_bits(got), f64_bits(want)) << "kind " << kind << " value " << row[1];
        }
    }
    for (tnr_bytes *b : arrays) tnr_bytes_release(b);
}

TEST_F(CoreBytes, IndexOutsideTheArrayTraps) {
    tnr_bytes *b = tnr_bytes_new(tnr_bytes_i32, 4);
    tnr_bytes_set(b, 0, 9);
    // -0.0 is a valid spelling of index 0.
    EXPECT_EQ(tnr_bytes_get(b, -0.0), 9);
    struct {
        double index;
        const char *shown;
    } bad[] = {{4, "4"}, {-1, "-1"}, {0.5, "0.5"}, {k_nan, "NaN"}, {k_inf, "Infinity"}, {1e21, "1e+21"}};
    for (const auto &c : bad) {
        // Loads and stores must report the same message and code, so each index is tried both ways
        // with a fresh capture.
        for (int store = 0; store < 2; ++store) {
            cap.install();
            EXPECT_TRUE(traps([&] {
                if (store) {
                    tnr_bytes_set(b, c.index, 1);
                } else {
                    tnr_bytes_get(b, c.index);
                }
            }));
            EXPECT_EQ(cap.message(), std::string("tarnlex: RangeError: typed array index ") + c.shown +
                                         " out of bounds (length 4)\n");
            EXPECT_EQ(cap.code(), "TN4014");
        }
    }
    tnr_bytes_release(b);
}

TEST_F(CoreBytes, ViewsShareTheirOwnersStorage) {
    tnr_bytes *owner = tnr_bytes_new(tnr_bytes_f64, 8);
    for (int i = 0; i < 8; ++i) tnr_bytes_set(owner, i, i);
    // The infinite end is clamped to 8, leaving elements 3 to 7: 5 elements, starting at byte 3 *
    // 8 = 24 and covering 5 * 8 = 40 bytes.
    tnr_bytes *sub = tnr_bytes_subarray(owner, 3, k_inf);
    EXPECT_EQ(sub->len, 5u);
    EXPECT_EQ(sub->parent, owner);
    EXPECT_EQ(tnr_bytes_byte_offset(sub), 24);
    EXPECT_EQ(tnr_bytes_byte_len(sub), 40);
    // Both bounds are relative to sub: the end -1 means 5 - 1 = 4, so this covers sub's elements 1
    // to 3, which are the owner's 4 to 6. The byte offset is still measured from the owner, 4 * 8
    // = 32.
    tnr_bytes *subsub = tnr_bytes_subarray(sub, 1, -1);
    EXPECT_EQ(subsub->parent, owner);  // never a view of a view
    EXPECT_EQ(subsub->len, 3u);
    EXPECT_EQ(tnr_bytes_get(subsub, 0), 4);
    EXPECT_EQ(tnr_bytes_byte_offset(subsub), 32);
    EXPECT_TRUE(tnr_bytes_same_buffer(owner, subsub));
    EXPECT_TRUE(tnr_bytes_same_buffer(sub, subsub));
    // The test's own reference plus one for each view, since subsub holds the owner and not sub.
    EXPECT_EQ(owner->rc, 3);
    tnr_bytes *other = tnr_bytes_copy(sub);  // a copy owns its own storage
    EXPECT_EQ(other->parent, nullptr);
    EXPECT_FALSE(tnr_bytes_same_buffer(other, sub));
    EXPECT_EQ(tnr_bytes_get(other, 4), 7);
    EXPECT_EQ(tnr_bytes_byte_offset(owner), 0);
    // The owner goes first; the views keep the storage (AddressSanitizer
    // reports a use after free otherwise) until the last one goes.
    tnr_bytes_release(owner);
    // Index 2 of subsub and index 3 of sub are both the owner's element 6, so a write through one
    // view must show in the other.
    tnr_bytes_set(subsub, 2, 60);
    EXPECT_EQ(tnr_bytes_get(sub, 3), 60);
    tnr_bytes_release(sub);
    EXPECT_EQ(tnr_bytes_get(subsub, 2), 60);
    tnr_bytes_release(subsub);
    tnr_bytes_release(other);
}

TEST_F(CoreBytes, SliceSubarrayAndFillRanges) {
    tnr_bytes *b = tnr_bytes_new(tnr_bytes_u8, 5);
    for (int i = 0; i < 5; ++i) tnr_bytes_set(b, i, 10 + i);
    // Bounds are truncated, negative ones count back from the length 5, and the result is clamped
    // to 0 to 5. So -2 starts at 3, -10 is clamped to 0, and 1.9 to 4.9 becomes 1 to 4 with 3
    // elements. NaN means 0, which makes an empty range when it is the end, and an end before the
    // start is empty too.
    struct {
        double start, end;
        uint64_t first, count;
    } ranges[] = {
        {-2, k_inf, 3, 2}, {0, k_nan, 0, 0}, {1, 3, 1, 2},     {3, 1, 0, 0},  {-10, 2, 0, 2},
        {1.9, 4.9, 1, 3},  {k_nan, 5, 0, 5}, {-k_inf, k_inf, 0, 5}, {5, 9, 0, 0}, {-0.5, 1, 0, 1},
    };
    for (const auto &r : ranges) {
        tnr_bytes *s = tnr_bytes_slice(b, r.start, r.end);
        tnr_bytes *v = tnr_bytes_subarray(b, r.start, r.end);
        EXPECT_EQ(s->len, r.count) << r.start << " " << r.end;
        EXPECT_EQ(v->len, r.count);
        EXPECT_EQ(s->parent, nullptr);
        EXPECT_NE(s->data, nullptr);
        for (uint64_t i = 0; i < r.count; ++i) {
            // Element k of b holds 10 + k, so a value shows which source element it came from. The
            // copy and the view must pick the same ones.
            EXPECT_EQ(tnr_bytes_get(s, static_cast<double>(i)), 10.0 + r.first + i);
            EXPECT_EQ(tnr_bytes_get(v, static_cast<double>(i)), 10.0 + r.first + i);
        }
        tnr_bytes_release(s);
        tnr_bytes_release(v);
    }
    // The NaN end is 0, so nothing is filled. The call still returns the same array with an extra
    // reference, which the caller has to release.
    tnr_bytes *same = tnr_bytes_fill_elem(b, 1, 0, k_nan);
    EXPECT_EQ(same, b);
    EXPECT_EQ(b->rc, 2);
    tnr_bytes_release(same);
    EXPECT_EQ(tnr_bytes_get(b, 0), 10);
    // 257 wraps to 1 in a byte array, and -3 to -1 resolves to 2 to 4, so only elements 2 and 3
    // change.
    tnr_bytes_release(tnr_bytes_fill_elem(b, 257, -3, -1));
    const double want[] = {10, 11, 1, 1, 14};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(tnr_bytes_get(b, i), want[i]);
    tnr_bytes_release(b);
}

TEST_F(CoreBytes, SetFromConvertsBetweenKindsAndChecksTheOffset) {
    tnr_bytes *dst = tnr_bytes_new(tnr_bytes_u8, 6);
    tnr_bytes *src = tnr_bytes_new(tnr_bytes_f64, 3);
    tnr_bytes_set(src, 0, 300.7);
    tnr_bytes_set(src, 1, -1);
    tnr_bytes_set(src, 2, k_nan);
    // The offset 2.9 is cut to 2 and each element is converted on its way in: 300.7 to 44, -1 to
    // 255 and NaN to 0, landing at 2, 3 and 4.
    tnr_bytes_set_from(dst, src, 2.9);
    const double want[] = {0, 0, 44, 255, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tnr_bytes_get(dst, i), want[i]) << i;
    // Offset 4 fails because 4 + 3 elements exceed the length 6. A negative offset is an error
    // here and does not count from the end as slice bounds do.
    for (double offset : {-1.0, 4.0, k_inf, -k_inf}) {
        tnr_bytes_set_from(dst, src, offset);
        EXPECT_EQ(pending(), "RangeError: offset is out of bounds") << offset;
    }
    tnr_bytes_set_from(dst, src, k_nan);  // NaN is offset 0
    EXPECT_EQ(tnr_bytes_get(dst, 0), 44);

    // Same kind and overlapping: moved as a block.
    tnr_bytes *tail = tnr_bytes_subarray(dst, 0, 4);
    // dst holds 44, 255, 0, 255, 0, 0 at this point, and its first four elements move up by two. A
    // plain forward copy would overwrite element 2 before reading it and leave 44 instead of 0 at
    // index 4.
    tnr_bytes_set_from(dst, tail, 2);
    const double moved[] = {44, 255, 44, 255, 0, 255};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tnr_bytes_get(dst, i), moved[i]) << i;

    // Different kinds over one storage: each source element is read before
    // any write can reach it.
    tnr_bytes *wide = tnr_bytes_new(tnr_bytes_u32, 4);
    // All four bytes of element i equal i + 1, so the expected result does not depend on the
    // machine's byte order.
    for (int i = 0; i < 4; ++i) tnr_bytes_set(wide, i, 0x01010101u * (i + 1));
    tnr_bytes *bytes = tnr_bytes_subarray(wide, 0, 4);
    bytes->kind = tnr_bytes_u8;  // a Uint8 view of the same block
    // The length counts elements of the new kind, so the 4 * 4 bytes of the block become 16. The
    // two fields have to change together to keep describing the same storage.
    bytes->len = 16;
    // Bytes 0 to 3 must end up as 1, 2, 3, 4, one converted element each. Moving the raw block
    // instead would leave 1, 1, 1, 1.
    tnr_bytes_set_from(bytes, wide, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tnr_bytes_get(bytes, i), static_cast<double>((0x01010101u * (i + 1)) & 0xFF));
    tnr_bytes_release(bytes);
    tnr_bytes_release(wide);
    tnr_bytes_release(tail);
    tnr_bytes_release(dst);
    tnr_bytes_release(src);
}

TEST_F(CoreBytes, CopyingTrapsOnMisuse) {
    tnr_bytes *a = tnr_bytes_new(tnr_bytes_f32, 3);
    tnr_bytes *b = tnr_bytes_new(tnr_bytes_f32, 3);
    tnr_bytes *c = tnr_bytes_new(tnr_bytes_i32, 3);
    tnr_bytes *d = tnr_bytes_new(tnr_bytes_f32, 2);
    tnr_bytes_set(b, 2, 1.5);
    tnr_bytes_copy_contents(a, b);
    EXPECT_EQ(tnr_bytes_get(a, 2), 1.5);
    // c differs from a only in kind and d only in length; either mismatch is enough to trap.
    for (tnr_bytes *wrong : {c, d}) {
        cap.install();
        EXPECT_TRUE(traps([&] { tnr_bytes_copy_contents(a, wrong); }));
        EXPECT_EQ(cap.message(), "tarnlex: typed array snapshot shape changed\n");
        EXPECT_EQ(cap.code(), "TN4019");
    }
    cap.install();
    EXPECT_TRUE(traps([] { tnr_bytes_from_data(nullptr, 3); }));
    EXPECT_EQ(cap.message(), "tarnlex: native callback passed a NULL span with nonzero length\n");
    EXPECT_EQ(cap.code(), "TN4019");
    // A null pointer is accepted as long as the length is 0, and gives an ordinary empty array
    // that needs releasing.
    tnr_bytes *empty = tnr_bytes_from_data(nullptr, 0);
    EXPECT_EQ(empty->len, 0u);
    const uint8_t raw[] = {1, 2, 250};
    tnr_bytes *copied = tnr_bytes_from_data(raw, 3);
    EXPECT_EQ(copied->kind, tnr_bytes_u8);
    EXPECT_EQ(tnr_bytes_get(copied, 2), 250);
    for (tnr_bytes *x : {a, b, c, d, empty, copied}) tnr_bytes_release(x);
}

TEST_F(CoreBytes, DataViewBoundsAndErrors) {
    tnr_bytes *f = tnr_bytes_new(tnr_bytes_f32, 4);
    // The flag says whether a length was given. When it is false the last argument is ignored and
    // the view runs to the end of the storage, here 4 floats * 4 = 16 bytes.
    tnr_bytes *view = tnr_dataview_new(f, false, 0, 0);
    EXPECT_EQ(view->len, 16u);
    EXPECT_EQ(view->parent, f);
    // Type code 4 takes 4 bytes, and 13 + 4 = 17 is past the 16 available. A failed read returns
    // 0, so only the pending error tells it apart from a stored zero.
    EXPECT_EQ(tnr_dataview_get(view, 4, true, 13), 0);
    EXPECT_EQ(pending(), "RangeError: Offset is outside the bounds of the DataView");
    tnr_dataview_set(view, 7, true, 9, 1);
    EXPECT_EQ(pending(), "RangeError: Offset is outside the bounds of the DataView");
    // -1 is refused, while the other two write at bytes 0 and 12. The write at 12 ends exactly at
    // 16 and is the last that fits.
    for (double offset : {-1.0, k_nan, 12.9}) {
        tnr_dataview_set(view, 4, false, offset, 1);  // NaN is 0, 12.9 is 12
        if (offset < 0) {
            EXPECT_EQ(pending(), "RangeError: Offset is outside the bounds of the DataView");
        }
    }
    EXPECT_EQ(tnr_dataview_get(view, 4, false, 0), 1);
    EXPECT_EQ(tnr_dataview_get(view, 4, false, 12), 1);
    // An offset equal to the byte length is still allowed and leaves an empty view.
    tnr_bytes *empty = tnr_dataview_new(f, false, 16, 0);
    EXPECT_EQ(empty->len, 0u);
    tnr_bytes_release(empty);

    // A view made over a subarray covers the subarray's owner.
    tnr_bytes *sub = tnr_bytes_subarray(f, 2, 4);
    // sub begins at byte 8 of f, yet offset 4 is counted from the start of f, so the view covers
    // bytes 4 to 11.
    tnr_bytes *whole = tnr_dataview_new(sub, true, 4, 8);
    EXPECT_EQ(whole->parent, f);
    EXPECT_EQ(tnr_bytes_byte_offset(whole), 4);
    tnr_bytes_release(whole);
    tnr_bytes_release(sub);

    const auto rows = rtest::core_values("dverr");
    ASSERT_GE(rows.size(), 10u);
    for (const auto &row : rows) {
        // Columns are the buffer's byte length, the flag for a given length, the offset and length
        // as bit patterns, then "ok" or the error text.
        tnr_bytes *buffer = tnr_bytes_new(tnr_bytes_u8, std::stod(row[0]));
        const std::string expected = rtest::tail(row, 4);
        tnr_bytes *v = tnr_dataview_new(buffer, row[1] == "1", bits_f64(row[2]), bits_f64(row[3]));
        if (expected == "ok") {
            EXPECT_NE(v, nullptr);
            EXPECT_EQ(pending(), "");
        } else {
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(pending(), "RangeError: " + expected);
        }
        // v is null for the refused rows, so this relies on the release function accepting null.
        tnr_bytes_release(v);
        tnr_bytes_release(buffer);
    }

    // Type codes beyond the table trap and touch nothing.
    for (int32_t code : {10, -1, 1000}) {
        cap.install();
        // A bad offset leaves an error that a script can catch; a bad type code is an internal
        // error and traps instead.
        EXPECT_TRUE(traps([&] { tnr_dataview_set(view, code, true, 0, 7); }));
        EXPECT_EQ(cap.code(), "TN4018");
        EXPECT_EQ(cap.message(), "tarnlex: internal error: DataView type code " + std::to_string(code) + "\n");
        cap.install();
        EXPECT_TRUE(traps([&] { tnr_dataview_get(view, code, true, 0); }));
    }
    tnr_bytes_release(view);
    tnr_bytes_release(f);
}

TEST_F(CoreBytes, DataViewByteOrderAgreesWithTheScriptLanguage) {
    tnr_bytes *b = tnr_bytes_new(tnr_bytes_u8, 8);
    tnr_bytes *view = tnr_dataview_new(b, false, 0, 0);
    tnr_bytes_set(b, 0, 0xFF);
    tnr_bytes_set(b, 1, 0xFE);
    // The third argument selects little-endian order. Bytes FF FE read as a signed 16-bit value
    // are 0xFFFE = -2 in big-endian order and 0xFEFF = -257 in little-endian order.
    EXPECT_EQ(tnr_dataview_get(view, 3, false, 0), -2);
    EXPECT_EQ(tnr_dataview_get(view, 3, true, 0), -257);
    // 64-bit integer codes store the truncated number modulo 2^64.
    tnr_dataview_set(view, 9, true, 0, -1);
    EXPECT_EQ(tnr_dataview_get(view, 9, true, 0), -1);
    // The stored -1 sets all 64 bits. Read as unsigned that is 2^64 - 1, which a double cannot
    // hold, so it rounds up to 2^64.
    EXPECT_EQ(tnr_dataview_get(view, 8, true, 0), 18446744073709551616.0);
    // 258.9 is cut to 258 = 0x0102; in big-endian order the last two bytes are 01 and 02, hence
    // the 1 at byte 6.
    tnr_dataview_set(view, 8, false, 0, 258.9);
    EXPECT_EQ(tnr_dataview_get(view, 8, false, 0), 258);
    EXPECT_EQ(tnr_bytes_get(b, 6), 1);
    tnr_dataview_set(view, 8, false, 0, k_nan);
    EXPECT_EQ(tnr_dataview_get(view, 8, false, 0), 0);
    tnr_dataview_set(view, 9, false, 0, -1e300);  // a multiple of 2^64
    EXPECT_EQ(tnr_dataview_get(view, 9, false, 0), 0);

    const auto sets = rtest::core_values("dvset");
    ASSERT_GE(sets.size(), 100u);
    for (const auto &row : sets) {
        // Cleared for each row so that bytes left by the previous one cannot pass for bytes
        // written by this one.
        for (int i = 0; i < 8; ++i) tnr_bytes_set(b, i, 0);
        const int32_t code = std::stoi(row[0]);
        tnr_dataview_set(view, code, row[1] == "1", 0, bits_f64(row[2]));
        std::string written;
        char hex[3];
        // The expected hex text sets how many bytes are compared, two digits per byte, so each
        // type is checked over its own width.
        for (size_t i = 0; i < row[3].size() / 2; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(tnr_bytes_get(b, static_cast<double>(i))));
            written += hex;
        }
        if (code == 6 || code == 7) {
            // Only the NaN bit patterns may differ: the language leaves them open.
            const double got = tnr_dataview_get(view, code, row[1] == "1", 0);
            if (std::isnan(got)) continue;
        }
        EXPECT_EQ(written, row[3]) << "code " << code << " value " << row[2];
    }
    const auto gets = rtest::core_values("dvget");
    ASSERT_GE(gets.size(), 100u);
    for (const auto &row : gets) {
        // The row gives all 8 bytes as 16 hex digits, with byte i at digits 2i and 2i + 1.
        for (int i = 0; i < 8; ++i) tnr_bytes_set(b, i, std::stoi(row[2].substr(2 * i, 2), nullptr, 16));
        const double got = tnr_dataview_get(view, std::stoi(row[0]), row[1] == "1", 0);
        const double want = bits_f64(row[3]);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(f64_bits(got), f64_bits(want)) << "code " << row[0] << " bytes " << row[2];
        }
    }
    tnr_bytes_release(view);
    tnr_bytes_release(b);
}

TEST_F(CoreBytes, AtomicsWait) {
    tnr_bytes *b = tnr_bytes_new(tnr_bytes_i32, 2);
    tnr_bytes_set(b, 1, -1);
    // Element 0 holds 0, not the expected 1, so the call returns before it looks at the timeout.
    // With an infinite timeout, a wait here would hang the test.
    EXPECT_EQ(text_of(tnr_atomics_wait(b, 0, 1, k_inf)), "not-equal");  // no sleep at all
    EXPECT_EQ(text_of(tnr_atomics_wait(b, 1, 4294967295.0, 0)), "timed-out");  // ToInt32 gives -1
    // The expected value is converted like a stored one, so -1.5 becomes -1 and matches element 1.
    // The zero timeout then ends the wait.
    EXPECT_EQ(text_of(tnr_atomics_wait(b, 1, -1.5, 0)), "timed-out");
    for (double t : {0.0, -5.0, k_nan}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(text_of(tnr_atomics_wait(b, 0, 0, t)), "timed-out");
        // The limit is loose so that a busy machine does not fail the test, yet still catches a
        // real wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(text_of(tnr_atomics_wait(b, 1, -1, 20.5)), "timed-out");
    // Only a lower bound is checked, because a sleep may run longer than asked. The steady clock
    // keeps changes to the system time out of the measurement.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    cap.install();
    // Index 2 is just past the two elements and traps with the same code as an ordinary element
    // access out of bounds.
    EXPECT_TRUE(traps([&] { tnr_atomics_wait(b, 2, 0, 0); }));
    EXPECT_EQ(cap.code(), "TN4014");
    tnr_bytes_release(b);
}

}  // namespace
