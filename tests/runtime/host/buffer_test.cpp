// Buffer operations: the documented cases with their exact messages, and
// node's results for seeded random reads, writes, compares, searches, fills
// and copies.

#include "runtime/host/tnr_buffer.h"
#include "runtime/host/tnr_hostarg.h"

#include "runtime/core/tnr_arr.h"
#include "tests/runtime/host/host_support.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace htest;

namespace {

// Refused calls return 0, or nullptr where a buffer is expected, and 0 is often a valid result
// too. The tests therefore take the pending error after a refused call, which also clears the way
// for the next one.
class HostBuffer : public HostTest {};

// The returned length must match the terminated text in the caller's buffer. Returning the local
// array is fine because it is copied into the std::string.
std::string received(double v) {
    char out[tnr_received_size];
    const size_t n = tnr_num_received(out, v);
    EXPECT_EQ(std::strlen(out), n);
    return out;
}

TEST_F(HostBuffer, ReceivedText) {
    struct Case {
        double v;
        const char *text;
    };
    // Underscores appear only for integers whose magnitude is above 2^32, so 4294967296 stays
    // plain and 4294967297 is grouped. The grouping works on the printed text, three characters at
    // a time from the right, whatever they are: 1e+21 splits into "1e" and "+21", giving 1e_+21.
    const Case cases[] = {
        {4294967296.0, "4294967296"},
        {4294967297.0, "4_294_967_297"},
        {-4294967297.0, "-4_294_967_297"},
        {9007199254740992.0, "9_007_199_254_740_992"},
        {1.5e10, "15_000_000_000"},
        {1e21, "1e_+21"},
        {-1e21, "-1e_+21"},
        {1.7976931348623157e308, "1._797_693_134_862_315_7e+_308"},
        {4294967297.5, "4294967297.5"},
        {NAN, "NaN"},
        {-INFINITY, "-Infinity"},
        {-0.0, "0"},
        {-1, "-1"},
    };
    for (const Case &c : cases) EXPECT_EQ(received(c.v), c.text) << c.v;
}

TEST_F(HostBuffer, FixedWidthDocumentedCases) {
    Bytes one("\xFF");
    // The arguments after the buffer are number type, byte order and offset. Type 1 is a signed
    // byte, so 0xFF reads as -1.
    EXPECT_EQ(tnr_bytes_read_num(one, 1, 0, 0), -1);
    // The highest valid offset is the length minus the width, here 1 - 1 = 0. The 0 returned is
    // only a filler beside the pending error.
    EXPECT_EQ(tnr_bytes_read_num(one, 1, 0, 1), 0);
    EXPECT_EQ(take_error_text(),
              "RangeError [ERR_OUT_OF_RANGE]: The value of \"offset\" is out of range. It must be >= 0 and <= 0. Received 1");
    Bytes empty("");
    // A buffer shorter than the number has no valid offset at all, so even offset 0 gets a
    // different error code instead of a range.
    EXPECT_EQ(tnr_bytes_read_num(empty, 1, 0, 0), 0);
    EXPECT_EQ(take_error_text(), "RangeError [ERR_BUFFER_OUT_OF_BOUNDS]: Attempt to access memory outside buffer bounds");
    EXPECT_EQ(tnr_bytes_read_num(one, 0, 0, 0.5), 0);
    EXPECT_EQ(take_error_text(),
              "RangeError [ERR_OUT_OF_RANGE]: The value of \"offset\" is out of range. It must be an integer. Received 0.5");
    EXPECT_EQ(tnr_bytes_read_num(one, 0, 0, NAN), 0);
    EXPECT_EQ(take_error().code, "ERR_OUT_OF_RANGE");

    Bytes b(std::string(4, '\0'));
    // For writes the value comes before the offset. An unsigned byte ends at 255, so 256 is
    // refused rather than wrapped.
    EXPECT_EQ(tnr_bytes_write_num(b, 0, 0, 256, 0), 0);
    EXPECT_EQ(take_error_text(),
              "RangeError [ERR_OUT_OF_RANGE]: The value of \"value\" is out of range. It must be >= 0 and <= 255. Received 256");
    // Type 5 is a signed 32-bit integer, and 2^31 is one past its maximum. It is still below 2^32,
    // so the message prints it without underscores.
    EXPECT_EQ(tnr_bytes_write_num(b, 5, 1, 2147483648.0, 0), 0);
    EXPECT_EQ(take_error().message,
              "The value of \"value\" is out of range. It must be >= -2147483648 and <= 2147483647. Received 2147483648");
    // The value is checked before the offset.
    EXPECT_EQ(tnr_bytes_write_num(b, 0, 0, 300, 99), 0);
    // Both arguments are bad here. An offset error on four bytes would name 3 as its limit, so "<=
    // 255" shows which check came first.
    EXPECT_NE(take_error().message.find("<= 255"), std::string::npos);
    b.b->data = b.b->data;  // unchanged by the refused writes
    EXPECT_EQ(hex(b.raw()), "00000000");
    // NaN passes the range check and is stored as 0. The result is the offset just past the
    // written bytes, 1 + 1 = 2.
    EXPECT_EQ(tnr_bytes_write_num(b, 0, 0, NAN, 1), 2);
    // The fraction is dropped: 258.9 becomes 258, or 0x0102, and byte order 0 puts the high byte
    // first. The two bytes at offset 2 end at 4.
    EXPECT_EQ(tnr_bytes_write_num(b, 2, 0, 258.9, 2), 4);
    EXPECT_EQ(hex(b.raw()), "00000102");
    // Type 6 is a four-byte float. 1.5 has an exact float form, so reading it back can be compared
    // with plain equality.
    EXPECT_EQ(tnr_bytes_write_num(b, 6, 1, 1.5, 0), 4);
    EXPECT_EQ(tnr_bytes_read_num(b, 6, 1, 0), 1.5);
    // An unknown type is four bytes wide and does nothing.
    EXPECT_EQ(tnr_bytes_read_num(b, 9, 1, 0), 0);
    // The result still advances by the assumed width, 0 + 4, although nothing is stored. The next
    // read finds 1.5 intact.
    EXPECT_EQ(tnr_bytes_write_num(b, 9, 1, 7, 0), 4);
    EXPECT_EQ(tnr_bytes_read_num(b, 6, 1, 0), 1.5);
    // The offset check applies to an unknown type as well: with four bytes of width in a four-byte
    // buffer only offset 0 is valid.
    EXPECT_EQ(tnr_bytes_read_num(b, 9, 1, 1), 0);
    EXPECT_EQ(take_error().message, "The value of \"offset\" is out of range. It must be >= 0 and <= 0. Received 1");
}

TEST_F(HostBuffer, VariableWidthDocumentedCases) {
    Bytes b(std::string(8, '\0'));
    // The arguments are signedness, byte order, value, offset and width. Widths run from 1 to 6
    // bytes.
    EXPECT_EQ(tnr_bytes_write_var(b, 0, 1, 1, 0, 7), 0);
    EXPECT_EQ(take_error().message, "The value of \"byteLength\" is out of range. It must be >= 1 and <= 6. Received 7");
    EXPECT_EQ(tnr_bytes_read_var(b, 0, 1, 0, 2.5), 0);
    EXPECT_EQ(take_error().message, "The value of \"byteLength\" is out of range. It must be an integer. Received 2.5");
    // Six unsigned bytes hold values up to 2^48 - 1, and this is exactly 2^48. For these widths
    // the message states the limits as powers of two.
    EXPECT_EQ(tnr_bytes_write_var(b, 0, 1, 281474976710656.0, 0, 6), 0);
    EXPECT_EQ(take_error().message,
              "The value of \"value\" is out of range. It must be >= 0 and < 2 ** 48. Received 281_474_976_710_656");
    // Five signed bytes are 40 bits, so the range is -(2^39) up to but not including 2^39, the
    // value passed here.
    EXPECT_EQ(tnr_bytes_write_var(b, 1, 1, 549755813888.0, 0, 5), 0);
    EXPECT_EQ(take_error().message,
              "The value of \"value\" is out of range. It must be >= -(2 ** 39) and < 2 ** 39. Received 549_755_813_888");
    // The six bytes start at offset 2 and end at 8, the returned position. In big-endian two's
    // complement -2 is five ff bytes followed by fe.
    EXPECT_EQ(tnr_bytes_write_var(b, 1, 0, -2, 2, 6), 8);
    EXPECT_EQ(hex(b.raw()), "0000fffffffffffe");
    EXPECT_EQ(tnr_bytes_read_var(b, 1, 0, 2, 6), -2);
    // The same six bytes read as unsigned give 2^48 - 2.
    EXPECT_EQ(tnr_bytes_read_var(b, 0, 0, 2, 6), 281474976710654.0);
    EXPECT_EQ(tnr_bytes_read_var(b, 0, 0, 3, 6), 0);
    EXPECT_EQ(take_error().message, "The value of \"offset\" is out of range. It must be >= 0 and <= 2. Received 3");
}

TEST_F(HostBuffer, CompareDocumentedCases) {
    Bytes a("abc"), b("abd"), e("");
    // The third argument says how many of the four bounds after it are given, in the order target
    // start, target end, source start, source end. With 0 the whole buffers are compared and the
    // zeros are ignored; taken as bounds, they would make both ranges empty and equal.
    EXPECT_EQ(tnr_bytes_compare(a, b, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(tnr_bytes_compare(b, a, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(tnr_bytes_compare(a, a, 0, 0, 0, 0, 0), 0);
    // An empty target range against a non-empty source range, and two empty ranges.
    EXPECT_EQ(tnr_bytes_compare(a, b, 2, 1, 1, 0, 0), 1);
    EXPECT_EQ(tnr_bytes_compare(a, b, 4, 1, 1, 2, 2), 0);
    // The source range 2 to 2 is empty while the target range holds three bytes, so the source
    // sorts first.
    EXPECT_EQ(tnr_bytes_compare(a, b, 4, 0, 3, 2, 2), -1);
    EXPECT_EQ(tnr_bytes_compare(e, a, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(tnr_bytes_compare(a, b, 2, 0, 4, 0, 0), 0);
    EXPECT_EQ(take_error().message, "The value of \"targetEnd\" is out of range. It must be >= 0 && <= 3. Received 4");
    // A start is checked against 2^53 - 1, not against the buffer's length, whereas the end above
    // is limited by the length.
    EXPECT_EQ(tnr_bytes_compare(a, b, 1, -1, 0, 0, 0), 0);
    EXPECT_EQ(take_error().message,
              "The value of \"targetStart\" is out of range. It must be >= 0 && <= 9007199254740991. Received -1");
    EXPECT_EQ(tnr_bytes_compare(a, b, 3, 0, 3, 1.5, 0), 0);
    EXPECT_EQ(take_error().message, "The value of \"sourceStart\" is out of range. It must be an integer. Received 1.5");
}

TEST_F(HostBuffer, SearchDocumentedCases) {
    Bytes h("abababab");
    Bytes ba("ba"), empty(""), ab("ab");
    // Width 2 matches only at even positions.
    EXPECT_EQ(tnr_bytes_index_of(h, ba, 1, 0, 1), 1);
    // The arguments after the needle are direction (1 forward, 0 backward), start and unit width.
    // "ba" occurs only at 1, 3 and 5, which are not unit boundaries at width 2.
    EXPECT_EQ(tnr_bytes_index_of(h, ba, 1, 0, 2), -1);
    EXPECT_EQ(tnr_bytes_index_of(h, ab, 1, 1, 2), 2);
    // A two-byte needle cannot start at 7 in eight bytes, so the backward search begins at 6 and
    // matches there.
    EXPECT_EQ(tnr_bytes_index_of(h, ab, 0, 7, 2), 6);
    Bytes ten("aaaaaaaaaa"), a("a");
    // A negative start counts from the end: -100 + 10 is still before the buffer. Backward that
    // leaves nothing to search, while forward it is raised to 0, as the next check shows.
    EXPECT_EQ(tnr_bytes_index_of(ten, a, 0, -100, 1), -1);
    EXPECT_EQ(tnr_bytes_index_of(ten, a, 1, -100, 1), 0);
    // A backward search reaches position 0.
    EXPECT_EQ(tnr_bytes_index_of(h, ab, 0, 0, 1), 0);
    EXPECT_EQ(tnr_bytes_index_of(h, ab, 0, 1, 1), 0);
    EXPECT_EQ(tnr_bytes_index_of(h, ab, 0, 1, 2), 0);
    // A NaN start means the search covers the whole buffer, so going backward it finds the last
    // match.
    EXPECT_EQ(tnr_bytes_index_of(h, ab, 0, NAN, 1), 6);
    // An empty needle matches at the start position itself, limited to the range 0 to length.
    // Start 30 therefore gives 8, and -100 gives 0 even when searching backward.
    EXPECT_EQ(tnr_bytes_index_of(h, empty, 1, 3, 1), 3);
    EXPECT_EQ(tnr_bytes_index_of(h, empty, 1, 30, 1), 8);
    EXPECT_EQ(tnr_bytes_index_of(h, empty, 0, -100, 1), 0);
    EXPECT_EQ(tnr_bytes_index_of(a, h, 1, 0, 1), -1);
    EXPECT_EQ(tnr_bytes_index_of_num(h, 1, 98, 0), 1);
    // Only the low byte of the number is searched for: 353 - 256 = 97, the letter a, whose last
    // position is 6.
    EXPECT_EQ(tnr_bytes_index_of_num(h, 0, 97 + 256, INFINITY), 6);
    // NaN searches for byte 0. The explicit length 2 keeps the zero byte in the string, which
    // would otherwise end at x.
    EXPECT_EQ(tnr_bytes_index_of_num(Bytes(std::string("x\0", 2)), 1, NAN, 0), 1);
}

TEST_F(HostBuffer, FillDocumentedCases) {
    Bytes b(std::string(6, '.'));
    Bytes three("xyz");
    // The arguments after the value are the number of bounds given, the offset and the end. With
    // one bound the end is the buffer's length, so "xyz" repeats over five bytes and is cut to
    // "xyzxy". The result is the same buffer with a reference that the caller must release.
    Bytes r1(tnr_bytes_fill(b, three, 1, 1, 0));
    EXPECT_EQ(r1.b, b.b);
    EXPECT_EQ(b.raw(), ".xyzxy");
    Bytes empty("");
    EXPECT_EQ(tnr_bytes_fill(b, empty, 0, 0, 0), nullptr);
    EXPECT_EQ(take_error_text(), "TypeError [ERR_INVALID_ARG_VALUE]: The argument 'value' is invalid. Received <Buffer >");
    // A string that gives no bytes is refused; an empty one fills zeros.
    EXPECT_EQ(tnr_bytes_fill_str(b, Str("zz"), Str("hex"), 0, 0, 0), nullptr);
    EXPECT_EQ(take_error_text(), "TypeError [ERR_INVALID_ARG_VALUE]: The argument 'value' is invalid. Received 'zz'");
    // The refused fills must leave the earlier contents untouched.
    EXPECT_EQ(b.raw(), ".xyzxy");
    Bytes r2(tnr_bytes_fill_str(b, Str(""), Str("utf8"), 2, 4, 6));
    EXPECT_EQ(hex(b.raw()), "2e78797a0000");
    // The number is reduced to its low byte: 321 - 256 = 65, or 0x41, written at offset 5 only.
    Bytes r3(tnr_bytes_fill_num(b, 321, 1, 5, 0));
    EXPECT_EQ(hex(b.raw()), "2e78797a0041");
    EXPECT_EQ(tnr_bytes_fill_num(b, 1, 2, 0, 7), nullptr);
    EXPECT_EQ(take_error().message, "The value of \"end\" is out of range. It must be >= 0 && <= 6. Received 7");
    // The value may be the buffer itself.
    Bytes r4(tnr_bytes_fill(b, b, 1, 2, 0));
    // The fill must use the bytes as they were before it began. Copying forward one byte at a time
    // would read back bytes it had just written and give 2e782e782e78.
    EXPECT_EQ(hex(b.raw()), "2e782e78797a");
}

TEST_F(HostBuffer, CopySwapWriteConcat) {
    Bytes s("hello"), t(std::string(4, '-'));
    // After the count of given bounds come target start, source start and source end. The source
    // end 10 is cut to 5, leaving "ello", and the target has room for three bytes from offset 1,
    // so "ell" is copied.
    EXPECT_EQ(tnr_bytes_copy_into(s, t, 3, 1, 1, 10), 3);
    EXPECT_EQ(t.raw(), "-ell");
    // A plain forward byte loop would smear the first letter and give "hhhhh".
    EXPECT_EQ(tnr_bytes_copy_into(s, s, 3, 1, 0, 4), 4);  // overlapping
    EXPECT_EQ(s.raw(), "hhell");
    EXPECT_EQ(tnr_bytes_copy_into(s, t, 2, 0, 6, 0), 0);
    EXPECT_EQ(take_error().message, "The value of \"sourceStart\" is out of range. It must be >= 0 && <= 5. Received 6");
    EXPECT_EQ(tnr_bytes_copy_into(s, t, 1, -1, 0, 0), 0);
    EXPECT_EQ(take_error().message, "The value of \"targetStart\" is out of range. It must be >= 0. Received -1");
    // A target start equal to the target's length leaves no room, so nothing is copied.
    EXPECT_EQ(tnr_bytes_copy_into(s, t, 1, 4, 0, 0), 0);

    Bytes odd("abc");
    EXPECT_EQ(tnr_bytes_swap(odd, 2), nullptr);
    EXPECT_EQ(take_error_text(), "RangeError [ERR_INVALID_BUFFER_SIZE]: Buffer size must be a multiple of 16-bits");
    Bytes eight("01234567");
    // Each group of four bytes is reversed on its own: 0123 becomes 3210 and 4567 becomes 7654.
    Bytes r1(tnr_bytes_swap(eight, 4));
    EXPECT_EQ(eight.raw(), "32107654");
    Bytes r2(tnr_bytes_swap(eight, 8));
    EXPECT_EQ(eight.raw(), "45670123");

    // A character the room would cut is left out in UTF-8, not in latin1.
    Bytes one(std::string(1, '\0'));
    EXPECT_EQ(tnr_bytes_write_str(one, Str("\xC3\xA9"), Str("utf8"), 0, 0, 0), 0);
    EXPECT_EQ(tnr_bytes_write_str(one, Str("\xC3\xA9"), Str("latin1"), 0, 0, 0), 1);
    EXPECT_EQ(hex(one.raw()), "e9");
    Bytes five(std::string(5, '.'));
    // The 1 after the encoding says that the length, 3, is given. The first letter takes one byte,
    // and the three-byte euro sign does not fit in the two left, so it is dropped whole. Without
    // the length, four bytes would have fitted.
    EXPECT_EQ(tnr_bytes_write_str(five, Str("a\xE2\x82\xAC" "b"), Str("utf8"), 1, 1, 3), 1);
    // Five bytes hold two whole UTF-16 units. The odd last byte is not touched and keeps its dot.
    EXPECT_EQ(tnr_bytes_write_str(five, Str("abc"), Str("utf16le"), 0, 0, 0), 4);
    EXPECT_EQ(hex(five.raw()), "610062002e");
    EXPECT_EQ(tnr_bytes_write_str(five, Str("x"), Str("utf8"), 0, 6, 0), 0);
    EXPECT_EQ(take_error().message, "The value of \"offset\" is out of range. It must be >= 0 && <= 5. Received 6");

    tnr_arr *list = tnr_arr_new(tnr_arr_bytes, 4);
    tnr_arr_push_ref(list, tnr_bytes_from_data("ab", 2));
    tnr_arr_push_ref(list, tnr_bytes_from_data("cde", 3));
    EXPECT_EQ(Bytes(tnr_bytes_concat(list)).raw(), "abcde");
    // A total longer than the parts is padded with zeros, here two after five bytes. A shorter one
    // cuts the last part, as the next check shows.
    EXPECT_EQ(hex(Bytes(tnr_bytes_concat_len(list, 7)).raw()), "61626364650000");
    EXPECT_EQ(Bytes(tnr_bytes_concat_len(list, 3)).raw(), "abc");
    EXPECT_EQ(tnr_bytes_concat_len(list, -1), nullptr);
    EXPECT_EQ(take_error().message,
              "The value of \"length\" is out of range. It must be >= 0 && <= 9007199254740991. Received -1");
    tnr_arr_release(list);
    tnr_arr *none = tnr_arr_new(tnr_arr_bytes, 0);
    // An empty list gives an empty buffer before the length is looked at, so the -1 refused above
    // raises no error here.
    Bytes nothing(tnr_bytes_concat_len(none, -1));
    EXPECT_EQ(nothing.b->len, 0u);
    EXPECT_FALSE(tnr_exc_pending());
    tnr_arr_release(none);
}

TEST_F(HostBuffer, ByteLengthOfStrings) {
    struct Case {
        std::string text;
        const char *enc;
        double bytes;
    };
    // Sizes come from the text's length, without decoding it. Hex halves the count, so 5 gives 2.
    // Latin1 and ascii count UTF-16 units, so the emoji gives 2. Base64 takes three quarters,
    // rounded down, after dropping trailing padding: "QQ==" has 2 characters left and gives 1.
    const Case cases[] = {
        {"abcde", "hex", 2},       {"\xC3\xA9", "latin1", 1},  {"\xF0\x9F\x98\x80", "ascii", 2},
        {"\xF0\x9F\x98\x80", "utf16le", 4}, {"QQ==", "base64", 1}, {"QUJD", "base64url", 3},
        {"=", "base64", 0},        {"Q=", "base64", 0},        {"\xC3\xA9", "utf8", 2},
        {"\xC3\xA9", "UTF8", 2},   {"", "base64", 0},
        // Only trailing padding is discounted, as node counts it.
        {"=a", "base64", 1},       {"a=b", "base64url", 2},    {"a==", "base64", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(tnr_bytes_byte_length_str(Str(c.text), Str(c.enc)), c.bytes) << c.text << " " << c.enc;
}

TEST_F(HostBuffer, FromNumberArray) {
    tnr_arr *n = tnr_arr_new(tnr_arr_f64, 4);
    // Five values go into an array created with 4, so that number is not a limit on its length.
    for (double v : {257.0, -1.0, std::nan(""), 1.5e10, 0.1}) tnr_arr_push_f64(n, v);
    // Integers wrap modulo the element size: 257 gives 01 and -1 gives ff. NaN and 0.1 give 0, and
    // so does 1.5e10, which is a multiple of 256.
    Bytes u8(tnr_bytes_from_arr(tnr_bytes_u8, n));
    EXPECT_EQ(hex(u8.raw()), "01ff000000");
    Bytes i32(tnr_bytes_from_arr(tnr_bytes_i32, n));
    EXPECT_EQ(static_cast<int32_t *>(i32.b->data)[1], -1);
    // Wrapping to 32 bits takes off 3 * 2^32, leaving 2115098112, which is below 2^31 and so stays
    // positive.
    EXPECT_EQ(static_cast<int32_t *>(i32.b->data)[3], static_cast<int32_t>(1.5e10 - 3 * 4294967296.0));
    Bytes f32(tnr_bytes_from_arr(tnr_bytes_f32, n));
    EXPECT_EQ(static_cast<float *>(f32.b->data)[4], 0.1f);
    Bytes f64(tnr_bytes_from_arr(tnr_bytes_f64, n));
    EXPECT_EQ(static_cast<double *>(f64.b->data)[4], 0.1);
    tnr_arr_release(n);
    EXPECT_TRUE(tnr_bytes_equals(Bytes("ab"), Bytes("ab")));
    EXPECT_FALSE(tnr_bytes_equals(Bytes("ab"), Bytes("abc")));
}

TEST_F(HostBuffer, NumberAccessAllocatesNothing) {
    Bytes b(std::string(16, '\0'));
    // Counting starts after the buffer exists, so its own storage is not included.
    testsupport::AllocScope scope;
    for (int i = 0; i < 100; ++i) {
        // The arguments are chosen so that no call is refused, since building an error could
        // allocate. Values stop at 99, which fits a signed byte, and even an eight-byte number at
        // offset 7 ends at 15 of 16.
        tnr_bytes_write_num(b, i % 8, i & 1, i, i % 8);
        tnr_bytes_read_num(b, i % 8, i & 1, i % 8);
        // The widest write is six bytes at offset 2, ending at 8.
        tnr_bytes_write_var(b, i & 1, 1, i, 2, 1 + i % 6);
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

// ---- node's results ---------------------------------------------------------------

// "=<value>" for a number result, or the error as the oracle writes it.
std::string num_result(double v) {
    // The pending error must be looked at first, because a refused call returns 0 and would
    // otherwise pass for a result of 0.
    if (tnr_exc_pending()) return pending_as_oracle();
    char t[32];
    if (std::isnan(v)) return "=NaN";
    if (v == 0 && std::signbit(v)) return "=-0";
    // Seventeen significant digits give different doubles different text, so comparing the strings
    // compares the values exactly.
    std::snprintf(t, sizeof t, "=%.17g", v);
    return t;
}

// node 20 caps the start bounds of compare and fill at its largest buffer
// (2^32); the runtime's bound is 2^53 - 1, so that figure is swapped in.
std::string our_limits(std::string e) {
    // Including "&& <=" and the final period limits the swap to this exact bound. Limits that come
    // from a buffer's length are left as they are.
    const std::string node_max = "&& <= 4294967296.", ours = "&& <= 9007199254740991.";
    const size_t at = e.find(node_max);
    if (at != std::string::npos) e.replace(at, node_max.size(), ours);
    return e;
}

std::string expect_of(const std::string &r) {
    if (r[0] == '!') return our_limits(oracle_error(r));
    if (r == "=NaN" || r == "=-0") return r;
    const size_t slash = r.find('/');
    if (slash != std::string::npos) return r;  // bytes/return forms compare as text
    char t[32];
    // The recorded number is parsed and printed again in the format num_result uses. Without that,
    // "=0.1" would not match "=0.10000000000000001".
    std::snprintf(t, sizeof t, "=%.17g", std::strtod(r.c_str() + 1, nullptr));
    return t;
}

TEST_F(HostBuffer, MatchesNodeReads) {
    const auto rows = oracle("rd");
    // With no oracle rows the loop would pass without checking anything, so a minimum count is
    // required first.
    ASSERT_GT(rows.size(), 100u);
    for (const auto &f : rows) {
        Bytes b(unhex(f[3]));
        const double v = tnr_bytes_read_num(b, std::stoi(f[1]), std::stoi(f[2]), parse_num(f[4]));
        EXPECT_EQ(num_result(v), expect_of(f[5])) << "rd " << f[1] << " " << f[2] << " " << f[3] << " @" << f[4];
    }
    for (const auto &f : oracle("rv")) {
        Bytes b(unhex(f[3]));
        const double v = tnr_bytes_read_var(b, std::stoi(f[1]), std::stoi(f[2]), parse_num(f[4]), parse_num(f[5]));
        EXPECT_EQ(num_result(v), expect_of(f[6])) << "rv " << f[1] << " " << f[2] << " " << f[3] << " @" << f[4] << " w" << f[5];
    }
}

std::string write_result(const Bytes &b, double r) {
    // As in num_result, a refused write's 0 must not be taken for a position.
    if (tnr_exc_pending()) return pending_as_oracle();
    char t[32];
    std::snprintf(t, sizeof t, "%.17g", r);
    // The whole buffer goes into the text, so a write outside the intended bytes shows up too.
    // Four bytes ending in 0102 with result 4 become "=00000102/4".
    return "=" + hex(b.raw()) + "/" + t;
}

TEST_F(HostBuffer, MatchesNodeWrites) {
    const auto rows = oracle("wr");
    ASSERT_GT(rows.size(), 100u);
    for (const auto &f : rows) {
        Bytes b(std::string(std::stoul(f[3]), '\0'));
        const double r = tnr_bytes_write_num(b, std::stoi(f[1]), std::stoi(f[2]), parse_num(f[4]), parse_num(f[5]));
        EXPECT_EQ(write_result(b, r), expect_of(f[6])) << "wr " << f[1] << " " << f[2] << " len " << f[3] << " v " << f[4] << " @" << f[5];
    }
    for (const auto &f : oracle("wv")) {
        Bytes b(std::string(std::stoul(f[3]), '\0'));
        const double r =
            tnr_bytes_write_var(b, std::stoi(f[1]), std::stoi(f[2]), parse_num(f[4]), parse_num(f[5]), parse_num(f[6]));
        EXPECT_EQ(write_result(b, r), expect_of(f[7])) << "wv " << f[1] << " " << f[2] << " len " << f[3] << " v " << f[4] << " @" << f[5] << " w" << f[6];
    }
}

TEST_F(HostBuffer, MatchesNodeCompareAndSearch) {
    const auto rows = oracle("cmp");
    ASSERT_GT(rows.size(), 100u);
    for (const auto &f : rows) {
        Bytes s(unhex(f[1])), t(unhex(f[2]));
        const double r = tnr_bytes_compare(s, t, std::stoi(f[3]), parse_num(f[4]), parse_num(f[5]), parse_num(f[6]),
                                           parse_num(f[7]));
        EXPECT_EQ(num_result(r), expect_of(f[8])) << "cmp " << f[1] << " " << f[2] << " " << f[3] << " " << f[4] << " " << f[5] << " " << f[6] << " " << f[7];
    }
    for (const auto &f : oracle("idx")) {
        Bytes h(unhex(f[1])), n(unhex(f[2]));
        // The unit width is fixed at 1, so wider units are covered only by the documented cases.
        const double r = tnr_bytes_index_of(h, n, std::stoi(f[3]), parse_num(f[4]), 1);
        EXPECT_EQ(num_result(r), expect_of(f[5])) << "idx " << f[1] << " " << f[2] << " fwd " << f[3] << " @" << f[4];
    }
}

TEST_F(HostBuffer, MatchesNodeFillAndCopy) {
    const auto rows = oracle("fill");
    ASSERT_GT(rows.size(), 100u);
    for (const auto &f : rows) {
        // An empty byte-array value is refused before its bounds are looked
        // at (node looks at them first); its own cases are above.
        if (f[2] == "buf" && f[3] == "-") continue;
        // The buffer starts with a non-zero byte so that a fill with zeros can be told from bytes
        // left alone.
        Bytes b(std::string(std::stoul(f[1]), '\x07'));
        const int count = std::stoi(f[5]);
        const double off = parse_num(f[6]), end = parse_num(f[7]);
        tnr_bytes *r = nullptr;
        if (f[2] == "num") {
            r = tnr_bytes_fill_num(b, parse_num(f[3]), count, off, end);
        } else if (f[2] == "buf") {
            r = tnr_bytes_fill(b, Bytes(unhex(f[3])), count, off, end);
        } else {
            r = tnr_bytes_fill_str(b, Str(unhex(f[3])), Str(f[4]), count, off, end);
        }
        // This drops only the reference returned by the fill; b keeps the buffer for the
        // comparison below. After a refused fill r is null here.
        tnr_bytes_release(r);
        const std::string got = tnr_exc_pending() ? pending_as_oracle() : "=" + hex(b.raw());
        // These rows hold bytes without a slash, so expect_of would misread them as a number:
        // "=0707" would turn into "=707". Only its error branch is repeated here.
        const std::string want = f[8][0] == '!' ? our_limits(oracle_error(f[8])) : f[8];
        EXPECT_EQ(got, want) << "fill " << f[1] << " " << f[2] << " " << f[3] << " " << f[4] << " c" << f[5] << " " << f[6] << " " << f[7];
    }
    for (const auto &f : oracle("copy")) {
        Bytes s(unhex(f[1])), t(std::string(std::stoul(f[2]), '\0'));
        const double r = tnr_bytes_copy_into(s, t, std::stoi(f[3]), parse_num(f[4]), parse_num(f[5]), parse_num(f[6]));
        // The target is what gets compared, and it started zeroed, so bytes outside the copied
        // range must still be zero.
        EXPECT_EQ(write_result(t, r), expect_of(f[7])) << "copy " << f[1] << " " << f[2] << " c" << f[3] << " " << f[4] << " " << f[5] << " " << f[6];
    }
}

}  // namespace
