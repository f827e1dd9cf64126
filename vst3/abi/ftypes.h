#pragma once
// Basic types of the VST3 ABI as a Linux x86_64 host sees them.
//
// Layout rule for every plain struct in vst3/abi: natural alignment, no packing
// pragma. Hosts on Linux build the same declarations without one, so the fields
// land where the compiler's default puts them; tests/vst3 checks every offset
// against an independent declaration.
//
// Interface ids (TUID) are 16 bytes in the non-COM order hosts on Linux use:
// the four 32-bit words of the id, each written most significant byte first.

#include <cstdint>

// Linux uses the platform's default calling convention; the macro exists so that
// entry points read as they do in any VST3 code base.
#define PLUGIN_API

namespace Steinberg {

using int8 = char;
using uint8 = unsigned char;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

using TSize = int64;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using tchar = char16;
using CString = const char8*;
using FIDString = const char8*;  // a NUL-terminated id text
using UCoord = int32;
using TUID = int8[16];

constexpr int32 kMaxInt32 = 0x7FFFFFFF;
constexpr uint32 kMaxInt32u = 0xFFFFFFFFu;

// Byte k (0..15) of the id built from the words l1..l4, high byte of each word first.
constexpr int8 tuidByte(uint32 l1, uint32 l2, uint32 l3, uint32 l4, int k) {
    const uint32 w = k < 4 ? l1 : k < 8 ? l2 : k < 12 ? l3 : l4;
    return static_cast<int8>((w >> (8 * (3 - k % 4))) & 0xFFu);
}

}  // namespace Steinberg

// The 16 bytes of an id as a brace list, usable to initialise a TUID.
#define INLINE_UID(l1, l2, l3, l4)                                                         \
    {                                                                                      \
        ::Steinberg::tuidByte(l1, l2, l3, l4, 0), ::Steinberg::tuidByte(l1, l2, l3, l4, 1), \
        ::Steinberg::tuidByte(l1, l2, l3, l4, 2), ::Steinberg::tuidByte(l1, l2, l3, l4, 3), \
        ::Steinberg::tuidByte(l1, l2, l3, l4, 4), ::Steinberg::tuidByte(l1, l2, l3, l4, 5), \
        ::Steinberg::tuidByte(l1, l2, l3, l4, 6), ::Steinberg::tuidByte(l1, l2, l3, l4, 7), \
        ::Steinberg::tuidByte(l1, l2, l3, l4, 8), ::Steinberg::tuidByte(l1, l2, l3, l4, 9), \
        ::Steinberg::tuidByte(l1, l2, l3, l4, 10), ::Steinberg::tuidByte(l1, l2, l3, l4, 11), \
        ::Steinberg::tuidByte(l1, l2, l3, l4, 12), ::Steinberg::tuidByte(l1, l2, l3, l4, 13), \
        ::Steinberg::tuidByte(l1, l2, l3, l4, 14), ::Steinberg::tuidByte(l1, l2, l3, l4, 15)  \
    }

// Inside an interface: its id, as the static member `iid` (a TUID, usable
// wherever queryInterface or createInstance want one).
#define VST3_INTERFACE_IID(l1, l2, l3, l4) static constexpr ::Steinberg::TUID iid = INLINE_UID(l1, l2, l3, l4)

// UTF-16 literals for String128 fields and UString.
#define STR16(x) u##x
