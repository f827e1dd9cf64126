// Crypto services and the certificate walk; the rules are in tnr_crypto.h.

#include "runtime/host/tnr_crypto.h"

#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"
#include "runtime/host/tnr_hostarg.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const tnr_month_abbr[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

constexpr char k_hex_lower[] = "0123456789abcdef";
constexpr char k_hex_upper[] = "0123456789ABCDEF";
constexpr char k_b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char k_bad_time[] = "Bad time value";
constexpr char k_pem_begin[] = "-----BEGIN CERTIFICATE-----";
constexpr char k_pem_end[] = "-----END CERTIFICATE-----";
static_assert(sizeof k_pem_begin - 1 == tnr_x509_begin_len);
static_assert(sizeof k_pem_end - 1 == tnr_x509_end_len);

// A heap buffer that traps when it cannot be had and frees itself.
struct scratch {
    uint8_t *p = nullptr;
    explicit scratch(size_t n) {
        p = static_cast<uint8_t *>(std::malloc(n == 0 ? 1 : n));
        if (p == nullptr) tnr_oom();
    }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    ~scratch() { std::free(p); }
};

void random_fill(uint8_t *out, size_t n) {
    // RAND_bytes takes an int count; larger requests go in pieces.
    while (n != 0) {
        const size_t piece = n > (1u << 30) ? (1u << 30) : n;
        // A failed source traps at once, so no caller goes on with a partly filled buffer.
        if (RAND_bytes(out, static_cast<int>(piece)) != 1) tnr_trap("tarnlex: internal error: random source failed\n");
        out += piece;
        n -= piece;
    }
}

// Only the closing NUL, one past the length, is set here. The caller must fill all length bytes
// before anything reads the string.
tnr_str *new_text(size_t length) {
    tnr_str *s = tnr_str_alloc_raw(length, length);
    s->bytes[length] = 0;
    return s;
}

tnr_str *hex_text(const uint8_t *data, size_t n) {
    size_t len = 0;
    if (!tnr_size_mul(n, 2, &len)) tnr_oom();
    tnr_str *s = new_text(len);
    for (size_t i = 0; i < n; ++i) {
        s->bytes[2 * i] = static_cast<uint8_t>(k_hex_lower[data[i] >> 4]);
        s->bytes[2 * i + 1] = static_cast<uint8_t>(k_hex_lower[data[i] & 0x0F]);
    }
    return s;
}

tnr_str *base64_text(const uint8_t *data, size_t n) {
    // A partial group is rounded up, so len is exact and the loop and the tail below fill every
    // byte: n = 4 gives 2 groups and 8 characters.
    const size_t groups = n / 3 + (n % 3 != 0 ? 1 : 0);
    size_t len = 0;
    if (!tnr_size_mul(groups, 4, &len)) tnr_oom();
    tnr_str *s = new_text(len);
    uint8_t *o = s->bytes;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        *o++ = static_cast<uint8_t>(k_b64[(v >> 18) & 63]);
        *o++ = static_cast<uint8_t>(k_b64[(v >> 12) & 63]);
        *o++ = static_cast<uint8_t>(k_b64[(v >> 6) & 63]);
        *o++ = static_cast<uint8_t>(k_b64[v & 63]);
    }
    if (n - i == 1) {
        const uint32_t v = uint32_t{data[i]} << 16;
        *o++ = static_cast<uint8_t>(k_b64[(v >> 18) & 63]);
        *o++ = static_cast<uint8_t>(k_b64[(v >> 12) & 63]);
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        // Two left-over bytes carry 16 bits, enough for three characters: 4D 61 makes 0x4D6100,
        // which gives 19, 22, 4 and so "TWE=".
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
        *o++ = static_cast<uint8_t>(k_b64[(v >> 18) & 63]);
        *o++ = static_cast<uint8_t>(k_b64[(v >> 12) & 63]);
        *o++ = static_cast<uint8_t>(k_b64[(v >> 6) & 63]);
        *o++ = '=';
    }
    return s;
}

// Lengths are compared first, so memcmp stays inside the string and a longer text with the same
// start does not match. Null matches nothing.
bool is_exactly(const tnr_str *s, const char *text) {
    const size_t n = std::strlen(text);
    return s != nullptr && s->len == n && std::memcmp(s->bytes, text, n) == 0;
}

tnr_str *encoded(const uint8_t *data, size_t n, const tnr_str *encoding) {
    // Anything but the exact text "hex" gives padded base64, so "HEX" and a null encoding do too.
    return is_exactly(encoding, "hex") ? hex_text(data, n) : base64_text(data, n);
}

