#pragma once
// Diagnostics of the kernel engine: the main-thread list and the audio-thread queue.
//
// Main-thread conditions go straight into the engine's diagnostic ring through
// recordDiagnostic. The audio thread never formats text, allocates or blocks, so it
// posts a bare RealtimeDiagnosticSlot (code, severity, phase) into a 32-slot
// single-producer single-consumer queue; the main thread drains the queue into the
// ring, giving each slot its message then.
//
// Queue invariants: the write index is advanced only by the producer (release
// store), the read index only by the consumer (release store); each side reads the
// other's index with an acquire load. Indices run freely and wrap at 2^32; a slot is
// index mod 32 and the queue holds write - read entries. A post that finds the queue
// full adds one to the overflow count, which the drain takes by exchange with 0.

#include <atomic>
#include <cstdint>

#include "shell/documents/halvo_runtime_health.h"

namespace halvo {

// Diagnostic codes, severities and phases the engine records.
inline constexpr std::uint32_t DIAG_KERNEL_CREATE_FAILED = 1;
inline constexpr std::uint32_t DIAG_RATE_ADAPTER_FAILED = 2;
inline constexpr std::uint32_t DIAG_PROCESS_FAILED = 4;
inline constexpr std::uint32_t DIAG_INVALID_CONFIGURATION = 14;
inline constexpr std::uint32_t DIAG_ENGINE_UNAVAILABLE = 15;
inline constexpr std::uint32_t DIAG_EVENT_REJECTED = 22;
inline constexpr std::uint32_t DIAG_OVERFLOW = 25;
inline constexpr std::uint32_t DIAG_UNKNOWN = 26;

inline constexpr std::uint8_t SEVERITY_WARNING = 1;
inline constexpr std::uint8_t SEVERITY_ERROR = 2;
inline constexpr std::uint8_t SEVERITY_FATAL = 3;

inline constexpr std::uint8_t PHASE_CONFIGURE = 5;
inline constexpr std::uint8_t PHASE_PROCESS = 7;

// A ring as an engine starts it: version 1, next sequence 1, all else 0.
void initDiagnosticRing(halvo_runtime_diagnostic_ring& ring);

// Appends one diagnostic (main thread). Consumes a sequence number even when the
// ring is full, in which case the diagnostic is counted as dropped. Null texts count
// as empty; texts are cut at a UTF-8 boundary. Borrowed: message, detail.
void recordDiagnostic(halvo_runtime_diagnostic_ring& ring, std::uint32_t code, std::uint8_t severity,
                      std::uint8_t phase, const char* message, const char* detail);

struct RealtimeDiagnosticSlot {
    std::uint32_t code;
    std::uint8_t severity;
    std::uint8_t phase;
    std::uint16_t reserved;
};

inline constexpr std::uint32_t REALTIME_DIAGNOSTIC_SLOTS = 32;

class RealtimeDiagnosticQueue {
public:
    RealtimeDiagnosticQueue();

    // Audio thread: wait-free; a few loads and stores.
    void post(std::uint32_t code, std::uint8_t severity, std::uint8_t phase);

    // Main thread: whether a drain would record anything.
    bool pending() const;

    // Main thread: moves every posted slot into `ring` with its message and the
    // detail "audio callback", then records the overflow entry when posts were lost.
    void drainInto(halvo_runtime_diagnostic_ring& ring);

    std::uint32_t overflowCount() const { return overflow_.load(std::memory_order_relaxed); }

private:
    RealtimeDiagnosticSlot slots_[REALTIME_DIAGNOSTIC_SLOTS];
    std::atomic<std::uint32_t> write_{0};
    std::atomic<std::uint32_t> read_{0};
    std::atomic<std::uint32_t> overflow_{0};
};

}  // namespace halvo
