/*
 * Converts text between UTF-16, UTF-8, ASCII and numbers in buffers of fixed size. The free
 * functions work on plain pointers, while UString works on a buffer with a known size and builds
 * its number methods on toAscii and fromAscii. Text that does not fit is cut and terminated, but a
 * printed number that does not fit is refused. Number conversion does not depend on the process
 * locale.
 */
#include "vst3/sdk/ustring.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace Steinberg {

// Counts UTF-16 units, so a surrogate pair counts as two.
int32 strlen16(const char16* s) {
    if (!s) return 0;
    int32 n = 0;
    while (s[n]) ++n;
    return n;
}

// Writes a single terminator and leaves the rest of dst untouched.
void strncpy16(char16* dst, const char16* src, int32 dstSize) {
    if (!dst || dstSize < 1) return;
    int32 n = 0;
    if (src)
        for (; n < dstSize - 1 && src[n]; ++n) dst[n] = src[n];
    dst[n] = 0;
}

// A negative srcLen reads up to the terminator; otherwise exactly srcLen units are read, zeros
// included. Returns the bytes written without the terminator.
int32 utf16ToUtf8(const char16* src, int32 srcLen, char8* dst, int32 dstSize) {
    if (!dst || dstSize < 1) return 0;
    int32 out = 0;
    if (src) {
        for (int32 i = 0; srcLen < 0 ? src[i] != 0 : i < srcLen; ++i) {
            uint32 c = src[i];
            if (c >= 0xD800 && c <= 0xDBFF) {
                // Reading src[i + 1] without a length is possible because src[i] is not zero, so
                // the next unit is at worst the terminator.
                bool paired = (srcLen < 0 || i + 1 < srcLen) && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF;
                if (paired) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of
                    // i skips the second half.
                    c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
                    ++i;
                } else {
                    c = 0xFFFD;
                }
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                // A second half without a first one becomes the replacement character.
                c = 0xFFFD;
            }
            char8 bytes[4];
            int32 n;
            if (c < 0x80) {
                bytes[0] = static_cast<char8>(c);
                n = 1;
            } else if (c < 0x800) {
                bytes[0] = static_cast<char8>(0xC0 | (c >> 6));
                bytes[1] = static_cast<char8>(0x80 | (c & 0x3F));
                n = 2;
            } else if (c < 0x10000) {
                // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
                bytes[0] = static_cast<char8>(0xE0 | (c >> 12));
                bytes[1] = static_cast<char8>(0x80 | ((c >> 6) & 0x3F));
                bytes[2] = static_cast<char8>(0x80 | (c & 0x3F));
                n = 3;
            } else {
                bytes[0] = static_cast<char8>(0xF0 | (c >> 18));
                bytes[1] = static_cast<char8>(0x80 | ((c >> 12) & 0x3F));
                bytes[2] = static_cast<char8>(0x80 | ((c >> 6) & 0x3F));
                bytes[3] = static_cast<char8>(0x80 | (c & 0x3F));
                n = 4;
            }
            if (out + n > dstSize - 1) break;  // only whole characters
            std::memcpy(dst + out, bytes, static_cast<size_t>(n));
            out += n;
        }
    }
    dst[out] = 0;
    return out;
}

// Same length rule as utf16ToUtf8; returns UTF-16 units without the terminator.
int32 utf8ToUtf16(const char8* src, int32 srcLen, char16* dst, int32 dstSize) {
    if (!dst || dstSize < 1) return 0;
    int32 out = 0;
    if (src) {
        const auto* s = reinterpret_cast<const unsigned char*>(src);
        int32 len = srcLen < 0 ? static_cast<int32>(std::strlen(src)) : srcLen;
        int32 i = 0;
        while (i < len && (srcLen >= 0 || s[i] != 0)) {
            uint32 c = s[i];
            // Number of continuation bytes the lead byte promises; -1 marks a byte that cannot
            // start a character.
            int32 extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
            uint32 cp = 0xFFFD;
            // Malformed input advances by one byte only, so decoding resumes at the very next
            // byte: C3 41 gives U+FFFD and then 'A'.
            int32 used = 1;
            if (extra == 0) {
                cp = c;
            } else if (extra > 0) {
                bool ok = true;
                // Keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 continuation bytes.
                uint32 v = c & (0x3Fu >> extra);
                for (int32 k = 1; ok && k <= extra; ++k) {
                    if (i + k >= len || (s[i + k] & 0xC0) != 0x80) ok = false;
                    else v = (v << 6) | (s[i + k] & 0x3F);
                }
                // Overlong forms, surrogates and values past U+10FFFF are malformed.
                static const uint32 minimum[4] = {0, 0x80, 0x800, 0x10000};
                if (ok && v >= minimum[extra] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    cp = v;
                    used = extra + 1;
                }
            }
            i += used;
            int32 need = cp >= 0x10000 ? 2 : 1;
            if (out + need > dstSize - 1) break;  // never half a pair
            if (need == 2) {
                // U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give D83D, the lower ten
                // bits 0x200 give DE00.
                dst[out++] = static_cast<char16>(0xD800 + ((cp - 0x10000) >> 10));
                dst[out++] = static_cast<char16>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                dst[out++] = static_cast<char16>(cp);
            }
        }
    }
    dst[out] = 0;
    return out;
}

