// Text from hosts reaches us as UTF-8 (class and message texts) and UTF-16
// (String128 fields, attribute strings). Whatever the bytes, the conversions
// must stay inside their buffers, terminate, and give back well-formed text:
// valid UTF-8, UTF-16 without a lone surrogate, 7-bit ASCII from toAscii.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vst3/sdk/ustring.h"

using namespace Steinberg;

namespace {

bool validUtf8(const char* s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        int extra = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) return false;
        for (int k = 1; k <= extra; ++k)
            if ((p[k] & 0xC0) != 0x80) return false;
        p += extra + 1;
    }
    return true;
}

bool wellFormedUtf16(const char16* s) {
    for (int32 i = 0; s[i]; ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF) {
            if (!(s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)) return false;
            ++i;
        } else if (s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the buffer sizes, so cuts land everywhere.
    int32 units = 1 + data[0] % 40;
    int32 bytes = 1 + (data[0] / 40) % 7 * 9;
    const char* text = reinterpret_cast<const char*>(data + 1);
    auto textLen = static_cast<int32>(size - 1);

    auto* wide = static_cast<char16*>(std::malloc(sizeof(char16) * static_cast<size_t>(units)));
    int32 n = utf8ToUtf16(text, textLen, wide, units);
    if (n < 0 || n >= units || wide[n] != 0 || !wellFormedUtf16(wide)) std::abort();

    auto* narrow = static_cast<char*>(std::malloc(static_cast<size_t>(bytes)));
    int32 m = utf16ToUtf8(wide, -1, narrow, bytes);
    if (m < 0 || m >= bytes || narrow[m] != 0 || !validUtf8(narrow)) std::abort();

    // The raw bytes as UTF-16 units: lone surrogates and all.
    auto count = static_cast<int32>(textLen / 2);
    auto* raw = static_cast<char16*>(std::malloc(sizeof(char16) * static_cast<size_t>(count + 1)));
    std::memcpy(raw, text, sizeof(char16) * static_cast<size_t>(count));
    raw[count] = 0;
    m = utf16ToUtf8(raw, count, narrow, bytes);
    if (narrow[m] != 0 || !validUtf8(narrow)) std::abort();
    UString view(raw, count + 1);
    view.toAscii(narrow, bytes);
    for (int32 i = 0; narrow[i]; ++i)
        if (static_cast<unsigned char>(narrow[i]) > 127) std::abort();
    double value = 0;
    view.scanFloat(value);
    int64 integer = 0;
    view.scanInt(integer);

    std::free(raw);
    std::free(narrow);
    std::free(wide);
    return 0;
}
