#pragma once
// The CC map: which MIDI continuous controllers drive which parameters.
//
// A CcMap is a plain value, copied whole wherever it is held: `count` (0..64)
// meaningful bindings at the front of a fixed inline array. A valid binding has a
// `paramIndex` 0..19 (a row of HALVO_PARAMS), `cc` 0..127, `channel` 0..16 (0 = any),
// `curve` 0..3, `valueMode` 0..4, `takeover` 0..2 and `enabled` 0 or 1; the reader
// produces nothing else, and the writer leaves out a binding whose parameter is
// outside the table. `min`/`max` replace the parameter's range only where
// `hasMin`/`hasMax` is 1, and are always finite when read.
//
// Document: {"version":1,"bindings":[{"cc":74,"path":"ombak.rate", ...}, ...]}; a bare
// array of bindings is read as well.

#include <cstdint>
#include <string>

#include "shell/documents/halvo_json.h"

namespace halvo {

inline constexpr std::uint32_t kCcMapCapacity = 64;

// Curves, value modes and takeover modes; 0 is the unnamed default of each.
enum : std::uint8_t { kCcCurveLinear = 0, kCcCurveExp = 1, kCcCurveLog = 2, kCcCurveSCurve = 3 };
enum : std::uint8_t {
    kCcValueAbsolute = 0,
    kCcValueRelativeSignedBit = 1,
    kCcValueRelativeBinaryOffset = 2,
    kCcValueRelativeTwosComplement = 3,
    kCcValueToggle = 4,
};
enum : std::uint8_t { kCcTakeoverNone = 0, kCcTakeoverPickup = 1, kCcTakeoverScaled = 2 };

struct CcBinding {
    std::int32_t paramIndex = 0;
    std::uint8_t cc = 0;
    std::uint8_t channel = 0;
    std::uint8_t curve = 0;
    std::uint8_t valueMode = 0;
    std::uint8_t takeover = 0;
    std::uint8_t enabled = 1;
    std::uint8_t hasMin = 0;
    std::uint8_t hasMax = 0;
    double min = 0;
    double max = 0;
};

struct CcMap {
    std::uint32_t count = 0;
    CcBinding bindings[kCcMapCapacity];
};

// One reported controller movement.
struct CcActivityRecord {
    std::uint8_t cc = 0;
    std::uint8_t channel = 0;
    std::uint8_t value = 0;
};

// The names a document uses; null for the unnamed defaults and unknown values.
const char* ccCurveName(std::uint8_t curve);
const char* ccValueModeName(std::uint8_t valueMode);
const char* ccTakeoverName(std::uint8_t takeover);

// Appends the CC map document.
void writeCcMapJson(std::string& out, const CcMap& map);

// Appends {"type":"halvo.ccMapChanged","map":<CC map document>}.
void writeCcMapChangedJson(std::string& out, const CcMap& map);

// Appends {"type":"halvo.midiCc","cc":..,"channel":..,"value":..}.
void writeMidiCcJson(std::string& out, const CcActivityRecord& activity);

// Reads a whole CC map document (an object or a bare array, then only white space).
// Fails at once, map untouched, when the text starts with anything else. On any
// failure the map may hold what was read before it: read into a scratch map and
// adopt it only on success.
bool parseCcMapJson(const void* bytes, std::size_t length, CcMap& map);

// Reads one CC map value inside a larger document. Resets `count` to 0 first;
// `sawBindings` tells whether the value held a bindings array (or was one).
bool parseCcMapValue(Reader& r, CcMap& map, bool& sawBindings);

}  // namespace halvo
