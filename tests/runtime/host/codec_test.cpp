// Encoding names, text codecs and the string decoder: the documented cases
// and node's results for seeded random inputs.

#include "runtime/host/tnr_codec.h"
#include "runtime/host/tnr_encoding.h"
#include "tests/runtime/host/host_support.h"

#include <gtest/gtest.h>

using namespace htest;

namespace {

// Puts literal and seeded inputs through the codec functions and compares the text or bytes that
// come back. Inputs are wrapped in Str and Bytes, and results are read with text_of or raw(),
// often printed through hex so that malformed bytes stay readable in a failure. A refused name
// gives null and a pending error, which the tests collect with take_error. Split input goes
// through decode_chunks, which carries the decoder's state as a plain double from one call to the
// next. The tests at the end replay rows supplied by oracle.
class HostCodec : public HostTest {};

TEST_F(HostCodec, NormaliseAndTestNames) {
    struct Case {
        const char *name;
        const char *normal;  // null: refused
        bool accepted;
    };
    const Case cases[] = {
        {"utf8", "utf8", true},         {"UTF-8", "utf8", true},        {"UCS-2", "utf16le", true},
        {"Binary", "latin1", true},     {"ucs2", "utf16le", true},      {"UTF-16LE", "utf16le", true},
        {"base64URL", "base64url", true}, {"HEX", "hex", true},         {"ascii", "ascii", true},
        {"utf 8", nullptr, false},      {"ut", nullptr, false},         {"base64urlx", nullptr, false},
        {"", nullptr, false},           {"latin-1", nullptr, false},    {" utf8", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Str name(c.name);
        EXPECT_EQ(tnr_bytes_is_encoding(name), c.accepted);
        tnr_str *normal = tnr_bytes_normalize_encoding(name);
        if (c.normal != nullptr) {
            // Stops the test here, because text_of on the next line needs a real string.
            ASSERT_NE(normal, nullptr);
            EXPECT_EQ(text_of(normal), c.normal);
            EXPECT_FALSE(tnr_exc_pending());
        } else {
            EXPECT_EQ(normal, nullptr);
            const Error e = take_error();
            EXPECT_EQ(e.name, "TypeError");
            EXPECT_EQ(e.code, "ERR_UNKNOWN_ENCODING");
            EXPECT_EQ(e.message, std::string("Unknown encoding: ") + c.name);
        }
    }
    Str binary("binary");
    // The comparison is exact in case and in length: "Binary" and the prefix "binar" both fail,
    // although the normaliser takes "Binary".
    EXPECT_TRUE(tnr_enc_is(binary, "binary"));
    EXPECT_FALSE(tnr_enc_is(binary, "Binary"));
    EXPECT_FALSE(tnr_enc_is(binary, "binar"));
}

TEST_F(HostCodec, ConvertersSelectOnlyNormalNames) {
    // "binary" and capitals are accepted by the normaliser but select UTF-8 here.
    Bytes b(std::string("\xC3\xA9", 2));
    // The pair C3 A9 shows which codec ran: latin1 makes each byte a code point (U+00C3, U+00A9),
    // two bytes each in UTF-8, while UTF-8 reads the pair as one character and returns it
    // unchanged.
    EXPECT_EQ(text_of(tnr_bytes_to_str(b, Str("latin1"))), "\xC3\x83\xC2\xA9");
    EXPECT_EQ(text_of(tnr_bytes_to_str(b, Str("binary"))), "\xC3\xA9");
    EXPECT_EQ(text_of(tnr_bytes_to_str(b, Str("HEX"))), "\xC3\xA9");
    // The checked form normalises the name first, so "HEX" reaches the hex codec here and not the
    // UTF-8 fallback of the line above.
    EXPECT_EQ(text_of(tnr_bytes_to_str_checked(b, Str("HEX"))), "c3a9");
}

TEST_F(HostCodec, Utf8Replacement) {
    struct Case {
        std::string in, out;
    };
    const std::string r = "\xEF\xBF\xBD";
    // One replacement stands for the longest start of a valid sequence, otherwise for a single
    // byte. F0 9F 98 could still become a character, so it gives one. E0 80, ED A0 (a surrogate)
    // and F4 90 (beyond U+10FFFF) can't begin one, so each of their bytes gives its own.
    const Case cases[] = {
        {"\x61\xF0\x9F\x98", "a" + r},
        {"\xE0\x80", r + r},
        {"\xED\xA0\x80", r + r + r},
        {"\xC0\xAF", r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"\xE2\x82\x41", r + "A"},
        {"\xFF", r},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.in));
        EXPECT_EQ(text_of(tnr_str_from_utf8_lossy(reinterpret_cast<const uint8_t *>(c.in.data()), c.in.size())), c.out);
    }
    EXPECT_TRUE(rtest::traps([] { tnr_str_from_utf8_lossy(nullptr, 3); }));
    EXPECT_EQ(trap.message(), "tarnlex: native callback passed a NULL span with nonzero length\n");
}

