/*
 * Keeps the earliest diagnostics in a fixed ring and carries those of the audio thread to it
 * through a lock-free queue. post stores a bare slot or counts a loss, pending tells the main
 * thread that something waits, and drainInto gives each slot its text and passes it to
 * recordDiagnostic. A ring has to go through initDiagnosticRing before anything is recorded in it.
 */
#include "shell/processor/engine/realtime_diagnostics.h"

#include <cstdio>
#include <cstring>

#include "shell/documents/halvo_diag_text.h"

namespace halvo {

void initDiagnosticRing(halvo_runtime_diagnostic_ring& ring) {
    std::memset(&ring, 0, sizeof ring);
    ring.version = 1;
    ring.nextSequence = 1;
}

void recordDiagnostic(halvo_runtime_diagnostic_ring& ring, std::uint32_t code, std::uint8_t severity,
                      std::uint8_t phase, const char* message, const char* detail) {
    const std::uint32_t seq = ring.nextSequence++;
    if (ring.count >= kRuntimeDiagnosticCapacity) {
        ++ring.dropped;  // the ring keeps the first 32
        return;
    }
    halvo_runtime_diagnostic& e = ring.entries[ring.count];
    e.sequence = seq;
    e.code = code;
    e.severity = severity;
    e.phase = phase;
    e.reserved = 0;
    setFieldText(e.message, sizeof e.message, message);
    setFieldText(e.detail, sizeof e.detail, detail);
    ++ring.count;
    // Sequences start at 1, so 0 stands for no error yet. An error that meets a full ring has
    // already returned above and leaves this untouched.
    if (severity > 1 && ring.firstErrorSequence == 0) ring.firstErrorSequence = seq;
}

RealtimeDiagnosticQueue::RealtimeDiagnosticQueue() {
    // Unwritten slots read as "unknown" errors of the process phase.
    for (RealtimeDiagnosticSlot& s : slots_) s = {DIAG_UNKNOWN, SEVERITY_ERROR, PHASE_PROCESS, 0};
}

void RealtimeDiagnosticQueue::post(std::uint32_t code, std::uint8_t severity, std::uint8_t phase) {
    const std::uint32_t w = write_.load(std::memory_order_relaxed);  // only this side writes it
    const std::uint32_t r = read_.load(std::memory_order_acquire);
    // Unsigned subtraction stays right across the index wrap: w = 2 and r = 4294967290 give 8 held
    // entries.
    if (w - r < REALTIME_DIAGNOSTIC_SLOTS) {
        slots_[w % REALTIME_DIAGNOSTIC_SLOTS] = {code, severity, phase, 0};
        // Stored after the slot is filled, so a drain that sees the new index also sees the slot's
        // contents.
        write_.store(w + 1, std::memory_order_release);
    } else {
        overflow_.fetch_add(1, std::memory_order_relaxed);
    }
}

bool RealtimeDiagnosticQueue::pending() const {
    return read_.load(std::memory_order_relaxed) != write_.load(std::memory_order_acquire) ||
           overflow_.load(std::memory_order_relaxed) != 0;
}

void RealtimeDiagnosticQueue::drainInto(halvo_runtime_diagnostic_ring& ring) {
    const std::uint32_t r = read_.load(std::memory_order_relaxed);  // only this side writes it
    const std::uint32_t w = write_.load(std::memory_order_acquire);
    for (std::uint32_t i = r; i != w; ++i) {
        const RealtimeDiagnosticSlot s = slots_[i % REALTIME_DIAGNOSTIC_SLOTS];
        const char* message = s.code == DIAG_PROCESS_FAILED        ? "audio process callback failed; output was cleared"
                              : s.code == DIAG_RATE_ADAPTER_FAILED ? "sample-rate adapter failed; output was cleared"
                                                                   : "runtime diagnostic observed on the audio callback";
        recordDiagnostic(ring, s.code, s.severity, s.phase, message, "audio callback");
    }
    // Stored only once the last slot is copied out; any earlier, the producer could overwrite a
    // slot still being read.
    read_.store(w, std::memory_order_release);
    // Reading and zeroing in one step keeps a loss counted meanwhile for the next drain.
    const std::uint32_t lost = overflow_.exchange(0, std::memory_order_acq_rel);
    if (lost > 0) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "dropped=%u; source=audio callback", lost);
        recordDiagnostic(ring, DIAG_OVERFLOW, SEVERITY_WARNING, PHASE_PROCESS, "audio diagnostic queue overflowed",
                         detail);
    }
}

}  // namespace halvo
