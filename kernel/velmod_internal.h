#pragma once
// The entry module's constants and the few internals tests look through.
// Nothing here is exported from the module.

#include "kernel/velmod.h"
#include "kernel/velmora_kernel.h"

#include <cstdint>

namespace velmora {

inline constexpr int MAX_INSTANCES = 32;
inline constexpr int MAX_FRAMES = 128;   // per processing call and channel
inline constexpr int OUT_CHANNELS = 2;
inline constexpr int MAX_EVENTS = 64;    // queued per instance between two calls
inline constexpr int PARAMETER_COUNT = 20;
inline constexpr int SLOT_OUTPUT = OUT_CHANNELS * MAX_FRAMES;  // 256 floats per slot, planar

// Slot of a handle, or -1 (a free slot, another generation, or no handle).
int slotFor(double handle);
// Borrowed: the live instance's processor state, or null.
ProcessorState *instanceState(uint32_t handle);
// Sets a slot's generation, so tests can reach the top of the handle range.
void setSlotGeneration(int slot, uint32_t generation);
// The widest instruction set the renderer may use: 0 SSE2, 1 AVX (the level
// AVX2 processors run; the renderer needs no AVX2 instruction), 2 AVX-512
// (the default; each is used only where the processor has it). Every level
// gives the same bits; tests lower it, between calls, to check each copy.
void setRenderIsaLimit(int limit);

}  // namespace velmora
