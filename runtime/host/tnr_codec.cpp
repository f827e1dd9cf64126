// Text codecs and the string decoder. See tnr_codec.h.

#include "runtime/host/tnr_codec.h"

#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"
#include "runtime/host/tnr_encoding.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A malloc'd scratch block, freed on every way out (a trap unwinds through it).
struct scratch {
    uint8_t *p = nullptr;
    explicit scratch(size_t n) {
        // malloc(0) may return null, which the next line would take for exhausted memory, so a
        // zero size asks for one byte. An empty result therefore still has a real block.
        p = static_cast<uint8_t *>(std::malloc(n == 0 ? 1 : n));
        if (p == nullptr) tnr_oom();
    }
    ~scratch() { std::free(p); }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    // Hands the block to the caller, who must free it with std::free. p becomes null, so the
    // destructor then frees nothing and the block is not freed twice.
    uint8_t *release() noexcept {
        uint8_t *q = p;
        p = nullptr;
        return q;
    }
};

// Overflow is treated like exhausted memory, so a wrapped, too small size never reaches malloc
// while the loops go on to write the full amount.
size_t checked_mul(size_t a, size_t b) {
    size_t r = 0;
    if (!tnr_size_mul(a, b, &r)) tnr_oom();
    return r;
}

size_t checked_add(size_t a, size_t b) {
    size_t r = 0;
    if (!tnr_size_add(a, b, &r)) tnr_oom();
    return r;
}

tnr_str *str_of(const uint8_t *p, size_t n) { return n == 0 ? tnr_str_empty() : tnr_str_new(p, n); }

