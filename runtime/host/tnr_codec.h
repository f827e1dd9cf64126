#pragma once
// Text codecs and the incremental string decoder: runtime strings (UTF-8,
// tnr_str.h) to and from Uint8 byte arrays (tnr_bytes kind 0) in the seven
// normal encodings of tnr_encoding.h.
//
// Decoders always produce well-formed UTF-8: a malformed UTF-8 sequence
// becomes one U+FFFD per maximal ill-formed subsequence (the WHATWG decoder),
// a lone UTF-16 surrogate becomes U+FFFD. Encoders read the string's UTF-8;
// a string holding other bytes (a raw file read) has each stray byte read as
// U+FFFD, and no encoder reads past the string's end. Malformed input never
// fails: bad hexadecimal ends the output, characters outside the base64
// alphabets are skipped.
//
// String-decoder state: the program carries it as one number, read as an
// unsigned 32-bit integer: bits 0-7 the count of held-back bytes (0 to 3; a
// larger count reads as 3), bits 8-15, 16-23, 24-31 the held-back bytes in
// order. The initial state is 0. A UTF-16LE decoder holds back an odd byte
// and a high surrogate without its partner yet, so a character split across
// writes in any way comes out whole.
//
// Ownership: byte arrays and encoding names are borrowed; every string or
// array returned is new. Exhausted memory traps "tarnlex: out of memory\n".

#include "runtime/core/tnr_base.h"

#include <cstddef>

struct tnr_str;
struct tnr_bytes;

// ---- Bytes to string -----------------------------------------------------------

// New: the whole array in a normal encoding (any other text selects UTF-8).
TNR_API tnr_str *tnr_bytes_to_str(tnr_bytes *bytes, tnr_str *encoding);
// New: [start, end) of the array; each bound not above 0 (NaN too) is 0, a
// larger one is truncated and limited to the length; end below start is empty.
TNR_API tnr_str *tnr_bytes_to_str_range(tnr_bytes *bytes, tnr_str *encoding, double start, double end);
// New: the empty string for an empty array whatever the name; otherwise the
// name is normalised first (null after the "Unknown encoding" TypeError).
TNR_API tnr_str *tnr_bytes_to_str_checked(tnr_bytes *bytes, tnr_str *encoding);
// New: the empty string when end is not above 0 or the clamped range is
// empty; otherwise normalise, then convert the clamped range.
TNR_API tnr_str *tnr_bytes_to_str_checked_range(tnr_bytes *bytes, tnr_str *encoding, double start, double end);
// New: UTF-8 decoding with replacement of a raw span. Borrowed: data. A null
// data pointer with a non-zero length traps
// "tarnlex: native callback passed a NULL span with nonzero length\n".
TNR_API tnr_str *tnr_str_from_utf8_lossy(const uint8_t *data, uint64_t length);
// New: a text decoder's decode: a leading EF BB BF is skipped, the rest is
// decoded as UTF-8 with replacement.
TNR_API tnr_str *tnr_text_decode(tnr_bytes *bytes);

// ---- String to bytes -----------------------------------------------------------

// New Uint8 owner (count 1) of the bytes the text gives in the encoding.
TNR_API tnr_bytes *tnr_bytes_from_str(tnr_str *text, tnr_str *encoding);

// ---- Incremental string decoder ------------------------------------------------

// New: the text complete after the held-back bytes of state and bytes.
TNR_API tnr_str *tnr_strdec_write(tnr_str *encoding, tnr_bytes *bytes, double state);
// The state that follows the same call.
TNR_API double tnr_strdec_next(tnr_str *encoding, tnr_bytes *bytes, double state);
// New: the text of what is still held back at the end of the input.
TNR_API tnr_str *tnr_strdec_end(tnr_str *encoding, double state);

// ---- Internal codecs (hidden; the Buffer operations use them) --------------------

// A borrowed byte range of an array (any kind: its bytes).
struct tnr_byte_span {
    const uint8_t *data;
    size_t length;
};
tnr_byte_span tnr_bytes_span(const tnr_bytes *bytes);

tnr_str *tnr_bytes_decode_utf8(const uint8_t *data, size_t length);
tnr_str *tnr_bytes_decode_utf16le(const uint8_t *data, size_t length);
tnr_str *tnr_bytes_encode_b64(const uint8_t *data, size_t length, bool url);
// The span in the codec an encoding name selects.
tnr_str *tnr_bytes_span_to_str(tnr_byte_span span, tnr_str *encoding);
// Encodes text into a fresh malloc'd block (*length bytes; freed by the
// caller with std::free; may be null when *length is 0).
uint8_t *tnr_bytes_encode_raw(const tnr_str *text, const tnr_str *encoding, size_t *length);
// The string decoder's step: the text (when produce_text) and the next state.
tnr_str *tnr_strdec_step(tnr_str *encoding, tnr_bytes *bytes, bool produce_text, uint32_t *out_state, double state);