const EVP_MD *digest_by_name(const char *name) {
    if (name == nullptr) return nullptr;
    if (std::strcmp(name, "sha256") == 0) return EVP_sha256();
    if (std::strcmp(name, "sha1") == 0) return EVP_sha1();
    if (std::strcmp(name, "md5") == 0) return EVP_md5();
    return nullptr;
}

const EVP_MD *digest_by_str(const tnr_str *name) {
    if (is_exactly(name, "sha256")) return EVP_sha256();
    if (is_exactly(name, "sha1")) return EVP_sha1();
    if (is_exactly(name, "md5")) return EVP_md5();
    return nullptr;
}

const uint8_t k_nothing[1] = {0};  // a valid address for empty inputs

size_t digest(const EVP_MD *md, const uint8_t *data, size_t n, uint8_t *out) {
    unsigned int len = 0;
    // out needs room for the whole digest, EVP_MAX_MD_SIZE at most. Empty input may come with a
    // null pointer, so a real address is passed instead.
    if (EVP_Digest(n == 0 ? k_nothing : data, n, out, &len, md, nullptr) != 1) {
        tnr_trap("tarnlex: internal error: digest failed\n");
    }
    return len;
}

tnr_str *hash_text(const tnr_str *algorithm, const uint8_t *data, size_t n, const tnr_str *encoding) {
    const EVP_MD *md = digest_by_str(algorithm);
    if (md == nullptr) {
        tnr_host_throwf(tnr_error_kind_error, nullptr, "Digest method not supported");
        return nullptr;
    }
    uint8_t out[EVP_MAX_MD_SIZE];
    const size_t len = digest(md, data, n, out);
    return encoded(out, len, encoding);
}

const tnr_str *need_str(const tnr_str *s) {
    if (s == nullptr) tnr_trap("tarnlex: internal error: crypto string argument is null\n");
    return s;
}

void bytes_span(const tnr_bytes *b, const uint8_t **data, size_t *n) {
    if (b == nullptr) tnr_trap("tarnlex: internal error: crypto array argument is null\n");
    size_t bytes = 0;
    if (!tnr_size_mul(b->len, tnr_bytes_elem_size(b->kind), &bytes)) tnr_oom();
    *data = static_cast<const uint8_t *>(b->data);
    *n = bytes;
}

// Only the standard base64 alphabet counts here: "-" and "_" are not digits, unlike in the codec's
// function of the same name.
int b64_value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

const uint8_t *find(const uint8_t *from, const uint8_t *end, const char *needle, size_t n) {
    if (static_cast<size_t>(end - from) < n) return nullptr;
    for (const uint8_t *p = from; p + n <= end; ++p) {
        if (std::memcmp(p, needle, n) == 0) return p;
    }
    return nullptr;
}

int two_digits(const uint8_t *p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The certificate's DER bytes, or null with the error pending.
template <class Fn>
tnr_str *with_der(const uint8_t *data, size_t n, Fn &&fn) {
    tnr_x509_bytes der{};
    if (!tnr_x509_der(data, n, &der)) return nullptr;
    // Frees a decoded certificate after fn has built its result, also when fn unwinds. fn must
    // therefore copy out what it needs and keep no pointer into der.
    struct guard {
        tnr_x509_bytes *b;
        ~guard() { tnr_x509_bytes_free(b); }
    } g{&der};
    return fn(der);
}

tnr_str *fingerprint_of(const tnr_x509_bytes &der) {
    uint8_t sha[EVP_MAX_MD_SIZE];
    const size_t len = digest(EVP_sha1(), der.data, der.len, sha);
    // Two digits per byte and a colon between bytes: the 20 bytes of SHA-1 take 60 - 1 = 59
    // characters.
    tnr_str *s = new_text(len * 3 - 1);
    for (size_t i = 0; i < len; ++i) {
        s->bytes[3 * i] = static_cast<uint8_t>(k_hex_upper[sha[i] >> 4]);
        s->bytes[3 * i + 1] = static_cast<uint8_t>(k_hex_upper[sha[i] & 0x0F]);
        // For the last byte, index 3 * 19 + 2 = 59 is the closing NUL, so a colon there would
        // overwrite it.
        if (i + 1 < len) s->bytes[3 * i + 2] = ':';
    }
    return s;
}

tnr_str *validity_of(const tnr_x509_bytes &der, int32_t which) {
    char out[tnr_x509_time_max];
    const size_t n = tnr_x509_validity_raw(der.data, der.len, which, out);
    return tnr_str_new(reinterpret_cast<const uint8_t *>(out), n);
}

const uint8_t *str_data(const tnr_str *s) { return need_str(s)->bytes; }

}  // namespace