// Writes cp as one to four UTF-8 bytes and returns the position after them. It checks neither the
// room left nor the value, so callers size the block beforehand and replace surrogates first. For
// example 0xE9 gives C3 A9: 0xC0 | 3, then 0x80 | 0x29.
uint8_t *put_cp(uint8_t *o, uint32_t cp) noexcept {
    if (cp < 0x80) {
        *o++ = static_cast<uint8_t>(cp);
    } else if (cp < 0x800) {
        *o++ = static_cast<uint8_t>(0xC0 | (cp >> 6));
        *o++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = static_cast<uint8_t>(0xE0 | (cp >> 12));
        *o++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else {
        *o++ = static_cast<uint8_t>(0xF0 | (cp >> 18));
        *o++ = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    }
    return o;
}

constexpr uint32_t k_fffd = 0xFFFD;

// The WHATWG UTF-8 decoder in replacement mode; out holds 3 * n bytes.
size_t utf8_decode_into(const uint8_t *in, size_t n, uint8_t *out) noexcept {
    uint8_t *o = out;
    size_t i = 0;
    while (i < n) {
        const uint8_t b = in[i];
        if (b < 0x80) {
            *o++ = b;
            i += 1;
            continue;
        }
        size_t need = 0;
        // lo and hi bound the next continuation byte. Only the first one after the lead can be
        // narrower than 80..BF: A0 after E0 and 90 after F0 shut out overlong forms, 9F after ED
        // shuts out surrogates, and 8F after F4 shuts out values above U+10FFFF.
        uint8_t lo = 0x80, hi = 0xBF;
        uint32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            o = put_cp(o, k_fffd);  // 80..C1 and F5..FF never lead
            i += 1;
            continue;
        }
        size_t j = i + 1;
        bool broken = false;
        for (size_t k = 0; k < need; ++k, ++j) {
            // The test comes before j moves, so j stays on the byte that did not fit. E2 82 41
            // stops at 41, gives one U+FFFD for E2 82, and then 41 is read as "A".
            if (j >= n || in[j] < lo || in[j] > hi) {
                broken = true;
                break;
            }
            cp = (cp << 6) | (in[j] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (broken) {
            o = put_cp(o, k_fffd);  // the breaking byte is read again as a lead
            i = j;
            continue;
        }
        o = put_cp(o, cp);
        i = j;
    }
    return static_cast<size_t>(o - out);
}

// Reads one code point of the string's UTF-8 at *i; a stray byte reads as
// U+FFFD and advances by one. Never reads at or past n.
uint32_t next_cp(const uint8_t *s, size_t n, size_t *i) noexcept {
    // Needs *i < n on entry. Unlike utf8_decode_into it steps over one byte per failure, so a
    // cut-off E2 82 at the end of the string gives two U+FFFD, not one.
    const uint8_t b = s[*i];
    if (b < 0x80) {
        *i += 1;
        return b;
    }
    size_t need = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3, cp = b & 0x07, min = 0x10000;
    } else {
        *i += 1;
        return k_fffd;
    }
    // n - *i counts the lead byte too, so the sequence fits only when it is greater than need.
    // This check lets the loop below read s[*i + k] without a bounds test.
    if (n - *i <= need) {
        *i += 1;
        return k_fffd;
    }
    for (size_t k = 1; k <= need; ++k) {
        const uint8_t c = s[*i + k];
        if ((c & 0xC0) != 0x80) {
            *i += 1;
            return k_fffd;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *i += 1;
        return k_fffd;
    }
    *i += need + 1;
    return cp;
}

constexpr char k_hex_digits[] = "0123456789abcdef";
constexpr char k_b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char k_b64url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int hex_value(uint8_t c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts both alphabets at once, so decoding does not depend on whether base64 or base64url was
// named. "=" gives -1 like any other foreign character.
int b64_value(uint8_t c) noexcept {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// Bytes to text in one of the simple byte-wise encodings.
tnr_str *encode_hex(const uint8_t *p, size_t n) {
    scratch out(checked_mul(n, 2));
    for (size_t i = 0; i < n; ++i) {
        out.p[2 * i] = static_cast<uint8_t>(k_hex_digits[p[i] >> 4]);
        out.p[2 * i + 1] = static_cast<uint8_t>(k_hex_digits[p[i] & 15]);
    }
    return str_of(out.p, 2 * n);
}

tnr_str *decode_ascii(const uint8_t *p, size_t n) {
    scratch out(n);
    for (size_t i = 0; i < n; ++i) out.p[i] = p[i] & 0x7F;
    return str_of(out.p, n);
}

tnr_str *decode_latin1(const uint8_t *p, size_t n) {
    scratch out(checked_mul(n, 2));
    uint8_t *o = out.p;
    for (size_t i = 0; i < n; ++i) o = put_cp(o, p[i]);
    return str_of(out.p, static_cast<size_t>(o - out.p));
}

size_t utf16_decode_into(const uint8_t *p, size_t n, uint8_t *out) noexcept {
    uint8_t *o = out;
    const size_t units = n / 2;
    for (size_t u = 0; u < units; ++u) {
        const uint32_t c = p[2 * u] | (static_cast<uint32_t>(p[2 * u + 1]) << 8);
        // A pair is joined only if a second unit exists and is a low surrogate: 3D D8 00 DE reads
        // as D83D DE00 and gives 0x10000 + 0xF400 + 0x200 = U+1F600. Otherwise the high unit alone
        // becomes U+FFFD and the unit after it is read afresh.
        if (c >= 0xD800 && c <= 0xDBFF && u + 1 < units) {
            const uint32_t d = p[2 * u + 2] | (static_cast<uint32_t>(p[2 * u + 3]) << 8);
            if (d >= 0xDC00 && d <= 0xDFFF) {
                o = put_cp(o, 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
                u += 1;
                continue;
            }
        }
        o = put_cp(o, (c >= 0xD800 && c <= 0xDFFF) ? k_fffd : c);
    }
    return static_cast<size_t>(o - out);
}

uint32_t state_count(uint32_t s) noexcept {
    // The cap keeps the count inside the three byte slots of the state: held[3] in tnr_strdec_end,
    // the three extra bytes in combined, and shifts of at most 24.
    const uint32_t c = s & 0xFF;
    return c > 3 ? 3 : c;
}

}  // namespace

// ---- Internal codecs ---------------------------------------------------------------

tnr_byte_span tnr_bytes_span(const tnr_bytes *bytes) {
    if (bytes == nullptr) tnr_trap("tarnlex: internal error: null byte array handed to a host function\n");
    // len counts elements, so it is scaled by the element size. What is built on the span, range
    // bounds included, therefore counts bytes, even for arrays with wider elements.
    const size_t size = tnr_bytes_elem_size(bytes->kind);
    size_t length = 0;
    if (!tnr_size_mul(bytes->len, size, &length)) tnr_oom();
    return {static_cast<const uint8_t *>(bytes->data), length};
}

tnr_str *tnr_bytes_decode_utf8(const uint8_t *data, size_t length) {
    if (length == 0) return tnr_str_empty();
    scratch out(checked_add(checked_mul(length, 3), 1));
    return str_of(out.p, utf8_decode_into(data, length, out.p));
}

tnr_str *tnr_bytes_decode_utf16le(const uint8_t *data, size_t length) {
    // Each unit gives at most 3 bytes, a pair 4 for two units.
    scratch out(checked_add(checked_mul(length / 2, 3), 1));
    return str_of(out.p, utf16_decode_into(data, length, out.p));
}

tnr_str *tnr_bytes_encode_b64(const uint8_t *data, size_t length, bool url) {
    const char *alphabet = url ? k_b64url : k_b64;
    scratch out(checked_add(checked_mul(length / 3, 4), 4));
    uint8_t *o = out.p;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        *o++ = static_cast<uint8_t>(alphabet[v >> 18]);
        *o++ = static_cast<uint8_t>(alphabet[(v >> 12) & 63]);
        *o++ = static_cast<uint8_t>(alphabet[(v >> 6) & 63]);
        *o++ = static_cast<uint8_t>(alphabet[v & 63]);
    }
    const size_t rest = length - i;
    // One left-over byte gives two characters and two give three, with the missing bits as zero.
    // 41 alone makes v = 0x410000, whose top two groups are both 16, so the text is "QQ==", or
    // "QQ" in the url form.
    if (rest != 0) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (rest == 2 ? uint32_t{data[i + 1]} << 8 : 0);
        *o++ = static_cast<uint8_t>(alphabet[v >> 18]);
        *o++ = static_cast<uint8_t>(alphabet[(v >> 12) & 63]);
        if (rest == 2) *o++ = static_cast<uint8_t>(alphabet[(v >> 6) & 63]);
        if (!url) {
            *o++ = '=';
            if (rest == 1) *o++ = '=';
        }
    }
    return str_of(out.p, static_cast<size_t>(o - out.p));
}

tnr_str *tnr_bytes_span_to_str(tnr_byte_span span, tnr_str *encoding) {
    switch (tnr_enc_select(encoding)) {
    case tnr_enc_hex: return encode_hex(span.data, span.length);
    case tnr_enc_ascii: return decode_ascii(span.data, span.length);
    case tnr_enc_latin1: return decode_latin1(span.data, span.length);
    case tnr_enc_base64: return tnr_bytes_encode_b64(span.data, span.length, false);
    case tnr_enc_base64url: return tnr_bytes_encode_b64(span.data, span.length, true);
    case tnr_enc_utf16le: return tnr_bytes_decode_utf16le(span.data, span.length);
    case tnr_enc_utf8: break;
    }
    return tnr_bytes_decode_utf8(span.data, span.length);
}

uint8_t *tnr_bytes_encode_raw(const tnr_str *text, const tnr_str *encoding, size_t *length) {
    if (text == nullptr) tnr_trap("tarnlex: internal error: null string handed to a host function\n");
    const uint8_t *s = text->bytes;
    const size_t n = text->len;
    const tnr_enc e = tnr_enc_select(encoding);
    // The other encodings give at most one byte per byte of text: hexadecimal halves it, base64
    // turns four characters into three bytes, and a four-byte character gives two latin1 bytes.
    size_t bound = n;
    if (e == tnr_enc_utf16le) bound = checked_mul(n, 2);  // one byte of text gives at most two
    scratch out(bound);
    uint8_t *o = out.p;
    switch (e) {
    case tnr_enc_hex:
        for (size_t i = 0; i + 1 < n; i += 2) {
            const int hi = hex_value(s[i]);
            const int lo = hex_value(s[i + 1]);
            // A bad digit ends the loop, not just the pair: "12zz34" gives only 12. A single digit
            // left at the end is dropped, so "abc" gives AB.
            if (hi < 0 || lo < 0) break;
            *o++ = static_cast<uint8_t>(hi << 4 | lo);
        }
        break;
    case tnr_enc_latin1:
    case tnr_enc_ascii:
        // Each UTF-16 unit of the text gives its low byte, for ascii as well as latin1. U+20AC
        // gives AC, and U+1F600, units D83D DE00, gives 3D 00.
        for (size_t i = 0; i < n;) {
            const uint32_t cp = next_cp(s, n, &i);
            if (cp >= 0x10000) {
                *o++ = static_cast<uint8_t>((0xD800 + ((cp - 0x10000) >> 10)) & 0xFF);
                *o++ = static_cast<uint8_t>((0xDC00 + (cp & 0x3FF)) & 0xFF);
            } else {
                *o++ = static_cast<uint8_t>(cp & 0xFF);
            }
        }
        break;
    case tnr_enc_utf16le:
        for (size_t i = 0; i < n;) {
            const uint32_t cp = next_cp(s, n, &i);
            if (cp >= 0x10000) {
                const uint32_t hi = 0xD800 + ((cp - 0x10000) >> 10);
                const uint32_t lo = 0xDC00 + (cp & 0x3FF);
                *o++ = static_cast<uint8_t>(hi & 0xFF);
                *o++ = static_cast<uint8_t>(hi >> 8);
                *o++ = static_cast<uint8_t>(lo & 0xFF);
                *o++ = static_cast<uint8_t>(lo >> 8);
            } else {
                *o++ = static_cast<uint8_t>(cp & 0xFF);
                *o++ = static_cast<uint8_t>(cp >> 8);
            }
        }
        break;
    case tnr_enc_base64:
    case tnr_enc_base64url: {
        uint32_t acc = 0;
        int have = 0;
        for (size_t i = 0; i < n; ++i) {
            const int v = b64_value(s[i]);
            if (v < 0) continue;
            acc = (acc << 6) | static_cast<uint32_t>(v);
            if (++have == 4) {
                *o++ = static_cast<uint8_t>(acc >> 16);
                *o++ = static_cast<uint8_t>(acc >> 8);
                *o++ = static_cast<uint8_t>(acc);
                acc = 0;
                have = 0;
            }
        }
        // Three left-over characters hold 18 bits, two bytes plus two spare bits; two hold 12, one
        // byte plus four spare: "QQ" makes 16 << 6 | 16 = 1040, and 1040 >> 4 is 65, "A". A single
        // left-over character has too few bits for a byte and is dropped.
        if (have == 3) {
            *o++ = static_cast<uint8_t>(acc >> 10);
            *o++ = static_cast<uint8_t>(acc >> 2);
        } else if (have == 2) {
            *o++ = static_cast<uint8_t>(acc >> 4);
        }
        break;
    }
    case tnr_enc_utf8:
        // The bytes are copied as they stand, without going through next_cp, so stray bytes
        // survive. An empty string skips memcpy, whatever its pointer is.
        if (n != 0) std::memcpy(o, s, n);
        o += n;
        break;
    }
    *length = static_cast<size_t>(o - out.p);
    // release clears out.p, so the length has to be computed before it.
    return out.release();
}

// ---- Bytes to string -----------------------------------------------------------

tnr_str *tnr_bytes_to_str(tnr_bytes *bytes, tnr_str *encoding) {
    return tnr_bytes_span_to_str(tnr_bytes_span(bytes), encoding);
}

namespace {

size_t clamp_bound(double d, size_t length) noexcept {
    if (!(d > 0.0)) return 0;
    const uint64_t u = tnr_f64_to_u64_sat(d);
    return u > length ? length : static_cast<size_t>(u);
}

tnr_byte_span clamped(tnr_bytes *bytes, double start, double end) {
    const tnr_byte_span all = tnr_bytes_span(bytes);
    const size_t s = clamp_bound(start, all.length);
    const size_t e = clamp_bound(end, all.length);
    if (e <= s) return {all.data, 0};
    return {all.data + s, e - s};
}

}  // namespace

tnr_str *tnr_bytes_to_str_range(tnr_bytes *bytes, tnr_str *encoding, double start, double end) {
    return tnr_bytes_span_to_str(clamped(bytes, start, end), encoding);
}

tnr_str *tnr_bytes_to_str_checked(tnr_bytes *bytes, tnr_str *encoding) {
    const tnr_byte_span all = tnr_bytes_span(bytes);
    if (all.length == 0) return tnr_str_empty();
    // The normalised name is a reference this function must release after the conversion. Null
    // means the TypeError is pending, and null is passed on so the caller sees it.
    tnr_str *normal = tnr_bytes_normalize_encoding(encoding);
    if (normal == nullptr) return nullptr;
    tnr_str *r = tnr_bytes_span_to_str(all, normal);
    tnr_str_release(normal);
    return r;
}

tnr_str *tnr_bytes_to_str_checked_range(tnr_bytes *bytes, tnr_str *encoding, double start, double end) {
    const tnr_byte_span range = clamped(bytes, start, end);
    if (!(end > 0.0) || range.length == 0) return tnr_str_empty();
    tnr_str *normal = tnr_bytes_normalize_encoding(encoding);
    if (normal == nullptr) return nullptr;
    tnr_str *r = tnr_bytes_span_to_str(range, normal);
    tnr_str_release(normal);
    return r;
}

tnr_str *tnr_str_from_utf8_lossy(const uint8_t *data, uint64_t length) {
    if (data == nullptr && length != 0) tnr_trap("tarnlex: native callback passed a NULL span with nonzero length\n");
    // 3 * length + 1 must fit size_t. Checking the 64-bit value first also makes the cast below
    // lossless.
    if (length > SIZE_MAX / 3 - 1) tnr_oom();
    return tnr_bytes_decode_utf8(data, static_cast<size_t>(length));
}

tnr_str *tnr_text_decode(tnr_bytes *bytes) {
    tnr_byte_span all = tnr_bytes_span(bytes);
    if (all.length >= 3 && all.data[0] == 0xEF && all.data[1] == 0xBB && all.data[2] == 0xBF) {
        // The span is a local copy, so moving it leaves the array as it was. One mark is skipped;
        // a second EF BB BF would be decoded as U+FEFF.
        all.data += 3;
        all.length -= 3;
    }
    return tnr_bytes_decode_utf8(all.data, all.length);
}

// ---- String to bytes -------------------------------------------------------------

tnr_bytes *tnr_bytes_from_str(tnr_str *text, tnr_str *encoding) {
    size_t n = 0;
    // The holder frees the block even if building the array traps. The block is gone on return, so
    // the array may not point into it.
    const std::unique_ptr<uint8_t, void (*)(void *)> raw(tnr_bytes_encode_raw(text, encoding, &n), std::free);
    return tnr_bytes_from_data(raw.get(), n);
}

// ---- String decoder ----------------------------------------------------------------

namespace {

// Length of an incomplete UTF-8 sequence at the end of p[0, n).
size_t utf8_tail(const uint8_t *p, size_t n) noexcept {
    const size_t look = n < 3 ? n : 3;
    for (size_t back = 1; back <= look; ++back) {
        const uint8_t b = p[n - back];
        if ((b & 0xC0) == 0x80) continue;
        const size_t after = back - 1;
        // after is the number of continuation bytes already there. E2 82 finds E2 at back = 2 with
        // after = 1, below the 2 it needs, and returns 2; E2 82 AC has after = 2, so nothing is
        // held. Second-byte ranges are not tested: whatever is held is decoded later together with
        // what follows.
        if (b >= 0xC0 && b <= 0xDF && after < 1) return back;
        if (b >= 0xE0 && b <= 0xEF && after < 2) return back;
        if (b >= 0xF0 && b <= 0xF7 && after < 3) return back;
        return 0;
    }
    return 0;
}

// Held-back bytes plus the new ones in one block.
struct combined {
    scratch block;
    size_t length;
    combined(uint32_t state, tnr_byte_span fresh)
        : block(checked_add(fresh.length, 3)), length(0) {
        const uint32_t held = state_count(state);
        for (uint32_t k = 0; k < held; ++k) block.p[length++] = static_cast<uint8_t>(state >> (8 * (k + 1)));
        if (fresh.length != 0) std::memcpy(block.p + length, fresh.data, fresh.length);
        length += fresh.length;
    }
};

// Packs in the layout that combined unpacks: E2 82 becomes 2 | E2 << 8 | 82 << 16 = 0x0082E202.
// count must not exceed 3, or the shift would reach 32.
uint32_t pack(const uint8_t *held, size_t count) noexcept {
    uint32_t s = static_cast<uint32_t>(count);
    for (size_t k = 0; k < count; ++k) s |= uint32_t{held[k]} << (8 * (k + 1));
    return s;
}

}  // namespace

tnr_str *tnr_strdec_step(tnr_str *encoding, tnr_bytes *bytes, bool produce_text, uint32_t *out_state, double state) {
    // The step depends only on its arguments. tnr_strdec_write and tnr_strdec_next each run it in
    // full, so a program passes both the same old state and replaces it afterwards.
    const uint32_t s = tnr_to_uint32(state);
    const tnr_byte_span fresh = tnr_bytes_span(bytes);
    const tnr_enc e = tnr_enc_select(encoding);
    // Each byte converts by itself here, so nothing is held back; bytes packed in an incoming
    // state are ignored.
    if (e == tnr_enc_hex || e == tnr_enc_ascii || e == tnr_enc_latin1) {
        *out_state = 0;
        return produce_text ? tnr_bytes_span_to_str(fresh, encoding) : nullptr;
    }
    combined all(s, fresh);
    size_t keep = 0;
    if (e == tnr_enc_base64 || e == tnr_enc_base64url) {
        // Only whole groups of three are encoded, so no padding appears in mid-stream: one held
        // byte and four new ones encode three and hold two.
        keep = all.length % 3;
    } else if (e == tnr_enc_utf16le) {
        keep = all.length % 2;
        const size_t even = all.length - keep;
        if (even >= 2) {
            // Units are little-endian, so the last byte of the final whole unit is its high half.
            // 3D D8 00 has keep = 1, then D8 raises it to 3; when DE arrives the pair is decoded
            // whole.
            const uint8_t high = all.block.p[even - 1];
            if (high >= 0xD8 && high <= 0xDB) keep += 2;  // a high surrogate waits for its partner
        }
    } else {
        keep = utf8_tail(all.block.p, all.length);
    }
    const size_t body = all.length - keep;
    *out_state = pack(all.block.p + body, keep);
    if (!produce_text) return nullptr;
    switch (e) {
    case tnr_enc_base64: return tnr_bytes_encode_b64(all.block.p, body, false);
    case tnr_enc_base64url: return tnr_bytes_encode_b64(all.block.p, body, true);
    case tnr_enc_utf16le: return tnr_bytes_decode_utf16le(all.block.p, body);
    default: return tnr_bytes_decode_utf8(all.block.p, body);
    }
}

tnr_str *tnr_strdec_write(tnr_str *encoding, tnr_bytes *bytes, double state) {
    uint32_t next = 0;
    return tnr_strdec_step(encoding, bytes, true, &next, state);
}

double tnr_strdec_next(tnr_str *encoding, tnr_bytes *bytes, double state) {
    uint32_t next = 0;
    tnr_strdec_step(encoding, bytes, false, &next, state);
    // Every 32-bit value is exact in a double, so the state survives the round trip.
    return static_cast<double>(next);
}

tnr_str *tnr_strdec_end(tnr_str *encoding, double state) {
    const uint32_t s = tnr_to_uint32(state);
    const tnr_enc e = tnr_enc_select(encoding);
    if (e == tnr_enc_hex || e == tnr_enc_ascii || e == tnr_enc_latin1) return tnr_str_empty();
    uint8_t held[3];
    const uint32_t count = state_count(s);
    for (uint32_t k = 0; k < count; ++k) held[k] = static_cast<uint8_t>(s >> (8 * (k + 1)));
    // This is where a partial base64 group gets its padding, and a cut-off UTF-8 sequence such as
    // E2 82 becomes one U+FFFD.
    switch (e) {
    case tnr_enc_base64: return tnr_bytes_encode_b64(held, count, false);
    case tnr_enc_base64url: return tnr_bytes_encode_b64(held, count, true);
    case tnr_enc_utf16le: {
        // A lone held unit (a high surrogate) decodes to U+FFFD; an odd byte is ignored.
        uint8_t out[8];
        return str_of(out, utf16_decode_into(held, count, out));
    }
    default: return tnr_bytes_decode_utf8(held, count);
    }
}
