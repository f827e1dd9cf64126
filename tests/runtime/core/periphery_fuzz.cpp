// Fuzz target: text to number and the string methods over arbitrary bytes
// (not necessarily UTF-8). Nothing may read outside the string, and:
//   - a split on a non-empty separator, joined again, gives the text back;
//   - decoding the component encoding of well-formed text gives it back;
//   - slicing the whole of well-formed text gives it back;
//   - trimming gives a part of the text.
#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_parse.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_strfn.h"
#include "runtime/core/tnr_trap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string text(const tnr_str *s) { return std::string(reinterpret_cast<const char *>(s->bytes), s->len); }

#define check(ok) ((ok) ? (void)0 : (std::fprintf(stderr, "failed at line %d\n", __LINE__), std::abort()))

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool utf8_ok(const std::string &t) {
    for (size_t i = 0; i < t.size();) {
        const auto c = static_cast<uint8_t>(t[i]);
        size_t n = 0;
        uint32_t cp = 0, min = 0;
        if (c < 0x80) { ++i; continue; }
        if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07, min = 0x10000;
        else return false;
        if (i + n >= t.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<uint8_t>(t[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t sep_len = data[0] % 3;
    if (size < 1 + sep_len) return 0;
    tnr_str *sep = tnr_str_new(data + 1, sep_len);
    tnr_str *s = tnr_str_new(data + 1 + sep_len, size - 1 - sep_len);
    const std::string t = text(s);
    const bool ok = tnr_boundary_run([&] {
        (void)tnr_string_to_number(s);
        (void)tnr_parse_float(s);
        (void)tnr_parse_int(s, static_cast<double>(data[0] % 40));

        tnr_str *trimmed = tnr_str_trim(s);
        check(t.find(text(trimmed)) != std::string::npos);
        tnr_str_release(trimmed);

        const double L = tnr_str_utf16_len(s);
        for (double i = -1; i <= L + 1 && i < 40; ++i) {
            (void)tnr_str_char_code_at(s, i);
            tnr_str_release(tnr_str_char_at(s, i));
            tnr_str_release(tnr_str_cp_at(s, i));
            tnr_str_release(tnr_str_slice(s, i, L - i));
            (void)tnr_str_index_of(s, sep, i);
        }
        (void)tnr_str_last_index_of(s, sep);

        if (sep->len != 0) {
            tnr_arr *parts = tnr_str_split(s, sep);
            std::string joined;
            for (uint64_t i = 0; i < parts->len; ++i) {
                if (i > 0) joined += text(sep);
                joined += text(static_cast<tnr_str *>(parts->items[i].ref));
            }
            check(joined == t);
            tnr_arr_release(parts);
        } else {
            tnr_arr_release(tnr_str_split_limit(s, sep, 7));
        }

        tnr_str_release(tnr_str_pad_start(s, sep, static_cast<double>(data[0] % 50)));
        tnr_str *enc = tnr_encode_uri_component(s);
        tnr_str *dec = tnr_str_decode_uri_component_try(enc);
        if (utf8_ok(t)) {
            check(dec != nullptr && text(dec) == t);
            tnr_str *whole = tnr_str_slice(s, 0, L);
            check(text(whole) == t);
            tnr_str_release(whole);
        }
        tnr_str_release(dec);
        tnr_str_release(enc);
        tnr_str_release(tnr_str_decode_uri_component_try(s));
        tnr_str_release(tnr_encode_uri(s));
    });
    check(ok);
    tnr_str_release(s);
    tnr_str_release(sep);
    return 0;
}
