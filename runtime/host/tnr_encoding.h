#pragma once
// Encoding names: the seven normal names programs convert with, the twelve
// accepted spellings, and the selector the converters use.
//
// Normal names: "utf8", "hex", "base64", "base64url", "latin1", "ascii",
// "utf16le". Accepted spellings (compared after folding A-Z to lower case,
// nothing else folded or trimmed): the normal names and "utf-8", "binary"
// (latin1), "utf-16le", "ucs2", "ucs-2" (utf16le).
//
// The converters take a normal name and select the codec by exact, case-
// sensitive comparison; any other text (an accepted spelling that is not
// normal, or capitals) selects UTF-8. Only the validating operations
// normalise first.
//
// Ownership: encoding arguments are borrowed; the normaliser returns a new
// reference (an immortal static, which needs no release but may be released).

#include "runtime/core/tnr_base.h"

struct tnr_str;

enum tnr_enc : int32_t {
    tnr_enc_utf8 = 0,
    tnr_enc_hex = 1,
    tnr_enc_base64 = 2,
    tnr_enc_base64url = 3,
    tnr_enc_latin1 = 4,
    tnr_enc_ascii = 5,
    tnr_enc_utf16le = 6,
};
inline constexpr int32_t tnr_enc_count = 7;

// The normal name of each tnr_enc, in enum order.
TNR_API const char *const tnr_enc_names[tnr_enc_count];

// The codec a normal name selects (anything else: tnr_enc_utf8). Borrowed.
TNR_API tnr_enc tnr_enc_select(const tnr_str *encoding) noexcept;

// New: the normal name of an accepted spelling, or null after raising the
// TypeError "ERR_UNKNOWN_ENCODING" "Unknown encoding: <the argument's bytes>".
TNR_API tnr_str *tnr_bytes_normalize_encoding(tnr_str *name);
// As above but only the selector: true and *out set for an accepted spelling;
// false (nothing raised) otherwise. Borrowed: name.
TNR_API bool tnr_enc_lookup(const tnr_str *name, tnr_enc *out) noexcept;
// True when the folded name is an accepted spelling. Borrowed: name.
TNR_API bool tnr_bytes_is_encoding(tnr_str *name);
// Exact, case-sensitive equality of the string's bytes with text. Borrowed.
TNR_API bool tnr_enc_is(tnr_str *name, const char *text);
