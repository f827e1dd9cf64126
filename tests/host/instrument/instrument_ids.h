#pragma once
// What both halves of the test instrument agree on: class ids, the one
// parameter, the state layout and the message between them. The halves share
// nothing else (the class is distributable).
//
// State (component and controller alike): the gain's normalized value as an
// IEEE-754 double, 8 bytes little-endian. Nothing else.

#include <cstdint>
#include <cstring>

#include "vst3/abi/ibstream.h"
#include "vst3/abi/vsttypes.h"
#include "vst3/sdk/fuid.h"

namespace testinstrument {

inline const Steinberg::FUID kProcessorUID(0x5A1E0C7B, 0x3F8D4E21, 0x9B6A0D44, 0x71C2E5F3);
inline const Steinberg::FUID kControllerUID(0x5A1E0C7B, 0x3F8D4E21, 0x9B6A0D44, 0x71C2E5F4);

constexpr const char* kName = "Velmora Test Instrument";
constexpr const char* kControllerName = "Velmora Test Instrument Controller";
constexpr const char* kVendor = "Velmora Tests";

constexpr Steinberg::Vst::ParamID kGainId = 0;
constexpr Steinberg::Vst::ParamValue kDefaultGain = 0.5;

// Sent by the processor after setState: float attribute kGainAttr holds the
// gain it now plays with.
constexpr const char* kStateAppliedMessage = "StateApplied";
constexpr const char* kGainAttr = "gain";

constexpr Steinberg::int32 kStateSize = 8;

// Reads exactly n bytes, looping over short reads; false when the stream ends first.
inline bool readAll(Steinberg::IBStream* s, void* buffer, Steinberg::int32 n) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (n > 0) {
        Steinberg::int32 got = 0;
        if (s->read(p, n, &got) != Steinberg::kResultOk || got <= 0 || got > n) return false;
        p += got;
        n -= got;
    }
    return true;
}

// Writes exactly n bytes, looping over short writes; false when the stream stops taking them.
inline bool writeAll(Steinberg::IBStream* s, const void* buffer, Steinberg::int32 n) {
    auto* p = static_cast<unsigned char*>(const_cast<void*>(buffer));
    while (n > 0) {
        Steinberg::int32 put = 0;
        if (s->write(p, n, &put) != Steinberg::kResultOk || put <= 0 || put > n) return false;
        p += put;
        n -= put;
    }
    return true;
}

inline bool writeGain(Steinberg::IBStream* s, double gain) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &gain, sizeof bits);
    unsigned char bytes[kStateSize];
    for (int i = 0; i < kStateSize; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    return writeAll(s, bytes, kStateSize);
}

// False for a short stream or a value that is not a normalized gain (NaN, out of 0..1).
inline bool readGain(Steinberg::IBStream* s, double& gain) {
    unsigned char bytes[kStateSize];
    if (!s || !readAll(s, bytes, kStateSize)) return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < kStateSize; ++i) bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    if (!(v >= 0.0 && v <= 1.0)) return false;
    gain = v;
    return true;
}

}  // namespace testinstrument
