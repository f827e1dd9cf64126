#pragma once
// One message from the editor page: a JSON object with a "type" and optional
// members, parsed into a BridgeMessage record that the controller dispatches on.
//
// The parser reads every member it knows whatever the type; it interprets nothing
// but the diagnostic command derived from the type. A member given twice is read
// twice: a later string or number replaces the earlier one, a second "feeds" array
// adds its bits, a second "pads" object merges by pad name. `hasValue` implies a
// finite `value`. The record owns its strings and containers; it is large (it embeds
// a state chunk and a CC map), so build one per message and discard it afterwards.

#include <cstdint>
#include <string>

#include "shell/documents/halvo_cc_map.h"
#include "shell/documents/halvo_json.h"
#include "shell/documents/halvo_pad_overrides.h"
#include "shell/documents/halvo_state_chunk.h"

namespace halvo {

enum class DiagnosticCommand : std::uint8_t { None = 0, Subscribe = 1, Unsubscribe = 2, Stimulus = 3 };

// Feed bits of a subscription mask.
using DiagnosticFeedMask = std::uint32_t;
inline constexpr DiagnosticFeedMask kFeedHost = 1;
inline constexpr DiagnosticFeedMask kFeedTransport = 2;
inline constexpr DiagnosticFeedMask kFeedMidiIn = 4;
inline constexpr DiagnosticFeedMask kFeedMidiOut = 8;
inline constexpr DiagnosticFeedMask kFeedMeters = 16;
inline constexpr DiagnosticFeedMask kFeedScope = 32;
inline constexpr DiagnosticFeedMask kFeedLifecycle = 64;
inline constexpr DiagnosticFeedMask kFeedCounters = 128;
inline constexpr DiagnosticFeedMask kFeedParams = 256;
inline constexpr DiagnosticFeedMask kFeedPresets = 512;
inline constexpr DiagnosticFeedMask kFeedClock = 1024;

// What a stimulus command would play. No reader fills it: it keeps these values.
struct DiagnosticStimulusFact {
    double frequencyHz = 440;
    std::int32_t timeSignatureNumerator = 4;
    std::int32_t timeSignatureDenominator = 4;
};

struct BridgeMessage {
    BridgeMessage();

    std::string type;
    std::string path;
    std::string id;
    std::string source;
    std::string bankPath;
    std::string url;
    std::string sha256;
    std::string instrument;
    double value;
    bool hasValue;
    double note;
    double velocity;
    StateChunk state;
    bool hasState;
    CcMap map;
    bool hasMap;  // "map" held bindings
    SamplerPadOverrides pads;
    bool hasPads;
    DiagnosticCommand command;
    DiagnosticFeedMask feedMask;
    double hz;
    std::string stimulusKind;
    DiagnosticStimulusFact stimulus;
};

// The bit of a feed name (compared over its whole length), 0 for any other name.
DiagnosticFeedMask diagnosticFeedBit(std::string_view name);

// Reads an array of feed names, ORing their bits into `mask`.
bool parseDiagnosticFeedArray(Reader& r, DiagnosticFeedMask& mask);

// Reads the "stimulus" object, appending its "kind" to `kind`.
bool parseDiagnosticStimulus(Reader& r, std::string& kind);

// Reads one page text into `message`, which must be freshly constructed.
bool parseBridgeMessage(const void* bytes, std::size_t length, BridgeMessage& message);

}  // namespace halvo
