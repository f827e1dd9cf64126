#pragma once
// The instrument kernel's exported functions, as the engine calls them.
//
// The kernel is a separate program linked into the module; the engine reaches it
// only through these eleven C functions. Handles and statuses cross as doubles,
// handles go back in as u32. The views hand out a pointer into kernel-owned
// storage and an element count; the output view's storage lives as long as the
// kernel runtime, so a pointer taken after creation stays usable for the
// instance's life. Every export but the panic-sink setter and collect enters the
// kernel runtime with the release flag, which frees the out-values (views) of the
// previous entry.

#include <cstddef>
#include <cstdint>

extern "C" {

// Receives a trap record: 0x01, message, 0x1F, code, 0x1F, entry name.
typedef void (*tnpr_velmod_panic_sink)(void* context, const std::uint8_t* record,
                                       std::size_t length, std::uint64_t where);

void tnpr_velmod_runtime_init(void);
void tnpr_velmod_set_panic_sink(tnpr_velmod_panic_sink sink, void* context);
double tnpr_velmod_collect(void);
double tnpr_velmod_abi_version(void);
double tnpr_velmod_create(std::uint32_t maxFrames, std::uint32_t inputChannels,
                          std::uint32_t outputChannels, double sampleRate);
void tnpr_velmod_input_view(std::uint32_t handle, float** data, std::size_t* count);
void tnpr_velmod_output_view(std::uint32_t handle, float** data, std::size_t* count);
double tnpr_velmod_push_event(std::uint32_t handle, std::uint32_t kind, std::uint32_t frame,
                              std::uint32_t a, double value);
double tnpr_velmod_process(std::uint32_t handle, std::uint32_t frames);
double tnpr_velmod_reset(std::uint32_t handle);
double tnpr_velmod_destroy(std::uint32_t handle);

}  // extern "C"
