// Encoding names. See tnr_encoding.h.

#include "runtime/host/tnr_encoding.h"

#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "runtime/host/tnr_hostarg.h"

#include <cstring>

// Maps encoding names held in runtime strings to tnr_enc values and back to shared static strings.
// There are two ways in: tnr_enc_select compares bytes exactly with this table and falls back to
// UTF-8, while tnr_enc_lookup folds case, knows aliases such as "binary", and reports failure. The
// normaliser and the yes/no test are both built on the second. Entries here must stay in the order
// of the tnr_enc values, because tnr_enc_select casts the index it finds.
const char *const tnr_enc_names[tnr_enc_count] = {"utf8", "hex", "base64", "base64url", "latin1", "ascii", "utf16le"};

namespace {

// Built at compile time, so returning a normal name needs no new string.
constinit auto k_utf8 = tnr_str_make("utf8");
constinit auto k_hex = tnr_str_make("hex");
constinit auto k_base64 = tnr_str_make("base64");
constinit auto k_base64url = tnr_str_make("base64url");
constinit auto k_latin1 = tnr_str_make("latin1");
constinit auto k_ascii = tnr_str_make("ascii");
constinit auto k_utf16le = tnr_str_make("utf16le");

tnr_str *normal_static(tnr_enc e) noexcept {
    switch (e) {
    case tnr_enc_hex: return tnr_str_lit(k_hex);
    case tnr_enc_base64: return tnr_str_lit(k_base64);
    case tnr_enc_base64url: return tnr_str_lit(k_base64url);
    case tnr_enc_latin1: return tnr_str_lit(k_latin1);
    case tnr_enc_ascii: return tnr_str_lit(k_ascii);
    case tnr_enc_utf16le: return tnr_str_lit(k_utf16le);
    // Leaves the switch for the shared return below, which also covers a value outside the
    // enumeration.
    case tnr_enc_utf8: break;
    }
    return tnr_str_lit(k_utf8);
}

struct accepted_row {
    const char *name;
    tnr_enc normal;
};

// The normaliser's table, in its order.
constexpr accepted_row k_accepted[12] = {
    {"utf8", tnr_enc_utf8},       {"utf-8", tnr_enc_utf8},       {"hex", tnr_enc_hex},
    {"base64", tnr_enc_base64},   {"base64url", tnr_enc_base64url}, {"latin1", tnr_enc_latin1},
    {"binary", tnr_enc_latin1},   {"ascii", tnr_enc_ascii},      {"utf16le", tnr_enc_utf16le},
    {"utf-16le", tnr_enc_utf16le}, {"ucs2", tnr_enc_utf16le},    {"ucs-2", tnr_enc_utf16le},
};

// Shortest and longest accepted spellings ("hex", "base64url").
constexpr size_t k_name_min = 3;
// Also sizes the buffer in tnr_enc_lookup, so a longer spelling added to the table needs a larger
// value here.
constexpr size_t k_name_max = 9;

// Folds A-Z into folded (k_name_max + 1 bytes); false when the length rules
// the name out.
bool fold(const tnr_str *name, char *folded) noexcept {
    // This check keeps the copy within the buffer: at most 9 bytes plus the terminator.
    if (name == nullptr || name->len < k_name_min || name->len > k_name_max) return false;
    for (size_t i = 0; i < name->len; ++i) {
        const uint8_t c = name->bytes[i];
        // Only ASCII capitals change: 'H' (72) becomes 'h' (104). Digits, hyphens and bytes above
        // 127 stay as they are.
        folded[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    folded[name->len] = '\0';
    return true;
}

// Lengths are compared first, so memcmp never reads past the shorter text and a mere prefix does
// not match.
bool bytes_are(const tnr_str *s, const char *text) noexcept {
    const size_t n = std::strlen(text);
    return s != nullptr && s->len == n && std::memcmp(s->bytes, text, n) == 0;
}

}  // namespace

// Never fails: null, "HEX" and "ucs2" all give UTF-8, as only the exact normal spellings match.
tnr_enc tnr_enc_select(const tnr_str *encoding) noexcept {
    for (int32_t e = 0; e < tnr_enc_count; ++e) {
        if (bytes_are(encoding, tnr_enc_names[e])) return static_cast<tnr_enc>(e);
    }
    return tnr_enc_utf8;
}

// "UTF-16LE" folds to "utf-16le" and gives tnr_enc_utf16le. *out is written only on a match, so a
// caller's default survives a false result.
bool tnr_enc_lookup(const tnr_str *name, tnr_enc *out) noexcept {
    char folded[k_name_max + 1];
    if (!fold(name, folded)) return false;
    for (const accepted_row &row : k_accepted) {
        if (std::strcmp(folded, row.name) == 0) {
            *out = row.normal;
            return true;
        }
    }
    return false;
}

tnr_str *tnr_bytes_normalize_encoding(tnr_str *name) {
    tnr_enc e = tnr_enc_utf8;
    if (tnr_enc_lookup(name, &e)) return normal_static(e);
    tnr_host_text t;
    t.put("Unknown encoding: ");
    // The name is shown as handed in, before folding; a null name leaves the message ending after
    // the colon and space.
    if (name != nullptr) t.put(name->bytes, name->len);
    tnr_throw_error_msg_code(tnr_error_kind_type, t.bytes(), t.len, "ERR_UNKNOWN_ENCODING");
    return nullptr;
}

bool tnr_bytes_is_encoding(tnr_str *name) {
    tnr_enc e = tnr_enc_utf8;
    return tnr_enc_lookup(name, &e);
}

// Exact and case-sensitive, with no aliases; null on either side gives false.
bool tnr_enc_is(tnr_str *name, const char *text) { return text != nullptr && bytes_are(name, text); }