// ---- Random ----------------------------------------------------------------------

tnr_str *tnr_crypto_random_uuid(void) {
    uint8_t b[16];
    random_fill(b, sizeof b);
    // These two lines mark a random (version 4) UUID with its standard variant and leave 122
    // random bits. AB in byte 6 becomes 4B, and FF in byte 8 becomes BF.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    tnr_str *s = new_text(tnr_uuid_text_len);
    uint8_t *o = s->bytes;
    for (size_t i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 32 + 4 = 36
        // characters, which tnr_uuid_text_len has to equal.
        if (i == 4 || i == 6 || i == 8 || i == 10) *o++ = '-';
        *o++ = static_cast<uint8_t>(k_hex_lower[b[i] >> 4]);
        *o++ = static_cast<uint8_t>(k_hex_lower[b[i] & 0x0F]);
    }
    return s;
}

tnr_str *tnr_crypto_random_string(const tnr_str *encoding, double size) {
    // The range test is negated as a whole so that NaN fails it too.
    if (!(size >= 0.0 && size <= 2147483647.0)) {
        char text[tnr_num_buffer_size];
        const size_t n = tnr_f64_to_str(text, size);
        tnr_host_throwf(tnr_error_kind_range, "ERR_OUT_OF_RANGE",
                        "The value of \"size\" is out of range. It must be >= 0 && <= 2147483647. Received %.*s",
                        static_cast<int>(n), text);
        return nullptr;
    }
    const size_t n = tnr_f64_to_u32_sat(size);  // 0 to 2147483647 after the check
    // The size counts random bytes, not characters: 16 gives 32 characters of hexadecimal or 24 of
    // base64.
    scratch buffer(n);
    random_fill(buffer.p, n);
    return encoded(buffer.p, n, encoding);
}

// ---- Digests ---------------------------------------------------------------------

uint64_t tnr_crypto_digest_raw(const char *algorithm, const uint8_t *data, uint64_t length, uint8_t *out) {
    const EVP_MD *md = digest_by_name(algorithm);
    // The name is checked before the pointers, so an unknown algorithm returns 0 even with a null
    // span.
    if (md == nullptr) return 0;
    if ((data == nullptr && length != 0) || out == nullptr) tnr_trap("tarnlex: internal error: digest of a null span\n");
    return digest(md, data, length, out);
}

uint64_t tnr_crypto_hmac_raw(const char *algorithm, const uint8_t *key, uint64_t key_length, const uint8_t *message,
                             uint64_t message_length, uint8_t *out) {
    const EVP_MD *md = digest_by_name(algorithm);
    if (md == nullptr) return 0;
    if ((key == nullptr && key_length != 0) || (message == nullptr && message_length != 0) || out == nullptr) {
        tnr_trap("tarnlex: internal error: HMAC of a null span\n");
    }
    if (key_length > 0x7FFFFFFF) return 0;  // HMAC takes an int key length
    unsigned int len = 0;
    if (HMAC(md, key_length == 0 ? k_nothing : key, static_cast<int>(key_length),
             message_length == 0 ? k_nothing : message, message_length, out, &len) == nullptr) {
        // 0 stands for an unknown algorithm, an oversized key and a failed HMAC alike, so callers
        // must test for it before using out.
        return 0;
    }
    return len;
}

tnr_str *tnr_crypto_hash_digest_str(const tnr_str *algorithm, const tnr_str *text, const tnr_str *encoding) {
    need_str(text);
    return hash_text(algorithm, text->bytes, text->len, encoding);
}

tnr_str *tnr_crypto_hash_digest_bytes(const tnr_str *algorithm, const tnr_bytes *bytes, const tnr_str *encoding) {
    const uint8_t *data = nullptr;
    size_t n = 0;
    bytes_span(bytes, &data, &n);
    return hash_text(algorithm, data, n, encoding);
}

// ---- Certificate facts --------------------------------------------------------------

