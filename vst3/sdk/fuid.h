#pragma once
// FUID: a 16-byte class or interface id held by value, built from its four
// 32-bit words (the first word's high byte is byte 0).

#include "vst3/abi/funknown.h"

namespace Steinberg {

class FUID {
public:
    FUID() : data{} {}
    FUID(uint32 l1, uint32 l2, uint32 l3, uint32 l4) { from4Int(l1, l2, l3, l4); }
    explicit FUID(const TUID tuid) { fromTUID(tuid); }

    // All zero is the id of nothing.
    bool isValid() const;

    void from4Int(uint32 l1, uint32 l2, uint32 l3, uint32 l4);
    // A null source leaves the id all zero.
    void fromTUID(const TUID tuid);
    void toTUID(TUID result) const;
    const TUID& toTUID() const { return data; }

    uint32 getLong1() const { return word(0); }
    uint32 getLong2() const { return word(1); }
    uint32 getLong3() const { return word(2); }
    uint32 getLong4() const { return word(3); }

    operator const int8*() const { return data; }
    bool operator==(const FUID& other) const { return iidEqual(data, other.data); }
    bool operator!=(const FUID& other) const { return !(*this == other); }
    bool operator==(const TUID other) const { return iidEqual(data, other); }

    // 32 upper-case hexadecimal digits and a NUL.
    void toString(char8 out[33]) const;

private:
    uint32 word(int i) const;
    TUID data;
};

}  // namespace Steinberg