TEST_F(HostCodec, TextDecoderSkipsOneMark) {
    EXPECT_EQ(text_of(tnr_text_decode(Bytes("\xEF\xBB\xBF\x41"))), "A");
    EXPECT_EQ(text_of(tnr_text_decode(Bytes("\xEF\xBB"))), "\xEF\xBF\xBD");
    // Only the first mark is dropped; the second is content and stays as U+FEFF.
    EXPECT_EQ(text_of(tnr_text_decode(Bytes("\xEF\xBB\xBF\xEF\xBB\xBF"))), "\xEF\xBB\xBF");
}

TEST_F(HostCodec, StringToBytesCases) {
    struct Case {
        const char *enc;
        std::string text, bytes;
    };
    // Hex stops at the first bad pair and drops an odd last digit, so "0aZZ12" gives 0A and "abc"
    // gives AB. Base64 skips padding in the middle: QQ==QQ== reads as QQQQ, 24 bits, 41 04 10. A
    // lone Q has 6 bits, too few for a byte. Latin1 keeps the low byte of each UTF-16 unit, so
    // D83D DE00 gives 3D 00. Expected bytes holding a NUL need the explicit length, or the string
    // would end there.
    const Case cases[] = {
        {"hex", "0aZZ12", "\x0A"},
        {"hex", "abc", "\xAB"},
        {"hex", "AbCd", "\xAB\xCD"},
        {"base64", "QQ==", "\x41"},
        {"base64", "QQ==QQ==", std::string("\x41\x04\x10", 3)},
        {"base64", "Q", ""},
        {"base64url", "-_8", "\xFB\xFF"},
        {"base64", "+/8 \n=", "\xFB\xFF"},
        {"latin1", "\xC3\xA9\xF0\x9F\x98\x80", std::string("\xE9\x3D\x00", 3)},
        {"ascii", "\xC4\x80", std::string("\x00", 1)},
        {"utf16le", "A\xF0\x9F\x98\x80", std::string("A\x00\x3D\xD8\x00\xDE", 6)},
        {"utf8", "\xC3\xA9", "\xC3\xA9"},
        {"binary", "\xC3\xA9", "\xC3\xA9"},  // not a normal name: UTF-8
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.enc) + " " + hex(c.text));
        Bytes b(tnr_bytes_from_str(Str(c.text), Str(c.enc)));
        // The new array must come with a single reference, the one b holds; another would keep it
        // alive after b lets go.
        EXPECT_EQ(b.b->rc, 1);
        EXPECT_EQ(hex(b.raw()), hex(c.bytes));
    }
}

