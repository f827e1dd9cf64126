/*
 * Converts a 16-byte id between raw bytes, four 32-bit words and hexadecimal text, with the bytes
 * in data as the single stored form.
 */
#include "vst3/sdk/fuid.h"

namespace Steinberg {

bool FUID::isValid() const {
    for (int8 b : data)
        if (b != 0) return true;
    return false;
}

void FUID::from4Int(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
    for (int k = 0; k < 16; ++k) data[k] = tuidByte(l1, l2, l3, l4, k);
}

void FUID::fromTUID(const TUID tuid) {
    if (!tuid) {
        std::memset(data, 0, sizeof(data));
        return;
    }
    std::memcpy(data, tuid, sizeof(data));
}

void FUID::toTUID(TUID result) const {
    if (result) std::memcpy(result, data, sizeof(data));
}

uint32 FUID::word(int i) const {
    uint32 w = 0;
    // The cast to uint8 stops sign extension: a byte of 0xFF is -1 as int8 and would set all the
    // higher bits of w.
    for (int k = 0; k < 4; ++k) w = (w << 8) | static_cast<uint8>(data[4 * i + k]);
    return w;
}

void FUID::toString(char8 out[33]) const {
    static const char digits[] = "0123456789ABCDEF";
    for (int k = 0; k < 16; ++k) {
        auto b = static_cast<uint8>(data[k]);
        out[2 * k] = digits[b >> 4];
        out[2 * k + 1] = digits[b & 0xF];
    }
    out[32] = 0;
}

}  // namespace Steinberg
