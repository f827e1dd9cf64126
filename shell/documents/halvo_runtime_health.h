#pragma once
// Runtime diagnostics and the runtime-health document.
//
// A diagnostic is a numbered report of a condition in the shell (a failed kernel
// setup, a failing render chunk, a refused bank, a full audio-thread queue). The
// kernel engine keeps them in a halvo_runtime_diagnostic_ring; the processor writes
// the ring as the health document "halvo-runtime-health/v1", which embeds one
// "halvo-plugin-runtime-diagnostic/v1" document per stored entry.
//
// Ring invariants, kept by whoever records into it:
// - every recorded diagnostic consumes one sequence number (nextSequence, from 1),
//   stored or not;
// - when count is kRuntimeDiagnosticCapacity the diagnostic is counted in `dropped`
//   and not stored: the ring keeps the first 32, it never overwrites;
// - a stored entry of severity 2 or more sets firstErrorSequence while that is 0;
// - message and detail are NUL-terminated and cut at a UTF-8 boundary to 191 and 127
//   bytes (setFieldText does both).
// The writers read a ring defensively all the same: a count above the capacity counts
// as the capacity and a text without a NUL ends at its field's width.
//
// These two records are plain C layouts so a copy of the ring can be taken with one
// assignment on the main thread.

#include <cstdint>
#include <string>

extern "C" {

struct halvo_runtime_diagnostic {
    std::uint32_t sequence;  // order of recording, from 1
    std::uint32_t code;      // 1..28; see runtimeDiagnosticCodeName
    std::uint8_t severity;   // 0 info, 1 warning, 2 error, 3 fatal
    std::uint8_t phase;      // 0..11; see runtimeDiagnosticPhaseName
    std::uint16_t reserved;  // written 0
    char message[192];       // at most 191 bytes and a NUL
    char detail[128];        // at most 127 bytes and a NUL; empty when there is none
};

struct halvo_runtime_diagnostic_ring {
    std::uint32_t version;             // 1; set by the owner when it makes the ring
    std::uint32_t nextSequence;        // starts at 1
    std::uint32_t dropped;             // arrivals while the ring was full
    std::uint32_t firstErrorSequence;  // 0 while no stored entry has severity >= 2
    std::uint32_t count;               // entries in use, 0..32
    halvo_runtime_diagnostic entries[32];  // oldest first
};

}  // extern "C"

namespace halvo {

inline constexpr std::uint32_t kRuntimeDiagnosticCapacity = 32;
static_assert(sizeof(halvo_runtime_diagnostic_ring::entries) / sizeof(halvo_runtime_diagnostic) ==
              kRuntimeDiagnosticCapacity);
static_assert(sizeof(halvo_runtime_diagnostic) == 332);

// Names as the documents write them. Out-of-table values get the fallback name:
// code "runtime.unknown", severity "error", phase "process".
const char* runtimeDiagnosticCodeName(std::uint32_t code);
const char* runtimeDiagnosticSeverityName(std::uint8_t severity);
const char* runtimeDiagnosticPhaseName(std::uint8_t phase);

// The health document of `ring`, as a new string. `moduleId` and `version` name the
// module in every diagnostic ("unknown" when null or empty).
std::string writeRuntimeHealthJson(const halvo_runtime_diagnostic_ring& ring, const char* moduleId,
                                   const char* version, double sampleRate, std::int32_t maxBlockFrames,
                                   bool failed);

// Appends the diagnostic document of one entry.
void appendRuntimeDiagnosticJson(std::string& out, const halvo_runtime_diagnostic& entry, const char* moduleId,
                                 const char* version, double sampleRate, std::int32_t maxBlockFrames);

}  // namespace halvo
