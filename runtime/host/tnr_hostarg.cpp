// Argument checks and error texts shared by the host library. See tnr_hostarg.h.

#include "runtime/host/tnr_hostarg.h"

#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Writes the number as range errors show it, with "_" between groups of three for whole numbers
// beyond 4294967296 in size: 4294967297 becomes 4_294_967_297, while 4294967296 stays as it is.
// The caller provides tnr_received_size bytes.
size_t tnr_num_received(char *out, double value) noexcept {
    char text[tnr_num_buffer_size];
    const size_t n = tnr_f64_to_str(text, value);
    const bool grouped = std::isfinite(value) && std::trunc(value) == value && std::fabs(value) > 4294967296.0;
    if (!grouped) {
        std::memcpy(out, text, n + 1);
        return n;
    }
    // Walk groups of three from the right end while at least one character
    // (after a leading minus sign) would stay in front of the group.
    const size_t start = text[0] == '-' ? 1 : 0;
    // For 4294967297, cut goes 10, 7, 4, 1 and groups ends at 3. The front part "4" is copied
    // first, then each group behind its underscore.
    size_t cut = n;
    size_t groups = 0;
    while (cut >= start + 4) {
        cut -= 3;
        groups += 1;
    }
    size_t o = 0;
    std::memcpy(out, text, cut);
    o = cut;
    for (size_t g = 0; g < groups; ++g) {
        out[o++] = '_';
        std::memcpy(out + o, text + cut + 3 * g, 3);
        o += 3;
    }
    out[o] = '\0';
    return o;
}

// ---- tnr_host_text -------------------------------------------------------------

tnr_host_text::~tnr_host_text() { std::free(data); }

// Makes room for more bytes plus a NUL, doubling from 64: with 60 used and 10 more, 71 are needed
// and the capacity becomes 128. Overflow in the sums is caught, since a wrapped size would
// allocate too little.
void tnr_host_text::reserve(size_t more) {
    size_t need = 0;
    if (!tnr_size_add(len, more, &need) || !tnr_size_add(need, 1, &need)) tnr_oom();
    if (need <= cap) return;
    size_t grown = cap < 64 ? 64 : cap;
    while (grown < need) {
        if (!tnr_size_mul(grown, 2, &grown)) tnr_oom();
    }
    char *p = static_cast<char *>(std::realloc(data, grown));
    if (p == nullptr) tnr_oom();
    data = p;
    cap = grown;
}

// The bytes must not lie in this text's own buffer, because reserve may move it. A count of zero
// still allocates and terminates, which tnr_fs_rename_error relies on.
void tnr_host_text::put(const void *bytes, size_t count) {
    reserve(count);
    if (count != 0) std::memcpy(data + len, bytes, count);
    len += count;
    data[len] = '\0';
}

void tnr_host_text::put(const char *text) { put(text, std::strlen(text)); }

void tnr_host_text::put_char(char c) { put(&c, 1); }

void tnr_host_text::vprintf(const char *format, va_list args) {
    va_list again;
    // The measuring call uses up args, so the real formatting needs its own copy, and every way
    // out must end that copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    if (n < 0) {
        va_end(again);
        tnr_trap("tarnlex: internal error: message format failed\n");
    }
    reserve(static_cast<size_t>(n));
    // The size includes the NUL that vsnprintf writes; len then grows by n alone, so the next put
    // overwrites it.
    std::vsnprintf(data + len, static_cast<size_t>(n) + 1, format, again);
    va_end(again);
    len += static_cast<size_t>(n);
}

void tnr_host_text::printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}

void tnr_host_text::put_received(double value) {
    char text[tnr_received_size];
    put(text, tnr_num_received(text, value));
}