TEST_F(HostCodec, BytesToStringCases) {
    struct Case {
        const char *enc;
        std::string bytes, text;
    };
    // Ascii clears the top bit, so C3 becomes 43, "C". In utf16le the units D83D DE00 join into
    // one character and the odd fifth byte is dropped; the same units in reverse order are two
    // lone surrogates and give two replacements.
    const Case cases[] = {
        {"base64url", "\xFB\xFF", "-_8"},
        {"base64", "\xFB\xFF", "+/8="},
        {"base64", "\xFB", "+w=="},
        {"base64url", "\xFB", "-w"},
        {"ascii", "\xC3", "C"},
        {"latin1", "\xE9", "\xC3\xA9"},
        {"hex", "\x0A\xFF", "0aff"},
        {"utf16le", std::string("\x3D\xD8\x00\xDE\x41", 5), "\xF0\x9F\x98\x80"},
        {"utf16le", std::string("\x00\xDE\x3D\xD8", 4), "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.enc) + " " + hex(c.bytes));
        EXPECT_EQ(text_of(tnr_bytes_to_str(Bytes(c.bytes), Str(c.enc))), c.text);
    }
}

TEST_F(HostCodec, RangesAndCheckedForms) {
    Bytes b("abcdef");
    Str utf8("utf8");
    struct Case {
        double start, end;
        const char *text;
    };
    // Bounds are truncated and then clamped to the length: NaN counts as 0, -5 to 100 becomes 0 to
    // 6, and 2.9 to 4.9 becomes 2 to 4, "cd". A start past the end gives an empty string, with no
    // swap of the two.
    const Case cases[] = {{1, 3, "bc"}, {NAN, 2, "ab"}, {-5, 100, "abcdef"}, {4, 2, ""}, {2.9, 4.9, "cd"}, {0, INFINITY, "abcdef"}};
    for (const Case &c : cases) {
        EXPECT_EQ(text_of(tnr_bytes_to_str_range(b, utf8, c.start, c.end)), c.text) << c.start << " " << c.end;
    }
    // Empty arrays and empty ranges give "" before the name is looked at.
    EXPECT_EQ(text_of(tnr_bytes_to_str_checked(Bytes(""), Str("nope"))), "");
    EXPECT_EQ(text_of(tnr_bytes_to_str_checked_range(b, Str("nope"), 0, 0)), "");
    EXPECT_EQ(text_of(tnr_bytes_to_str_checked_range(b, Str("nope"), 3, 3)), "");
    EXPECT_EQ(tnr_bytes_to_str_checked(b, Str("nope")), nullptr);
    EXPECT_EQ(take_error().message, "Unknown encoding: nope");
    EXPECT_EQ(tnr_bytes_to_str_checked_range(b, Str("nope"), 0, 2), nullptr);
    EXPECT_EQ(take_error().code, "ERR_UNKNOWN_ENCODING");
    EXPECT_EQ(text_of(tnr_bytes_to_str_checked_range(b, Str("HEX"), 0, 2)), "6162");
}

// Feeds chunks through write/next and finishes with end; returns every text.
std::vector<std::string> decode_chunks(const char *enc, const std::vector<std::string> &chunks) {
    Str e(enc);
    double state = 0;
    std::vector<std::string> out;
    for (const std::string &c : chunks) {
        Bytes b(c);
        // The text and the next state must both be computed from the same old state. Moving on
        // first would decode this chunk against the wrong held bytes.
        out.push_back(text_of(tnr_strdec_write(e, b, state)));
        state = tnr_strdec_next(e, b, state);
    }
    // The closing text is always added, even when empty, so the result has one entry more than
    // there are chunks.
    out.push_back(text_of(tnr_strdec_end(e, state)));
    return out;
}

TEST_F(HostCodec, StringDecoderCases) {
    using V = std::vector<std::string>;
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(decode_chunks("utf8", {"\xE2\x82", "\xAC"}), (V{"", "\xE2\x82\xAC", ""}));
    EXPECT_EQ(decode_chunks("utf8", {"\xE2\x82"}), (V{"", r}));
    EXPECT_EQ(decode_chunks("utf16le", {"\x3D\xD8", std::string("\x00\xDE", 2)}), (V{"", "\xF0\x9F\x98\x80", ""}));
    // A pair split inside its high surrogate, and after an odd byte: still whole.
    EXPECT_EQ(decode_chunks("utf16le", {"\x3D", std::string("\xD8\x00", 2), "\xDE"}), (V{"", "", "\xF0\x9F\x98\x80", ""}));
    EXPECT_EQ(decode_chunks("utf16le", {std::string("A\x00\x3D\xD8\x00", 5), "\xDE"}), (V{"A", "\xF0\x9F\x98\x80", ""}));
    // At the end a held high surrogate becomes a replacement, but a single odd byte, as in the
    // next case, gives nothing.
    EXPECT_EQ(decode_chunks("utf16le", {"\x3D\xD8"}), (V{"", r}));
    EXPECT_EQ(decode_chunks("utf16le", {"\x41"}), (V{"", ""}));
    // Base64 holds bytes until it has three: FB, FF and 01 make "+/8B", and the left-over 02 comes
    // out padded from the end call.
    EXPECT_EQ(decode_chunks("base64", {"\xFB", "\xFF", "\x01\x02"}), (V{"", "", "+/8B", "Ag=="}));
    EXPECT_EQ(decode_chunks("base64url", {"\xFB\xFF"}), (V{"", "-_8"}));
    EXPECT_EQ(decode_chunks("hex", {"\x01", "\xFF"}), (V{"01", "ff", ""}));
    // The byte-wise encodings drop whatever a state says is held back.
    Str latin1("latin1");
    // The low byte of a state counts the held bytes and the bytes above it hold them, first one
    // lowest: one held 0x41 is 0x4101, or 16641.
    const double held = 1 + (0x41 << 8);
    EXPECT_EQ(text_of(tnr_strdec_write(latin1, Bytes("B"), held)), "B");
    EXPECT_EQ(tnr_strdec_next(latin1, Bytes("B"), held), 0);
    // A count above 3 reads as 3; the state is read modulo 2^32.
    Str utf8("utf8");
    EXPECT_EQ(text_of(tnr_strdec_end(utf8, 0xFF + (0x41 << 8) + (0x42 << 16) + (0x43 << 24))), "ABC");
    // Adding 2^32 changes nothing, which leaves a count of 1 and the byte 0x41. NaN, below, reads
    // as nothing held.
    EXPECT_EQ(text_of(tnr_strdec_end(utf8, 4294967296.0 + 1 + (0x41 << 8))), "A");
    EXPECT_EQ(text_of(tnr_strdec_end(utf8, NAN)), "");
}

// ---- node's results -------------------------------------------------------------

TEST_F(HostCodec, MatchesNodeTextDecoder) {
    const auto rows = oracle("dec");
    // Guards against an empty or cut-off data set, with which the loop would pass having checked
    // little or nothing.
    ASSERT_GT(rows.size(), 100u);
    for (const auto &f : rows) {
        EXPECT_EQ(hex(text_of(tnr_text_decode(Bytes(unhex(f[1]))))), f[2]) << "bytes " << f[1];
    }
}

TEST_F(HostCodec, MatchesNodeBufferToString) {
    const auto rows = oracle("to");
    ASSERT_GT(rows.size(), 100u);
    for (const auto &f : rows) {
        EXPECT_EQ(hex(text_of(tnr_bytes_to_str(Bytes(unhex(f[2])), Str(f[1])))), f[3]) << f[1] << " " << f[2];
    }
}

TEST_F(HostCodec, MatchesNodeBufferFrom) {
    const auto rows = oracle("from");
    ASSERT_GT(rows.size(), 100u);
    for (const auto &f : rows) {
        Bytes b(tnr_bytes_from_str(Str(unhex(f[2])), Str(f[1])));
        EXPECT_EQ(hex(b.raw()), f[3]) << f[1] << " " << unhex(f[2]);
    }
}

TEST_F(HostCodec, MatchesNodeStringDecoder) {
    const auto rows = oracle("sd");
    ASSERT_GT(rows.size(), 100u);
    for (const auto &f : rows) {
        std::vector<std::string> chunks;
        // A dash stands for no chunks at all, so the end call alone is tested.
        if (f[2] != "-")
            for (const std::string &c : split(f[2], ',')) chunks.push_back(unhex(c));
        std::vector<std::string> want;
        for (const std::string &w : split(f[3], ',')) want.push_back(unhex(w));
        // Whole lists are compared, so text given out one chunk too early or too late fails even
        // when the joined text is right.
        EXPECT_EQ(decode_chunks(f[1].c_str(), chunks), want) << f[1] << " " << f[2];
    }
}

}  // namespace
