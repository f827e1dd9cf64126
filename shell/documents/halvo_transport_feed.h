#pragma once
// The transport feed: TransportFact, the host's transport at one frame (play state,
// tempo, time signature, positions, loop, what the host can report), the latest-wins
// ring that hands facts from one thread to another, and the "halvo.transport" message.
//
// TransportFact is a wire format of 88 little-endian bytes (it crosses between the
// halves as a raw record). Every byte belongs to a named member that starts at zero,
// and no padding exists (offsets asserted), so a record made here carries no stray
// memory. readTransportFact is the receiver's size rule.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace halvo {

inline constexpr std::size_t kTransportFactBytes = 88;

enum TransportSource : std::uint8_t {
    kTransportSourceNone = 0,
    kTransportSourceHost = 1,
    kTransportSourceInternal = 2,
};

struct TransportFact {
    std::int64_t atFrame = 0;  // sample frame the fact refers to
    std::uint8_t source = kTransportSourceNone;
    std::uint8_t playing = 0;
    std::uint8_t recording = 0;
    std::uint8_t looping = 0;
    std::uint8_t capabilityTempo = 0;
    std::uint8_t capabilityTimeSignature = 0;
    std::uint8_t capabilityPosition = 0;
    std::uint8_t capabilityLoop = 0;
    std::uint8_t canSetTempo = 0;
    std::uint8_t reserved[7] = {};
    double tempo = 120.0;  // beats per minute
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    double ppqPosition = 0;
    double barPositionPpq = 0;
    double loopStartPpq = 0;
    double loopEndPpq = 0;
    double sampleRate = 0;  // 0 when the host gives none
    std::int64_t projectTimeSamples = 0;

    // True when anything but the running positions (atFrame, ppqPosition,
    // barPositionPpq, projectTimeSamples) differs; reals by value, so NaN differs.
    bool differsFrom(const TransportFact& other) const;
};

static_assert(sizeof(TransportFact) == kTransportFactBytes);
static_assert(offsetof(TransportFact, atFrame) == 0 && offsetof(TransportFact, source) == 8 &&
              offsetof(TransportFact, playing) == 9 && offsetof(TransportFact, recording) == 10 &&
              offsetof(TransportFact, looping) == 11 && offsetof(TransportFact, capabilityTempo) == 12 &&
              offsetof(TransportFact, capabilityTimeSignature) == 13 &&
              offsetof(TransportFact, capabilityPosition) == 14 && offsetof(TransportFact, capabilityLoop) == 15 &&
              offsetof(TransportFact, canSetTempo) == 16 && offsetof(TransportFact, reserved) == 17 &&
              offsetof(TransportFact, tempo) == 24 && offsetof(TransportFact, numerator) == 32 &&
              offsetof(TransportFact, denominator) == 36 && offsetof(TransportFact, ppqPosition) == 40 &&
              offsetof(TransportFact, barPositionPpq) == 48 && offsetof(TransportFact, loopStartPpq) == 56 &&
              offsetof(TransportFact, loopEndPpq) == 64 && offsetof(TransportFact, sampleRate) == 72 &&
              offsetof(TransportFact, projectTimeSamples) == 80);

// A payload of exactly kTransportFactBytes is copied into `out`; any other size (or no
// bytes) leaves `out` alone and fails.
bool readTransportFact(const void* bytes, std::size_t size, TransportFact& out);

// Single-producer, single-consumer hand-over in which the latest fact wins.
//
// writeIndex and readIndex count facts and wrap as u32; a fact's slot is its index
// modulo kSlots. The producer owns writeIndex; when the ring is full it drops the
// oldest pending fact by moving readIndex one on with a compare-and-swap, so it never
// stores an index older than one the consumer already stored. The consumer only ever
// moves readIndex forward, also by compare-and-swap.
//
// Each slot carries a stamp: 2i+1 while fact i is being copied in, 2i+2 once it is
// whole. The consumer copies the newest slot and keeps the copy only when the stamp
// read before and after is 2(w-1)+2 for the index w-1 it wants, so it never returns a
// torn fact or a later one under an earlier index. The fact's words are atomics, so
// the copy races with nothing.
//
// Neither side blocks or allocates; the consumer retries a copy that a racing producer
// spoiled, at most kDrainAttempts times.
class DiagnosticTransportRing {
public:
    static constexpr std::uint32_t kSlots = 32;
    static constexpr int kDrainAttempts = 1024;

    DiagnosticTransportRing();
    DiagnosticTransportRing(const DiagnosticTransportRing&) = delete;
    DiagnosticTransportRing& operator=(const DiagnosticTransportRing&) = delete;

    // Producer thread only.
    void push(const TransportFact& fact);

    // Consumer thread only: true and the newest fact when something was pushed since
    // the last drain (every older pending fact is skipped); false with `out` untouched
    // otherwise.
    bool drainLatest(TransportFact& out);

    // Facts the producer discarded because the ring was full.
    std::uint32_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kWords = kTransportFactBytes / sizeof(std::uint64_t);
    static_assert(kWords * sizeof(std::uint64_t) == kTransportFactBytes);

    struct Slot {
        std::atomic<std::uint64_t> stamp{0};
        std::atomic<std::uint64_t> words[kWords];
    };

    static std::uint64_t writingStamp(std::uint32_t index) { return 2 * std::uint64_t{index} + 1; }
    static std::uint64_t wholeStamp(std::uint32_t index) { return 2 * std::uint64_t{index} + 2; }

    void store(Slot& slot, std::uint32_t index, const TransportFact& fact);
    void advanceRead(std::uint32_t expected, std::uint32_t to);

    Slot slots_[kSlots];
    std::atomic<std::uint32_t> writeIndex_{0};
    std::atomic<std::uint32_t> readIndex_{0};
    std::atomic<std::uint32_t> dropped_{0};
};

// Appends the "halvo.transport" message of one fact.
void writeDiagnosticTransportJson(std::string& out, const TransportFact& fact);

}  // namespace halvo
