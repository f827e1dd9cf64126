/*
 * Writes JSON and Base64 text, reads both back, and converts doubles to bounded integers. The
 * readers share one cursor, r.cur, and move it past what they accept, so a document reader is a
 * chain of calls on the same Reader. skipValue is where they meet: it looks at the first byte,
 * hands over to the string, literal, number or array reader, and calls itself for nested values
 * with a depth one higher. After a value, nextMember must run to take the comma or the closer.
 */
#include "shell/documents/halvo_json.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace halvo {

// ---- number text --------------------------------------------------------------

void jsonAppendNumber(std::string& out, double value) {
    // to_chars would write "inf" or "nan" here, which JSON has no form for and the digit loop
    // below would take as digits.
    if (!std::isfinite(value)) {
        out.append("null", 4);
        return;
    }
    // Shortest round-trip digits in exponent form: [-]d[.ddd]e(+|-)XX[X].
    // 17 digits, a point, a sign, "e", a sign and three exponent digits fit in 24.
    char sci[64];
    // to_chars ignores the locale and writes no NUL, so the text's end is known from res.ptr
    // alone.
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char* p = sci;
    const char* stop = res.ptr;
    const bool negative = (*p == '-');
    if (negative) ++p;

    // Collects the digits without the point: 44100 arrives as 4.41e+04 and leaves "441" with
    // exponent 4. The value is then d.ddd times ten to that exponent.
    char digits[24];
    int nDigits = 0;
    while (p < stop && *p != 'e') {
        if (*p != '.') digits[nDigits++] = *p;
        ++p;
    }
    int exponent = 0;
    if (p < stop) {  // at 'e'
        // from_chars accepts a minus but not a plus, so a plus is stepped over first.
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), stop, exponent);
    }
    // The sign is left out here because the plain lengths below leave it out too.
    const std::size_t sciLength = static_cast<std::size_t>(stop - sci) - (negative ? 1 : 0);

    // Plain notation length: digits plus padding zeros or a point and leading zeros.
    std::size_t plainLength;
    // Three layouts: 44100 has 3 digits and exponent 4, giving 5 characters; 12.5 has exponent 1,
    // giving 3 digits and a point; 0.05 has exponent -2, giving 1 + 1 + 2 = 4.
    if (exponent >= nDigits - 1) {
        plainLength = static_cast<std::size_t>(exponent + 1);
    } else if (exponent >= 0) {
        plainLength = static_cast<std::size_t>(nDigits + 1);
    } else {
        plainLength = static_cast<std::size_t>(nDigits + 1 - exponent);  // "0." + zeros + digits
    }

    // 100000 goes out as 1e+05, 5 characters against 6, while 10000 ties at 5 and stays plain.
    // This return also bounds the buffer below: plain text is built only when it is no longer than
    // the exponent form, so 1e300 never reaches it.
    if (sciLength < plainLength) {
        out.append(sci, static_cast<std::size_t>(stop - sci));
        return;
    }
    char plain[64];
    char* w = plain;
    if (negative) *w++ = '-';
    if (exponent >= nDigits - 1) {
        std::memcpy(w, digits, static_cast<std::size_t>(nDigits));
        w += nDigits;
        // Pads up to the units place: "441" with exponent 4 gets two zeros.
        for (int i = nDigits - 1; i < exponent; ++i) *w++ = '0';
    } else if (exponent >= 0) {
        // The first exponent + 1 digits stand before the point: for 12.5 that is "12", and the
        // remaining "5" follows it.
        std::memcpy(w, digits, static_cast<std::size_t>(exponent + 1));
        w += exponent + 1;
        *w++ = '.';
        std::memcpy(w, digits + exponent + 1, static_cast<std::size_t>(nDigits - exponent - 1));
        w += nDigits - exponent - 1;
    } else {
        *w++ = '0';
        *w++ = '.';
        // Writes one zero fewer than the exponent's size: 0.05 has exponent -2 and gets a single
        // zero after the point.
        for (int i = -1; i > exponent; --i) *w++ = '0';
        std::memcpy(w, digits, static_cast<std::size_t>(nDigits));
        w += nDigits;
    }
    out.append(plain, static_cast<std::size_t>(w - plain));
}

