#pragma once
// Pad overrides: per-pad adjustments of a sample bank, keyed by pad name.
//
// A SamplerPadOverride holds up to 15 values; bit n of `mask` says value n is set
// (rows of kPadOverrideFields, in that order), and a clear bit leaves the row's
// default in its slot. A set read from a document holds at most 256 entries with
// pairwise different names of 1 to 160 bytes and no NUL, each with a mask that is
// not 0 and below 1 << 15, each set value within its row's range: the reader drops
// whatever would break that. The collection owns its entries (a vector); the audio
// thread only ever sees an immutable copy made by the engine.
//
// Document: {"kick":{"transpose":-2,"muted":1}, ...}.

#include <cstdint>
#include <string>
#include <vector>

#include "shell/documents/halvo_json.h"

namespace halvo {

inline constexpr std::size_t kPadOverrideFieldCount = 15;
inline constexpr std::size_t kPadOverrideMaxPads = 256;
inline constexpr std::size_t kPadOverrideMaxNameBytes = 160;

enum class PadValueKind : std::uint8_t { Real, Integer, Flag };

struct PadOverrideField {
    const char* name;
    double min;
    double max;
    PadValueKind kind;
    double defaultValue;  // stored while the bit is clear
};

inline constexpr PadOverrideField kPadOverrideFields[kPadOverrideFieldCount] = {
    {"transpose", -24, 24, PadValueKind::Integer, 0},
    {"fineTune", -100, 100, PadValueKind::Real, 0},
    {"gain", 0, 4, PadValueKind::Real, 1},
    {"pan", -1, 1, PadValueKind::Real, 0},
    {"start", 0, 1, PadValueKind::Real, 0},
    {"end", 0, 1, PadValueKind::Real, 1},
    {"attack", 0, 2, PadValueKind::Real, 0},
    {"release", 0.001, 4, PadValueKind::Real, 0.025},
    {"filterHz", 20, 20000, PadValueKind::Real, 20000},
    {"resonance", 0.1, 18, PadValueKind::Real, 0.7},
    {"reverse", 0, 1, PadValueKind::Flag, 0},
    {"muted", 0, 1, PadValueKind::Flag, 0},
    {"chokeGroup", 0, 8, PadValueKind::Integer, 0},
    {"roundRobinGroup", 0, 8, PadValueKind::Integer, 0},
    {"velocitySensitivity", 0, 1, PadValueKind::Real, 1},
};

struct SamplerPadOverride {
    SamplerPadOverride();  // mask 0, every value at its row's default

    std::string name;
    std::uint32_t mask = 0;
    double values[kPadOverrideFieldCount];
};

using SamplerPadOverrides = std::vector<SamplerPadOverride>;

// Whether `value` may be stored in row `field` (finite, in range, integral for an
// integer row, 0 or 1 for a flag row).
bool padOverrideValueAccepted(std::size_t field, double value);

// Appends the pad-override map document; entries with an empty name or a zero mask
// are left out.
void writeSamplerPadOverridesJson(std::string& out, const SamplerPadOverrides& set);

// Reads a whole pad-override map document. On success `set` is replaced by what was
// read; on failure it is left untouched.
bool parseSamplerPadOverridesJson(const void* bytes, std::size_t length, SamplerPadOverrides& set);

// Reads one pad-override map value inside a larger document, appending to `set` and
// replacing entries of the same name. A map of more than 256 members empties `set`.
bool parsePadOverrideMap(Reader& r, SamplerPadOverrides& set);

}  // namespace halvo
