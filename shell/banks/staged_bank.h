#pragma once
// A sample bank as the loader stages it, and the loader's outcome codes.
//
// A StagedBank holds one mono float arena with every used asset once, in the
// order of first use, and one StagedZone per zone of the chosen instrument
// document, in document order. Zones refer to the arena by index and length and
// own no samples. Indices and frame counts are u32: a bank whose arena would not
// be addressable so is refused as "bank-too-large", as is a bank whose load
// would take more memory than the loader's budget.
//
// Ownership: a RuntimeBankLoad owns its bank by value. A caller that hands the
// bank on moves it into a newly allocated const StagedBank behind shared
// pointers; from then on nobody changes it, so any thread may read it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace halvo {

enum class RuntimeBankOutcome : std::uint8_t {
    ok = 0,                     // "ok"
    bankMissing = 1,            // "bank-missing"
    bankHashMismatch = 2,       // "bank-hash-mismatch"
    bankMalformed = 3,          // "bank-malformed"
    bankUnsupportedCodec = 4,   // "bank-unsupported-codec"
    bankTooLarge = 5,           // "bank-too-large"
    bankInstrumentUnknown = 6,  // "bank-instrument-unknown"
};

// The outcome's fixed text; any value above 6 gives "bank-missing".
const char* runtimeBankOutcomeName(RuntimeBankOutcome outcome);

// Every loop, crossfade and trim value not taken from the document.
constexpr std::uint32_t kStagedUnset = 0xFFFFFFFFu;

struct StagedPositioning {
    std::string id;
    std::string name;
    std::string kind;  // "instruments" or "kits"
};

struct StagedPreset {
    std::string id;
    std::string name;
    std::string instrument;
    std::vector<std::pair<std::string, double>> params;  // sorted by name, bytewise
};

struct StagedZone {
    std::string id;
    std::uint32_t assetOffset = 0;  // arena index of the asset's first frame
    std::uint32_t assetFrames = 0;  // frames of the whole asset
    std::uint32_t loopStartRaw = kStagedUnset;  // document values in asset frames
    std::uint32_t loopEndRaw = kStagedUnset;
    std::uint32_t crossfadeRaw = kStagedUnset;
    std::uint32_t start = 0;   // arena index of the zone's first frame
    std::uint32_t frames = 0;  // frames after trimming
    double assetSampleRate = 0.0;
    std::uint32_t lowKey = 0;
    std::uint32_t highKey = 127;
    std::uint32_t rootKey = 60;
    std::uint32_t keyTracking = 1;
    std::uint32_t lowVelocity = 0;
    std::uint32_t highVelocity = 127;
    double gain = 1.0;
    double pan = 0.0;
    double fineTuneCents = 0.0;
    std::uint32_t roundRobinGroup = 0;
    std::uint32_t chokeGroup = 0;
    std::uint32_t trigger = 0;   // 0 attack, 1 release, 2 legato
    std::uint32_t loopMode = 0;  // 0 none, 1 forward
    std::uint32_t loopStart = 0;      // zone frames, relative to start (loopMode 1 only)
    std::uint32_t loopEnd = 0;        // exclusive
    std::uint32_t loopCrossfade = 0;  // 0 unless it fits the loop
    double attackSeconds = 0.001;
    double releaseSeconds = 0.05;
    std::uint32_t reverse = 0;
    double filterCutoffHz = 0.0;
    double filterResonance = 0.0;
};

struct StagedBank {
    std::string id;
    std::string version;
    std::string instrumentId;
    std::string instrumentName;
    std::string instrumentKind;  // "instruments" or "kits"
    std::vector<StagedPositioning> positionings;
    std::vector<StagedPreset> presets;
    std::string manifestSha256;  // of bank.json as read, 64 lowercase hex digits
    std::string name;
    std::vector<float> arena;
    std::vector<StagedZone> zones;
    double sampleRate = 48000.0;
};

// The loader's result. When outcome is not ok only outcome and error count.
struct RuntimeBankLoad {
    RuntimeBankOutcome outcome = RuntimeBankOutcome::bankMissing;
    StagedBank bank;
    std::string error;  // empty on success
};

}  // namespace halvo