bool tnr_x509_der(const uint8_t *data, size_t length, tnr_x509_bytes *out) {
    *out = tnr_x509_bytes{nullptr, 0, nullptr};
    if (data == nullptr && length != 0) tnr_trap("tarnlex: internal error: certificate of a null span\n");
    const uint8_t *end = data + length;
    // PEM is looked for first and may start anywhere in the data, so text before the marker is
    // ignored. Only the first certificate of several is read.
    const uint8_t *begin = length == 0 ? nullptr : find(data, end, k_pem_begin, tnr_x509_begin_len);
    if (begin != nullptr) {
        const uint8_t *body = begin + tnr_x509_begin_len;
        const uint8_t *stop = find(body, end, k_pem_end, tnr_x509_end_len);
        if (stop == nullptr) stop = end;
        // This is an upper bound: every four characters give three bytes and up to three left over
        // give at most two. Ten characters reserve 2 * 3 + 3 = 9 for at most 7; skipped characters
        // only add slack.
        uint8_t *der = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(stop - body) / 4 * 3 + 3));
        if (der == nullptr) tnr_oom();
        size_t n = 0;
        uint32_t acc = 0;
        int have = 0;
        for (const uint8_t *p = body; p < stop; ++p) {
            const int v = b64_value(*p);
            if (v < 0) continue;  // line breaks, white space, "=" and anything else
            acc = (acc << 6) | static_cast<uint32_t>(v);
            if (++have == 4) {
                der[n++] = static_cast<uint8_t>(acc >> 16);
                der[n++] = static_cast<uint8_t>(acc >> 8);
                der[n++] = static_cast<uint8_t>(acc);
                acc = 0;
                have = 0;
            }
        }
        if (have == 3) {
            der[n++] = static_cast<uint8_t>(acc >> 10);
            der[n++] = static_cast<uint8_t>(acc >> 2);
        } else if (have == 2) {
            der[n++] = static_cast<uint8_t>(acc >> 4);
        }
        *out = tnr_x509_bytes{der, n, der};
        return true;
    }
    // 0x30 is the DER tag of a SEQUENCE, with which a certificate starts. out then borrows data,
    // with owned null, so data must outlive it. What follows the first byte is not checked here.
    if (length != 0 && data[0] == 0x30) {
        *out = tnr_x509_bytes{data, length, nullptr};
        return true;
    }
    tnr_host_throwf(tnr_error_kind_error, "ERR_OSSL_PEM_NO_START_LINE", "error:0480006C:PEM routines::no start line");
    return false;
}

void tnr_x509_bytes_free(tnr_x509_bytes *bytes) {
    if (bytes == nullptr) return;
    // owned is null for borrowed DER, and free ignores null. The reset after it means a second
    // call frees nothing.
    std::free(bytes->owned);
    *bytes = tnr_x509_bytes{nullptr, 0, nullptr};
}

// Reads one tag and its length. On true, header + length is at most avail, which lets callers step
// by that sum; on false the tag may already be overwritten and must not be used.
bool tnr_der_tl(const uint8_t *data, size_t avail, uint8_t *tag, size_t *header, size_t *length) {
    if (avail < 2) return false;
    *tag = data[0];
    const uint8_t first = data[1];
    size_t h = 2;
    uint64_t len = first;
    // From 0x80 up, the low seven bits count the length bytes that follow: 82 01 0A has count 2
    // and gives length 266 and header 4. Count 0, the indefinite form, is refused because DER has
    // none, and more than 8 would not fit len.
    if (first >= 0x80) {
        const size_t count = first & 0x7F;
        if (count < 1 || count > 8 || avail - 2 < count) return false;
        len = 0;
        for (size_t i = 0; i < count; ++i) len = (len << 8) | data[2 + i];
        h += count;
    }
    // h is at most avail here, so the subtraction cannot wrap, whereas h + len could for a huge
    // len.
    if (len > avail - h) return false;
    *header = h;
    *length = static_cast<size_t>(len);
    return true;
}

size_t tnr_x509_time_print(uint8_t tag, const uint8_t *text, size_t length, char *out) {
    // Tag 23 is UTCTime, YYMMDDHHMMSSZ, and 24 is GeneralizedTime with a four-digit year. An exact
    // length lets the code below read at fixed offsets and makes text[length - 1] valid.
    const size_t want = tag == 23 ? 13 : tag == 24 ? 15 : 0;
    if (want == 0 || length != want || text[length - 1] != 'Z') return 0;
    for (size_t i = 0; i + 1 < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
    }
    int year = 0;
    const uint8_t *p = text;
    if (tag == 23) {
        const int yy = two_digits(p);
        // Two-digit years split at 50: 49 is 2049 and 50 is 1950.
        year = yy < 50 ? 2000 + yy : 1900 + yy;
        p += 2;
    } else {
        year = two_digits(p) * 100 + two_digits(p + 2);
        p += 4;
    }
    const int month = two_digits(p);
    if (month < 1 || month > 12) return 0;
    // %2d pads the day with a space: "310305070809Z" prints as "Mar  5 07:08:09 2031 GMT".
    const int n = std::snprintf(out, tnr_x509_time_max, "%s %2d %02d:%02d:%02d %d GMT", tnr_month_abbr[month - 1],
                                two_digits(p + 2), two_digits(p + 4), two_digits(p + 6), two_digits(p + 8), year);
    return n > 0 && static_cast<size_t>(n) < tnr_x509_time_max ? static_cast<size_t>(n) : 0;
}

