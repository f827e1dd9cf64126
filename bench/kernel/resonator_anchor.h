#pragma once
// The K1 anchor: the least a renderer of the sounding bank can do per frame,
// 96 complex one-pole resonators with their gains summed into two channels,
// in float vectors as wide as the instruction set it is compiled for
// (resonator_anchor.cpp, once per set). The kernel is measured against it
// capped at the same set.
//
// Threads: one bank per thread. Real time: no allocation, no lock.

namespace anchor {

inline constexpr int RESONATORS = 96;  // 8 voices x 6 modes x 2 partners
inline constexpr int FRAMES = 128;     // one call

// The bank is BANK_FLOATS floats, 64-byte aligned, owned by the caller:
// poles (real, imaginary), states (real, imaginary) and gains, 96 each.
// init sets it up; render renders one call of 128 frames into out (left 0
// .. 127, right 128 .. 255), the resonators restarted first so that they
// never decay towards subnormals.
inline constexpr int BANK_FLOATS = 5 * RESONATORS;
void initX86_64_v3(float *bank);
void renderX86_64_v3(float *bank, float *out);
void initX86_64_v4(float *bank);
void renderX86_64_v4(float *bank, float *out);

}  // namespace anchor
