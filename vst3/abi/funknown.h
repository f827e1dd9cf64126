#pragma once
// FUnknown, the root of every VST3 interface, and the result codes.
//
// Reference rule: addRef/release count references to the object; queryInterface
// hands out a NEW reference (the caller releases it) or sets *obj to null.
// Interfaces declare no destructor: the table starts with the three FUnknown
// slots and each derived interface appends its own in declaration order.

#include <cstring>

#include "vst3/abi/ftypes.h"

namespace Steinberg {

// Result codes in their non-COM (Linux and macOS) values.
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

class FUnknown {
public:
    virtual tresult PLUGIN_API queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 PLUGIN_API addRef() = 0;
    virtual uint32 PLUGIN_API release() = 0;
    VST3_INTERFACE_IID(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

// Byte-wise id comparison; a null id equals nothing.
inline bool iidEqual(const void* a, const void* b) {
    return a && b && std::memcmp(a, b, sizeof(TUID)) == 0;
}

// NUL-terminated id texts (message ids, platform types); a null text equals nothing.
inline bool FIDStringsEqual(FIDString a, FIDString b) {
    return a && b && std::strcmp(a, b) == 0;
}

}  // namespace Steinberg
