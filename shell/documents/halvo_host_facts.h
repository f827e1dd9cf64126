#pragma once
// Host facts: what the host has set up (who it is, rate and block size, processing
// mode, latency and tail, buses, bypass), and the documents written from them: the
// host block of the hello, the delta of two records, the change kind and the
// "halvo.hostChanged" message.
//
// HostFacts is a wire format. The processor sends the record's 1,312 bytes as they lie
// in memory to the controller, so every field sits at a fixed little-endian offset and
// every byte, reserved ones and text tails included, belongs to a named member that
// starts at zero. No padding exists (the offsets below are asserted), so a record made
// here carries no stray memory.
//
// A record received from the other half is read as it arrived (readHostFacts copies it
// over a default one): texts end at their width when they hold no NUL, and a busCount
// above kHostMaxBuses counts as kHostMaxBuses (usedBusCount). Records built here by
// addBus never exceed either limit.

#include <cstddef>
#include <cstdint>
#include <string>

namespace halvo {

inline constexpr std::uint32_t kHostMaxBuses = 8;
inline constexpr std::size_t kHostFactsBytes = 1312;

// DiagnosticValidatorHost: which validator, if any, is driving the module.
enum DiagnosticValidatorHost : std::uint8_t {
    kValidatorNone = 0,
    kValidatorPluginval = 1,
    kValidatorClapValidator = 2,
    kValidatorAuval = 3,
    kValidatorSteinberg = 4,
    kValidatorHalvoProbe = 5,
};

struct HostBus {                // 68 bytes
    char id[32] = {};           // "out0", "in1"...; NUL-terminated
    std::uint8_t isInput = 0;   // 1 input, 0 output
    std::uint8_t reserved0[3] = {};
    std::int32_t channels = 0;
    std::uint8_t isActive = 0;
    char layout[24] = {};       // "stereo", "mono"; empty when not named
    std::uint8_t reserved1[3] = {};
};

struct HostFacts {
    char hostName[128] = {};
    char hostVersion[64] = {};
    char hostPath[512] = {};
    std::uint8_t validatorHost = kValidatorNone;
    std::uint8_t reserved0[7] = {};
    double sampleRate = 0;            // Hz; 0 when not set up
    std::int32_t maxBlockFrames = 0;
    std::int32_t lastBlockFrames = -1;  // -1 when no block was processed
    std::uint8_t processMode = 0;     // 0 realtime, 1 offline, 2 prefetch
    std::uint8_t reserved1[3] = {};
    std::int32_t sampleSize = 32;     // bits per sample
    std::int32_t latencySamples = 0;
    std::uint8_t tailKind = 0;        // 0 unreported, 1 tailSamples, 2 infinite
    std::uint8_t reserved2[3] = {};
    std::int32_t tailSamples = 0;
    std::uint8_t reserved3[4] = {};
    double internalSampleRate = 0;    // rendering rate when it differs from the host's; else 0
    std::uint8_t bypassKnown = 0;
    std::uint8_t bypassed = 0;
    std::uint8_t reserved4[2] = {};
    HostBus buses[kHostMaxBuses] = {};
    std::uint32_t busCount = 0;

    // Fills the next bus slot (id cut to 31 bytes, layout to 23, null texts empty);
    // a ninth bus is dropped.
    void addBus(const char* id, bool input, std::int32_t channels, bool active, const char* layout);
};

static_assert(sizeof(HostBus) == 68);
static_assert(offsetof(HostBus, id) == 0 && offsetof(HostBus, isInput) == 32 && offsetof(HostBus, channels) == 36 &&
              offsetof(HostBus, isActive) == 40 && offsetof(HostBus, layout) == 41 &&
              offsetof(HostBus, reserved1) == 65);
static_assert(sizeof(HostFacts) == kHostFactsBytes);
static_assert(offsetof(HostFacts, hostName) == 0 && offsetof(HostFacts, hostVersion) == 128 &&
              offsetof(HostFacts, hostPath) == 192 && offsetof(HostFacts, validatorHost) == 704 &&
              offsetof(HostFacts, reserved0) == 705 && offsetof(HostFacts, sampleRate) == 712 &&
              offsetof(HostFacts, maxBlockFrames) == 720 && offsetof(HostFacts, lastBlockFrames) == 724 &&
              offsetof(HostFacts, processMode) == 728 && offsetof(HostFacts, reserved1) == 729 &&
              offsetof(HostFacts, sampleSize) == 732 && offsetof(HostFacts, latencySamples) == 736 &&
              offsetof(HostFacts, tailKind) == 740 && offsetof(HostFacts, reserved2) == 741 &&
              offsetof(HostFacts, tailSamples) == 744 && offsetof(HostFacts, reserved3) == 748 &&
              offsetof(HostFacts, internalSampleRate) == 752 && offsetof(HostFacts, bypassKnown) == 760 &&
              offsetof(HostFacts, bypassed) == 761 && offsetof(HostFacts, reserved4) == 762 &&
              offsetof(HostFacts, buses) == 764 && offsetof(HostFacts, busCount) == 1308);

// Buses in use, with a received count above the slots limited to the slots.
inline std::uint32_t usedBusCount(const HostFacts& facts) {
    return facts.busCount < kHostMaxBuses ? facts.busCount : kHostMaxBuses;
}

// The receiver's rule: a payload of exactly kHostFactsBytes is copied over a default
// record into `out`; any other size (or no bytes) leaves `out` alone and fails.
bool readHostFacts(const void* bytes, std::size_t size, HostFacts& out);

// Name of a validator host, or null for 0 and values above 5.
const char* diagnosticValidatorHostName(std::uint8_t validator);

// Appends the host block.
void writeDiagnosticHostJson(std::string& out, const HostFacts& facts);

// Appends an object of the members that changed from `before` to `after` and returns
// true; appends nothing and returns false when nothing compared changed.
bool writeDiagnosticHostDeltaJson(std::string& out, const HostFacts& before, const HostFacts& after);

// The lifecycle kind name of the most significant change, or null.
const char* diagnosticHostChangeKind(const HostFacts& before, const HostFacts& after);

// Appends the "halvo.hostChanged" message (with its "event" when a change kind
// applies) and returns true, or appends nothing and returns false for an empty delta.
// `sequence` is the caller's running count of these messages and `timeMs` the
// lifecycle log's clock (DiagnosticLifecycleLog::nowMs), so the event lines up with
// the lifecycle events recorded for the same change.
bool writeDiagnosticHostChangedJson(std::string& out, const HostFacts& before, const HostFacts& after,
                                    std::uint32_t sequence, double timeMs);

}  // namespace halvo