size_t tnr_x509_validity_raw(const uint8_t *der, size_t length, int32_t which, char *out) {
    // Writes the fallback text with its NUL and returns its length, 14, so the caller gets a
    // printable result on failure instead of an error.
    auto bad = [out]() {
        std::memcpy(out, k_bad_time, sizeof k_bad_time);
        return sizeof k_bad_time - 1;
    };
    uint8_t tag = 0;
    size_t h = 0, len = 0;
    if (der == nullptr || !tnr_der_tl(der, length, &tag, &h, &len) || tag != 0x30 || len <= 1) return bad();
    const uint8_t *cert = der + h;
    const size_t cert_len = len;
    if (!tnr_der_tl(cert, cert_len, &tag, &h, &len) || tag != 0x30) return bad();
    const uint8_t *p = cert + h;
    size_t left = len;
    // Fields of the tbsCertificate: 1 version (optional, [0]), 2 serial,
    // 3 signature, 4 issuer, 5 validity.
    int field = 0;
    while (true) {
        if (!tnr_der_tl(p, left, &tag, &h, &len)) return bad();
        // Only the first element is judged by its tag: A0 is the version and counts as 1, anything
        // else is taken as the serial and counts as 2, since a certificate without a version
        // starts there. Later elements just add one, so validity is reached as 5 either way.
        field = field == 0 ? (tag == 0xA0 ? 1 : 2) : field + 1;
        if (field == 5) break;
        // tnr_der_tl has checked that h + len fits in left, so left cannot wrap; running out of
        // elements makes the next call fail.
        p += h + len;
        left -= h + len;
    }
    if (tag != 0x30 || len <= 1) return bad();
    const uint8_t *v = p + h;
    size_t vleft = len;
    if (!tnr_der_tl(v, vleft, &tag, &h, &len)) return bad();
    // The validity holds the start date and then the end date; 1 steps over the first, and any
    // other value of which reads it.
    if (which == 1) {
        v += h + len;
        vleft -= h + len;
        if (!tnr_der_tl(v, vleft, &tag, &h, &len)) return bad();
    }
    if (tag != 23 && tag != 24) return bad();
    const size_t n = tnr_x509_time_print(tag, v + h, len, out);
    return n == 0 ? bad() : n;
}

// The six certificate facts below read a certificate; none of them verifies
// one (no signature, chain, name or purpose check), so nothing may use them to
// decide trust.
tnr_str *tnr_crypto_x509_fingerprint(const tnr_bytes *bytes) {
    const uint8_t *data = nullptr;
    size_t n = 0;
    bytes_span(bytes, &data, &n);
    return with_der(data, n, fingerprint_of);
}

tnr_str *tnr_crypto_x509_fingerprint_str(const tnr_str *text) {
    return with_der(str_data(text), text->len, fingerprint_of);
}

tnr_str *tnr_crypto_x509_valid_from(const tnr_bytes *bytes) {
    const uint8_t *data = nullptr;
    size_t n = 0;
    bytes_span(bytes, &data, &n);
    return with_der(data, n, [](const tnr_x509_bytes &d) { return validity_of(d, 0); });
}

tnr_str *tnr_crypto_x509_valid_from_str(const tnr_str *text) {
    // The string's bytes go through the same search as an array's, so PEM text or raw DER is
    // recognised in either.
    return with_der(str_data(text), text->len, [](const tnr_x509_bytes &d) { return validity_of(d, 0); });
}

tnr_str *tnr_crypto_x509_valid_to(const tnr_bytes *bytes) {
    const uint8_t *data = nullptr;
    size_t n = 0;
    bytes_span(bytes, &data, &n);
    // The 1 makes tnr_x509_validity_raw step over the start date first.
    return with_der(data, n, [](const tnr_x509_bytes &d) { return validity_of(d, 1); });
}

tnr_str *tnr_crypto_x509_valid_to_str(const tnr_str *text) {
    return with_der(str_data(text), text->len, [](const tnr_x509_bytes &d) { return validity_of(d, 1); });
}
