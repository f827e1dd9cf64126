#pragma once
// The kernel trace file: an opt-in log of what the engines hand the kernel.
//
// When HALVO_KERNEL_TRACE names a file at the first use in the process, every
// engine appends to it: one S line per setup, one B line per rendered chunk of the
// direct path and one E line per event pushed to the kernel. The file stays open
// until the process ends and is shared by all engines, whose lines are told apart
// by the engine's address; each line is written with one call, so lines of
// different engines never interleave within a line. The file gets a static buffer
// at opening, so writing it on the audio thread allocates nothing. Numbers are
// written in the C locale.

#include <cstdint>
#include <cstdio>

namespace halvo {

// The trace file, opened on the first call in the process (thread-safe), or null
// when the variable is unset or empty or the file cannot be opened.
std::FILE* kernelTraceFile();

// The process-wide count of traced blocks. traceNextBlock advances it (call only
// while a trace file is open) and returns the new number; the first is 1.
std::uint64_t traceNextBlock();
std::uint64_t traceCurrentBlock();

// The line formats. Each writes nothing when there is no trace file.
void traceSetupLine(const void* engine, double rate, double kernelRate, std::uint32_t handle);
void traceBlockLine(const void* engine, std::uint64_t block, int offset, int chunk, int frames, int events);
void traceParameterLine(const void* engine, std::uint64_t block, std::uint32_t frame, std::uint32_t id,
                        double value, const char* source, double status);
void traceEventLine(const void* engine, std::uint64_t block, std::uint32_t frame, int kind, std::uint32_t a,
                    double value, double status);
void traceFlush();

}  // namespace halvo
