#pragma once
// Crypto services: random UUIDs and random bytes as text, message digests
// (SHA-256, SHA-1, MD5) and HMACs over them, and three facts of an X.509
// certificate given as PEM or DER.
//
// Digests, HMACs and random bytes come from OpenSSL (EVP digests, HMAC,
// RAND_bytes). A digest is only ever computed by the algorithm its name
// asks for: the raw functions return 0 for a name they do not know, and the
// string-level functions raise Error "Digest method not supported".
//
// Text forms: lower-case hexadecimal; upper-case hexadecimal pairs joined by
// ":" for fingerprints; RFC 4648 base64 with the standard alphabet and "="
// fill. Where an encoding is chosen, exactly "hex" selects hexadecimal and
// every other text base64.
//
// Certificates: the facts come from a minimal DER walk (the SHA-1 of the DER
// bytes, and the notBefore / notAfter times of the tbsCertificate). NOTHING
// IS VERIFIED: no signature, chain, name, purpose or even well-formedness
// beyond the elements walked. These facts must never be used to decide
// whether a certificate is trusted.
//
// Failures: the random size RangeError ("ERR_OUT_OF_RANGE"), the unknown
// digest Error and the certificate's "no start line" Error
// ("ERR_OSSL_PEM_NO_START_LINE") are pending exceptions after which the
// function returns null; a certificate that is found but malformed gives
// "Bad time value" from the validity functions. Exhausted memory and a
// failing random source trap.
//
// Ownership: every string and typed array passed in is borrowed; every string
// returned is new. Nothing survives between calls.

#include "runtime/core/tnr_base.h"

#include <cstddef>

struct tnr_str;
struct tnr_bytes;

inline constexpr size_t tnr_digest_max = 32;       // SHA-256, the longest digest here
inline constexpr size_t tnr_uuid_text_len = 36;    // 8-4-4-4-12
inline constexpr size_t tnr_fingerprint_len = 59;  // 20 pairs and 19 colons
inline constexpr size_t tnr_x509_time_max = 32;    // printed time, at most 31 bytes and the NUL
inline constexpr size_t tnr_x509_begin_len = 27;   // "-----BEGIN CERTIFICATE-----"
inline constexpr size_t tnr_x509_end_len = 25;     // "-----END CERTIFICATE-----"

// "Jan" to "Dec"; Date's certificate-form parser reads the same table.
TNR_API const char *const tnr_month_abbr[12];

// ---- Random ----------------------------------------------------------------------

TNR_API tnr_str *tnr_crypto_random_uuid(void);
// size random bytes (0 to 2147483647, truncated) as hex or base64; null
// with the RangeError pending for any other size.
TNR_API tnr_str *tnr_crypto_random_string(const tnr_str *encoding, double size);

// ---- Digests ---------------------------------------------------------------------

// "sha256", "sha1" or "md5" (NUL-terminated): the digest of data written to
// out (at least tnr_digest_max bytes); returns its length, or 0 without
// writing for any other name. Borrowed: everything.
TNR_API uint64_t tnr_crypto_digest_raw(const char *algorithm, const uint8_t *data, uint64_t length, uint8_t *out);
// RFC 2104 HMAC with the same names; 0 for an unknown name or a failure.
TNR_API uint64_t tnr_crypto_hmac_raw(const char *algorithm, const uint8_t *key, uint64_t key_length,
                                     const uint8_t *message, uint64_t message_length, uint8_t *out);
// The digest of the string's UTF-8 bytes / the array's raw bytes (element
// count times element size). Null with Error "Digest method not supported"
// pending for a name other than "sha256", "sha1" and "md5".
TNR_API tnr_str *tnr_crypto_hash_digest_str(const tnr_str *algorithm, const tnr_str *text, const tnr_str *encoding);
TNR_API tnr_str *tnr_crypto_hash_digest_bytes(const tnr_str *algorithm, const tnr_bytes *bytes,
                                              const tnr_str *encoding);

// ---- Certificate facts (nothing verified; see above) ------------------------------

// SHA-1 fingerprint of the DER bytes; null after the "no start line" error.
TNR_API tnr_str *tnr_crypto_x509_fingerprint(const tnr_bytes *bytes);
TNR_API tnr_str *tnr_crypto_x509_fingerprint_str(const tnr_str *text);
// Printed notBefore / notAfter ("Dec 31 23:59:59 2049 GMT"), or "Bad time
// value"; null after the "no start line" error.
TNR_API tnr_str *tnr_crypto_x509_valid_from(const tnr_bytes *bytes);
TNR_API tnr_str *tnr_crypto_x509_valid_from_str(const tnr_str *text);
TNR_API tnr_str *tnr_crypto_x509_valid_to(const tnr_bytes *bytes);
TNR_API tnr_str *tnr_crypto_x509_valid_to_str(const tnr_str *text);

// ---- The DER walk, open for tests ----------------------------------------------------

// DER bytes found in the input: a view into it, or a decoded PEM body that
// tnr_x509_bytes_free releases.
struct tnr_x509_bytes {
    const uint8_t *data;
    size_t len;
    uint8_t *owned;  // non-null when data is a decoded body
};
// The first PEM certificate body (base64, every non-alphabet character
// skipped, up to the end marker or the end of the input), else the input
// itself when it starts with 0x30; else false with the "no start line"
// Error pending. Borrowed: data.
TNR_API bool tnr_x509_der(const uint8_t *data, size_t length, tnr_x509_bytes *out);
TNR_API void tnr_x509_bytes_free(tnr_x509_bytes *bytes);
// One element at data (avail bytes): its tag, header size and content
// length; false when the length bytes or the contents run past avail.
TNR_API bool tnr_der_tl(const uint8_t *data, size_t avail, uint8_t *tag, size_t *header, size_t *length);
// The validity time (which 0 notBefore, 1 notAfter) printed into out
// (tnr_x509_time_max bytes), or "Bad time value"; returns the length.
TNR_API size_t tnr_x509_validity_raw(const uint8_t *der, size_t length, int32_t which, char *out);
// A UTCTime (tag 23) or GeneralizedTime (tag 24) printed as
// "%s %2d %02d:%02d:%02d %d GMT" into out; 0 when the text is malformed.
TNR_API size_t tnr_x509_time_print(uint8_t tag, const uint8_t *text, size_t length, char *out);
