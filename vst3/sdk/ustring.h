#pragma once
// UString: a view over a caller's fixed UTF-16 buffer (String128 and friends),
// with ASCII and number conversions; UStringBuffer<N> owns its buffer.
//
// Invariant: every write leaves the buffer NUL-terminated within its size, and
// nothing is ever written past it. Sizes count char16 units, terminator included.
// Numbers are read and written in the C locale, whatever the process's locale.

#include "vst3/abi/ftypes.h"

namespace Steinberg {

// Length of a NUL-terminated UTF-16 text; 0 for null.
int32 strlen16(const char16* s);
// Copies at most dstSize - 1 units and terminates (nothing for dstSize < 1).
void strncpy16(char16* dst, const char16* src, int32 dstSize);

// UTF-16 (srcLen units, or up to the NUL when srcLen < 0) to UTF-8 in dst of
// dstSize bytes, always terminated, cut only between whole characters. Unpaired
// surrogates become U+FFFD. Returns the bytes written, terminator excluded.
int32 utf16ToUtf8(const char16* src, int32 srcLen, char8* dst, int32 dstSize);
// UTF-8 to UTF-16 in dst of dstSize units, always terminated, never splitting a
// surrogate pair. Malformed bytes become U+FFFD. Returns the units written.
int32 utf8ToUtf16(const char8* src, int32 srcLen, char16* dst, int32 dstSize);

class UString {
public:
    // buffer is borrowed and must hold size units.
    UString(char16* buffer, int32 size) : thisBuffer(buffer), thisSize(buffer && size > 0 ? size : 0) {}

    int32 getSize() const { return thisSize; }
    int32 getLength() const;
    const char16* get() const { return thisBuffer; }
    operator const char16*() const { return thisBuffer; }

    // srcSize: units to take at most, or -1 for up to the NUL.
    UString& assign(const char16* src, int32 srcSize = -1);
    UString& append(const char16* src, int32 srcSize = -1);
    const UString& copyTo(char16* dst, int32 dstSize) const;

    // ASCII in: a byte above 127 becomes "?" (the text is not guessed at).
    UString& fromAscii(const char8* src, int32 srcSize = -1);
    UString& assign(const char8* src, int32 srcSize = -1) { return fromAscii(src, srcSize); }
    // ASCII out, at most dstSize - 1 characters and a NUL: a unit above 127
    // becomes "?", so the result is 7-bit text and valid UTF-8 by construction.
    const UString& toAscii(char8* dst, int32 dstSize) const;

    // Leading blanks, then a number in the syntax of strtod; text after it is ignored.
    bool scanFloat(double& value) const;
    bool printFloat(double value, int32 precision = 4);
    bool scanInt(int64& value) const;
    bool printInt(int64 value);

protected:
    char16* thisBuffer;
    int32 thisSize;
};

template <int32 maxSize>
class UStringBuffer : public UString {
public:
    UStringBuffer() : UString(data, maxSize) { data[0] = 0; }
    UStringBuffer(const char16* src, int32 srcSize = -1) : UStringBuffer() {
        if (src) assign(src, srcSize);
    }
    UStringBuffer(const char8* src, int32 srcSize = -1) : UStringBuffer() {
        if (src) fromAscii(src, srcSize);
    }
    UStringBuffer(const UStringBuffer& other) : UStringBuffer() { assign(other.data); }
    UStringBuffer& operator=(const UStringBuffer& other) {
        if (this != &other) assign(other.data);
        return *this;
    }

    char16* data16() { return data; }

private:
    char16 data[maxSize];
};

using UString128 = UStringBuffer<128>;
using UString256 = UStringBuffer<256>;

}  // namespace Steinberg