// Stops at thisSize, so a buffer without a terminator yields its full size.
int32 UString::getLength() const {
    if (!thisBuffer) return 0;
    int32 n = 0;
    while (n < thisSize && thisBuffer[n]) ++n;
    return n;
}

// The buffer is emptied before src is read, so src must not point into it.
UString& UString::assign(const char16* src, int32 srcSize) {
    if (thisSize < 1) return *this;
    thisBuffer[0] = 0;
    return append(src, srcSize);
}

UString& UString::append(const char16* src, int32 srcSize) {
    if (thisSize < 1) return *this;
    int32 pos = getLength();
    // A full buffer without a terminator gives up its last unit to the terminator.
    if (pos >= thisSize) pos = thisSize - 1;
    if (src) {
        for (int32 i = 0; (srcSize < 0 || i < srcSize) && src[i] && pos < thisSize - 1; ++i) thisBuffer[pos++] = src[i];
    }
    thisBuffer[pos] = 0;
    return *this;
}

const UString& UString::copyTo(char16* dst, int32 dstSize) const {
    if (!dst || dstSize < 1) return *this;
    int32 n = 0;
    int32 len = getLength();
    for (; n < len && n < dstSize - 1; ++n) dst[n] = thisBuffer[n];
    dst[n] = 0;
    return *this;
}

// Replaces each byte of 128 or above with '?', so one UTF-8 character of two bytes becomes two
// marks.
UString& UString::fromAscii(const char8* src, int32 srcSize) {
    if (thisSize < 1) return *this;
    int32 n = 0;
    if (src) {
        for (; (srcSize < 0 || n < srcSize) && src[n] && n < thisSize - 1; ++n) {
            auto b = static_cast<unsigned char>(src[n]);
            thisBuffer[n] = b < 128 ? static_cast<char16>(b) : u'?';
        }
    }
    thisBuffer[n] = 0;
    return *this;
}

const UString& UString::toAscii(char8* dst, int32 dstSize) const {
    if (!dst || dstSize < 1) return *this;
    int32 n = 0;
    for (; n < thisSize && thisBuffer[n] && n < dstSize - 1; ++n) {
        char16 c = thisBuffer[n];
        dst[n] = c < 128 ? static_cast<char8>(c) : '?';
    }
    dst[n] = 0;
    return *this;
}

namespace {
// Created once on first use and kept for the life of the process. The "C" locale fixes the decimal
// separator as a point, whatever locale the host has set.
locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}
}  // namespace

// Reads the longest number at the start, so "3.5 dB" gives 3.5. At most 127 characters are
// considered, and value is untouched on failure.
bool UString::scanFloat(double& value) const {
    char8 text[128];
    toAscii(text, sizeof(text));
    locale_t loc = cLocale();
    if (!loc) return false;
    char* end = nullptr;
    double v = strtod_l(text, &end, loc);
    if (end == text) return false;
    value = v;
    return true;
}

bool UString::printFloat(double value, int32 precision) {
    if (thisSize < 1) return false;
    if (precision < 0) precision = 0;
    if (precision > 16) precision = 16;
    // Large enough for any double: 309 digits, a sign, a point and 16 decimals make 327
    // characters.
    char8 text[400];
    auto r = std::to_chars(text, text + sizeof(text) - 1, value, std::chars_format::fixed, precision);
    if (r.ec != std::errc()) {
        thisBuffer[0] = 0;
        return false;
    }
    *r.ptr = 0;
    // 0.5 with precision 2 prints as "0.50", which needs a buffer of 5 units.
    if (r.ptr - text > thisSize - 1) {  // a number cut short would read as another number
        thisBuffer[0] = 0;
        return false;
    }
    fromAscii(text);
    return true;
}

// Text after the digits is ignored. A number outside int64 returns false and leaves value alone.
bool UString::scanInt(int64& value) const {
    char8 text[128];
    toAscii(text, sizeof(text));
    const char8* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    // from_chars accepts neither leading spaces nor a plus sign, so both are skipped by hand.
    if (*p == '+') ++p;
    int64 v = 0;
    auto r = std::from_chars(p, text + std::strlen(text), v);
    if (r.ec != std::errc()) return false;
    value = v;
    return true;
}

bool UString::printInt(int64 value) {
    if (thisSize < 1) return false;
    // The longest int64 text has 20 characters, so the conversion itself cannot run out of room.
    char8 text[32];
    auto r = std::to_chars(text, text + sizeof(text) - 1, value);
    *r.ptr = 0;
    if (r.ptr - text > thisSize - 1) {
        thisBuffer[0] = 0;
        return false;
    }
    fromAscii(text);
    return true;
}

}  // namespace Steinberg
