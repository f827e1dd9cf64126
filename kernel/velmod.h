#pragma once
// The instrument kernel's exported interface: eleven flat C functions.
//
// Handles name instances: handle = slot + 32 * (generation - 1) + 1, so 0
// never names one. Handles go in as u32 and come out as doubles; statuses
// are doubles. Every export passes the runtime's entry protocol and catches
// a trap at its own boundary, returning its refusal: 0 from create and
// abi_version, 1 (bad handle) from push_event, process, reset and destroy,
// the empty view from the view calls, 0 from collect. A trapped runtime
// refuses every later call the same way.
//
// Ownership: the views hand out a pointer into kernel-owned storage and an
// element count; the output storage lives until the next runtime_init.
//
// Calls must never overlap, from any thread; the caller serialises them.

#include <cstddef>
#include <cstdint>

#define TNPR_API extern "C" __attribute__((visibility("default")))

// The kinds of event tnpr_velmod_push_event queues; `a` is the parameter
// index of a parameter change and the key or controller number of the rest.
namespace velmora {
inline constexpr uint32_t EVENT_PARAMETER = 1;
inline constexpr uint32_t EVENT_NOTE_ON = 2;
inline constexpr uint32_t EVENT_NOTE_OFF = 3;
inline constexpr uint32_t EVENT_CONTROL_CHANGE = 4;
}  // namespace velmora

typedef void (*tnpr_velmod_sink)(void *context, const uint8_t *record, size_t length, uint64_t where);

TNPR_API void tnpr_velmod_runtime_init(void);
TNPR_API void tnpr_velmod_set_panic_sink(tnpr_velmod_sink sink, void *context);
TNPR_API double tnpr_velmod_collect(void);
TNPR_API double tnpr_velmod_abi_version(void);
TNPR_API double tnpr_velmod_create(uint32_t maxFrames, uint32_t inputChannels, uint32_t outputChannels,
                                   double sampleRate);
TNPR_API void tnpr_velmod_input_view(uint32_t handle, float **data, size_t *count);
TNPR_API void tnpr_velmod_output_view(uint32_t handle, float **data, size_t *count);
TNPR_API double tnpr_velmod_push_event(uint32_t handle, uint32_t kind, uint32_t frame, uint32_t a, double value);
TNPR_API double tnpr_velmod_process(uint32_t handle, uint32_t frames);
TNPR_API double tnpr_velmod_reset(uint32_t handle);
TNPR_API double tnpr_velmod_destroy(uint32_t handle);