// Quotes text so that control characters show as escapes. It prefers single quotes, then double
// quotes if the text has a single one, then backticks if it has both; when none fits it returns to
// single quotes and escapes them.
void tnr_host_text::put_inspected(const uint8_t *bytes, size_t count) {
    const void *single = count != 0 ? std::memchr(bytes, '\'', count) : nullptr;
    char quote = '\'';
    if (single != nullptr) {
        const bool has_double = std::memchr(bytes, '"', count) != nullptr;
        bool has_tick = std::memchr(bytes, '`', count) != nullptr;
        // "${" rules out backticks just as a backtick does. Writing the bound as i + 1 < count
        // keeps the look-ahead inside the bytes and copes with a count of zero.
        for (size_t i = 0; i + 1 < count && !has_tick; ++i) has_tick = bytes[i] == '$' && bytes[i + 1] == '{';
        if (!has_double) {
            quote = '"';
        } else if (!has_tick) {
            quote = '`';
        }
    }
    put_char(quote);
    static const char *const short_escapes[14] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, "\\b",    "\\t",   "\\n",   nullptr, "\\f",   "\\r"};
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        if (c < 0x20 || c == 0x7F) {
            // The table ends at 13, so the bound comes first. Byte 10 prints as \n, while 11 has a
            // null entry and prints as \x0B.
            if (c < 14 && short_escapes[c] != nullptr) {
                put(short_escapes[c]);
            } else {
                printf("\\x%02X", c);
            }
        } else if (c == 0xC2 && i + 1 < count && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F) {
            // The two bytes C2 85 become \x85, and the extra step skips the second byte so it is
            // not printed again.
            printf("\\x%02X", bytes[i + 1]);  // C1 control characters U+0080..U+009F
            i += 1;
        } else if (c == '\\') {
            put("\\\\");
        } else if (c == static_cast<uint8_t>(quote) && quote == '\'') {
            put("\\'");
        } else {
            put_char(static_cast<char>(c));
        }
    }
    put_char(quote);
}

// ---- Raising ---------------------------------------------------------------------

void tnr_host_throwf(int32_t kind, const char *code, const char *format, ...) {
    // The text is built at full length first, so a long path is not truncated, and it is freed on
    // return.
    tnr_host_text t;
    va_list args;
    va_start(args, format);
    t.vprintf(format, args);
    va_end(args);
    if (code != nullptr) {
        tnr_throw_error_msg_code(kind, t.bytes(), t.len, code);
    } else {
        tnr_throw_error_msg(kind, t.bytes(), t.len);
    }
}

// Shows the value with digit groups, so 5000000000 reads 5_000_000_000; tnr_host_throw_range_plain
// shows the same value without them.
void tnr_host_throw_range(const char *name, const char *must, double value) {
    char received[tnr_received_size];
    tnr_num_received(received, value);
    tnr_host_throwf(tnr_error_kind_range, "ERR_OUT_OF_RANGE", "The value of \"%s\" is out of range. It must be %s. Received %s",
                    name, must, received);
}

void tnr_host_throw_range_plain(const char *name, const char *must, double value) {
    char text[tnr_num_buffer_size];
    tnr_f64_to_str(text, value);
    tnr_host_throwf(tnr_error_kind_range, "ERR_OUT_OF_RANGE", "The value of \"%s\" is out of range. It must be %s. Received %s",
                    name, must, text);
}

// Inspections longer than this are cut and marked with "...".
static constexpr size_t k_inspect_max = 128;

void tnr_host_throw_arg_value(const char *name, const char *what, const uint8_t *bytes, size_t count) {
    tnr_host_text shown;
    shown.put_inspected(bytes, count);
    size_t keep = shown.len;
    // The limit counts escaped bytes and the opening quote. If a three-byte character starts at
    // 127, byte 128 continues it, so keep drops to 127 and the character is left out.
    if (keep > k_inspect_max) {
        keep = k_inspect_max;
        while (keep > 0 && (shown.bytes()[keep] & 0xC0) == 0x80) keep -= 1;  // stay on a character start
    }
    tnr_host_text t;
    t.printf("The argument '%s' %s. Received ", name, what);
    t.put(shown.data, keep);
    if (keep < shown.len) t.put("...");
    tnr_throw_error_msg_code(tnr_error_kind_type, t.bytes(), t.len, "ERR_INVALID_ARG_VALUE");
}

// The result points into s and lives no longer than it does. A NUL inside is refused because C
// calls would stop there: "a", NUL, "b" would name the file "a".
static const char *checked_cstr(const tnr_str *s, const char *name, const char *what) {
    if (s == nullptr) tnr_trap("tarnlex: internal error: null string handed to a host function\n");
    if (s->len != 0 && std::memchr(s->bytes, 0, s->len) != nullptr) {
        tnr_host_throw_arg_value(name, what, s->bytes, s->len);
        return nullptr;
    }
    return reinterpret_cast<const char *>(s->bytes);
}

const char *tnr_host_cstr(const tnr_str *s, const char *name) {
    return checked_cstr(s, name, "must be a string without null bytes");
}

// Applies the same test as tnr_host_cstr; only the wording of the error differs. Callers must stop
// on null, because the error has already been raised.
const char *tnr_host_path(const tnr_str *s, const char *name) {
    return checked_cstr(s, name, "must be a string, Uint8Array, or URL without null bytes");
}