void jsonAppendQuoted(std::string& out, const char* text) {
    out.push_back('"');
    if (text != nullptr) {
        // Plain bytes are copied in runs. For a"b the run "a" goes out, then a backslash, and the
        // next run starts at the quote itself, so the quote needs no append of its own.
        const char* run = text;
        const char* p = text;
        for (; *p != '\0'; ++p) {
            if (*p == '"' || *p == '\\') {
                out.append(run, static_cast<std::size_t>(p - run));
                out.push_back('\\');
                run = p;  // the byte itself goes out with the next run
            }
        }
        out.append(run, static_cast<std::size_t>(p - run));
    }
    out.push_back('"');
}

void jsonAppendBool(std::string& out, bool value) {
    if (value) {
        out.append("true", 4);
    } else {
        out.append("false", 5);
    }
}

// ---- Base64 -------------------------------------------------------------------

namespace {
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void base64Append(std::string& out, const std::uint8_t* bytes, std::size_t count) {
    if (bytes == nullptr || count == 0) return;
    // Three bytes form a 24-bit word that is cut into four 6-bit indexes; missing bytes count as
    // zero bits and their characters become "=". The single byte 0x4D gives indexes 19 and 16, so
    // the text is "TQ==".
    for (std::size_t i = 0; i < count; i += 3) {
        const std::size_t n = (count - i < 3) ? count - i : 3;
        std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (n > 1) v |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (n > 2) v |= static_cast<std::uint32_t>(bytes[i + 2]);
        char quartet[4] = {
            kBase64Alphabet[(v >> 18) & 63],
            kBase64Alphabet[(v >> 12) & 63],
            n > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=',
            n > 2 ? kBase64Alphabet[v & 63] : '=',
        };
        out.append(quartet, 4);
    }
}

// The padding character gives -1 as well, so base64Decode has to deal with it before calling.
int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool base64Decode(std::string_view text, std::vector<std::uint8_t>& out, std::size_t maxBytes) {
    const std::size_t length = text.size();
    if (length % 4 != 0) return false;
    if (length == 0) {
        out.clear();
        return true;
    }
    // Each quartet stands for 3 bytes, less one for each "=" at the end: "TQ==" gives 3 - 2 = 1.
    std::size_t decodedSize = length / 4 * 3;
    if (text[length - 1] == '=') --decodedSize;
    if (text[length - 2] == '=') --decodedSize;
    // Must come before the clear and the reserve: it keeps `out` untouched on refusal and limits
    // how much memory the text's length can ask for.
    if (decodedSize > maxBytes) return false;
    out.clear();
    out.reserve(decodedSize);

    for (std::size_t q = 0; q < length; q += 4) {
        const bool last = (q + 4 == length);
        int v[4];
        for (int k = 0; k < 4; ++k) {
            const char c = text[q + static_cast<std::size_t>(k)];
            // Padding adds zero bits to the word. Anywhere else "=" falls through to base64Digit
            // and fails.
            if (c == '=' && k >= 2 && last) {
                v[k] = 0;
            } else {
                v[k] = base64Digit(c);
                if (v[k] < 0) return false;
            }
        }
        const std::uint32_t word = (static_cast<std::uint32_t>(v[0]) << 18) |
                                   (static_cast<std::uint32_t>(v[1]) << 12) |
                                   (static_cast<std::uint32_t>(v[2]) << 6) |
                                   static_cast<std::uint32_t>(v[3]);
        // Takes the word's bytes from the top and stops at decodedSize, so the zero bits from
        // padding do not become extra bytes.
        for (int k = 0; k < 3 && out.size() < decodedSize; ++k) {
            out.push_back(static_cast<std::uint8_t>((word >> (16 - 8 * k)) & 0xFF));
        }
    }
    return out.size() == decodedSize;
}

// ---- reader primitives --------------------------------------------------------

void skipWhitespace(Reader& r) {
    while (r.cur < r.end && jsonIsSpace(*r.cur)) ++r.cur;
}

// White space is passed even when the answer is false, so the caller can try another character at
// the same place.
bool consumeChar(Reader& r, char c) {
    skipWhitespace(r);
    if (r.cur < r.end && *r.cur == c) {
        ++r.cur;
        return true;
    }
    return false;
}

bool peekChar(Reader& r, char c) {
    skipWhitespace(r);
    return r.cur < r.end && *r.cur == c;
}

bool matchLiteral(Reader& r, std::string_view literal) {
    // Compares against the bytes left, so memcmp stays before `end`. A mismatch leaves the cursor
    // alone, which lets skipValue try "nan" after "null" has failed.
    if (static_cast<std::size_t>(r.end - r.cur) < literal.size()) return false;
    if (std::memcmp(r.cur, literal.data(), literal.size()) != 0) return false;
    r.cur += literal.size();
    return true;
}

bool parseString(Reader& r, std::string* out) {
    skipWhitespace(r);
    if (r.cur >= r.end || *r.cur != '"') return false;
    // Works on a local pointer and moves r.cur only at the closing quote, so a failed read leaves
    // the cursor on the opening quote. `out` may already hold part of the string by then.
    const char* p = r.cur + 1;
    while (true) {
        // Copy the plain run up to the next quote or backslash in one append.
        const char* run = p;
        while (p < r.end && *p != '"' && *p != '\\') ++p;
        if (out != nullptr) out->append(run, static_cast<std::size_t>(p - run));
        if (p >= r.end) return false;
        if (*p == '"') {
            r.cur = p + 1;
            return true;
        }
        ++p;  // the backslash
        if (p >= r.end) return false;
        char decoded;
        switch (*p) {
            case 'b': decoded = '\x08'; ++p; break;
            case 'f': decoded = '\x0C'; ++p; break;
            case 'n': decoded = '\x0A'; ++p; break;
            case 'r': decoded = '\x0D'; ++p; break;
            case 't': decoded = '\x09'; ++p; break;
            case 'u': {
                ++p;
                const std::size_t left = static_cast<std::size_t>(r.end - p);
                // Near the end of the input it takes just the bytes that are left; the loop then
                // finds no closing quote and fails.
                p += left < 4 ? left : 4;
                decoded = '?';
                break;
            }
            // Covers the escaped quote, backslash and slash, which stand for themselves.
            default: decoded = *p; ++p; break;
        }
        if (out != nullptr) out->push_back(decoded);
    }
}

bool readRequiredString(Reader& r, std::string& out) {
    out.clear();
    if (!peekChar(r, '"')) return false;
    return parseString(r, &out);
}

namespace {

locale_t cLocale() {
    // Created once and kept for the process, so reading a number does not build a locale each
    // time.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// strtod's own leading white space (C locale isspace).
bool strtodSpace(char c) { return jsonIsSpace(c) || c == '\v' || c == '\f'; }

// Every byte strtod can take after its leading white space: sign, digits, point,
// exponent and hexadecimal letters, "inf", "infinity", "nan" and "nan(chars)".
bool strtodTokenByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           c == '+' || c == '-' || c == '.' || c == '_' || c == '(' || c == ')';
}

}  // namespace

bool parseNumber(Reader& r, double* out) {
    skipWhitespace(r);
    // strtod never reads beyond its own leading white space and one run of token
    // bytes, so a copy of exactly that span, NUL-terminated, reads the same as the
    // unbounded input would, and cannot run past `end`.
    const char* p = r.cur;
    while (p < r.end && strtodSpace(*p)) ++p;
    while (p < r.end && strtodTokenByte(*p)) ++p;
    const std::size_t span = static_cast<std::size_t>(p - r.cur);
    // The next byte cannot start a number, as with a quote, a bracket or the end of the input.
    if (span == 0) return false;

    char small[128];
    std::string large;
    char* buffer = small;
    // The NUL needs a byte of its own: a span of 127 still fits `small`, and 128 goes to the
    // string.
    if (span >= sizeof small) {
        large.assign(r.cur, span);
        buffer = large.data();
    } else {
        std::memcpy(small, r.cur, span);
        small[span] = '\0';
    }
    char* stop = buffer;
    const double value = strtod_l(buffer, &stop, cLocale());
    if (stop == buffer) return false;
    // Advances by what strtod took, not by the copied span: "12abc" gives 12 and leaves "abc" for
    // the caller to judge.
    r.cur += stop - buffer;
    if (out != nullptr) *out = value;
    return true;
}

bool skipValue(Reader& r, int depth) {
    skipWhitespace(r);
    // The depth limit bounds the recursion, so deeply nested input fails instead of exhausting the
    // stack.
    if (depth > kJsonMaxDepth || r.cur >= r.end) return false;
    const char c = *r.cur;
    if (c == '"') return parseString(r, nullptr);
    if (c == '[') {
        ++r.cur;
        return readArrayElements(r, [&] { return skipValue(r, depth + 1); });
    }
    if (c == '{') {
        ++r.cur;
        if (consumeChar(r, '}')) return true;
        while (true) {
            // After a comma another name is required, so {"a":1,} fails here.
            if (!parseString(r, nullptr)) return false;
            if (!consumeChar(r, ':')) return false;
            if (!skipValue(r, depth + 1)) return false;
            bool more = false;
            if (!nextMember(r, '}', more)) return false;
            if (!more) return true;
        }
    }
    if (c == 't') return matchLiteral(r, "true");
    if (c == 'f') return matchLiteral(r, "false");
    if (c == 'n' && matchLiteral(r, "null")) return true;  // else maybe "nan"
    return parseNumber(r, nullptr);
}

bool parseNumberOrSkip(Reader& r, int depth, double& value, bool& isNumber) {
    // Relies on a failed parseNumber leaving the cursor at the value, so skipValue can start over
    // from there. `value` keeps its old content then, and the caller must look at isNumber first.
    isNumber = parseNumber(r, &value);
    if (isNumber) return true;
    return skipValue(r, depth);
}

bool nextMember(Reader& r, char close, bool& more) {
    skipWhitespace(r);
    if (r.cur >= r.end) return false;
    if (*r.cur == ',') {
        ++r.cur;
        more = true;
        return true;
    }
    if (*r.cur == close) {
        ++r.cur;
        more = false;
        return true;
    }
    // Neither separator nor closer: the cursor stays on the odd byte and `more` is not written.
    return false;
}

bool atEndAfterWhitespace(Reader& r) {
    skipWhitespace(r);
    return r.cur == r.end;
}

// ---- checked conversions ------------------------------------------------------

std::int32_t truncToI32(double x) {
    if (std::isnan(x)) return 0;
    // Both limits are exact as doubles, and they are tested before the cast because converting an
    // out-of-range double to an integer is undefined.
    if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);  // in range: truncation toward zero is defined
}

int roundHalfUpToRange(double x, int lo, int hi) {
    if (!std::isfinite(x)) return lo;
    // Halves go upward: 2.5 gives 3 and -2.5 gives -2. The limits are compared as doubles, so a
    // huge value never reaches the int cast.
    const double r = std::floor(x + 0.5);
    if (r <= static_cast<double>(lo)) return lo;
    if (r >= static_cast<double>(hi)) return hi;
    return static_cast<int>(r);  // strictly inside (lo, hi)
}

bool copyToField(char* field, std::size_t capacity, std::string_view text) {
    // With no room even for the NUL, nothing may be written.
    if (capacity == 0) return false;
    // Equal length is refused as well, since the NUL needs a byte: a field of 8 takes at most 7
    // bytes of text.
    if (text.size() >= capacity) {
        field[0] = '\0';
        return false;
    }
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

}  // namespace halvo
