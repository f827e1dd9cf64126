#pragma once
// The component state document ("state chunk") and its parsed record.
//
// StateChunk is what a reader fills, starting from the defaults below; a caller
// builds one per restore and applies nothing from it unless the read succeeded.
// Invariants after a successful read: `params[i]` is finite wherever `present[i]`
// (and 0 elsewhere unless the caller put something there); `ccMap` holds only valid
// bindings (halvo_cc_map.h) and `pads` only valid entries (halvo_pad_overrides.h);
// every text field is NUL-terminated within its array; `source` is empty or one of
// the four bank source names; `authoredBytes` holds at most kAuthoredStateMaxBytes
// bytes. A usable bank reference is `hasBankRef` with a non-empty `bankId` (an id
// whose first byte is NUL reads as empty).
//
// Document (written without white space, members in this order, most optional):
// {"params":{"ir.instrument":0,...},"variation":..,"ccMap":{..},"samplerAssetFault":..,
//  "samplerZoneAbi":..,"samplerZoneVersion":1,"samplerZoneProgram":..,
//  "sampler":{"v":1,"pads":{..}},"bank":{..},"authoredState":{"v":..,"bytes":".."}}

#include <cstdint>
#include <string>
#include <vector>

#include "shell/documents/halvo_bank_recall.h"
#include "shell/documents/halvo_cc_map.h"
#include "shell/documents/halvo_json.h"
#include "shell/documents/halvo_pad_overrides.h"
#include "shell/params/halvo_params.h"

namespace halvo {

// Sampler asset faults; 0 is none.
using SamplerAssetDiagnostic = std::uint32_t;
inline constexpr SamplerAssetDiagnostic kSamplerAssetMissingInMemory = 0x53410001;
inline constexpr SamplerAssetDiagnostic kSamplerAssetCorruptInMemory = 0x53410002;
inline constexpr SamplerAssetDiagnostic kSamplerAssetMovedInMemory = 0x53410003;
inline constexpr SamplerAssetDiagnostic kSamplerAssetChangedInMemory = 0x53410004;
inline constexpr SamplerAssetDiagnostic kSamplerAssetUnsupportedStereo = 0x53410005;

// Sampler zone programs 0..7; a larger value is written as program 0's name.
using SamplerZoneProgram = std::uint32_t;
inline constexpr SamplerZoneProgram kSamplerZoneProgramCount = 8;

// Largest authored state a document may carry once decoded (1 MiB).
inline constexpr std::size_t kAuthoredStateMaxBytes = 1048576;

struct StateChunk {
    double params[HALVO_PARAM_COUNT] = {};   // plain values by parameter id
    bool present[HALVO_PARAM_COUNT] = {};
    std::int32_t variation = -1;             // -1: absent
    CcMap ccMap;
    bool hasCcMap = false;                   // the CC map held a bindings array
    SamplerAssetDiagnostic samplerAssetFault = 0;
    bool faultKnown = false;
    SamplerZoneProgram samplerZoneProgram = 0;
    bool programPresent = false;
    SamplerPadOverrides pads;
    bool hasPads = false;
    std::vector<std::uint8_t> authoredBytes;
    std::int32_t authoredVersion = 0;
    bool hasAuthored = false;
    char bankId[128] = {};
    char bankVersion[32] = {};
    char sha256[65] = {};
    char source[24] = {};
    char presetId[64] = {};
    char instrument[64] = {};
    char locator[1024] = {};
    bool hasLocator = false;
    bool hasBankRef = false;
    bool hasPresetId = false;
};

// The bank reference handed to the writer: borrowed NUL-terminated texts; null or
// empty counts as absent.
struct BankStateRefOut {
    const char* id = nullptr;
    const char* bankVersion = nullptr;
    const char* sha256 = nullptr;
    const char* source = nullptr;
    const char* presetId = nullptr;
    const char* instrument = nullptr;
    const char* locator = nullptr;
};

// Authored state handed to the writer (borrowed bytes).
struct AuthoredStateOut {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::int32_t version = 0;
};

// Document names: null for fault 0; "none" for an unknown fault; the program name
// (program 0's for a value above 7).
const char* samplerAssetFaultName(SamplerAssetDiagnostic fault);
const char* samplerZoneProgramName(SamplerZoneProgram program);

bool bankSourceNameKnown(const char* text);
bool samplerZoneProgramNameKnown(const char* text);
SamplerZoneProgram samplerZoneProgramFromName(const char* text);

// Writes the state document. `params` holds HALVO_PARAM_COUNT plain values; the
// optional members are written only when given (and, for the variation, when >= 0).
std::string writeStateJson(const double* params, std::int32_t variation, const CcMap* ccMap,
                           SamplerAssetDiagnostic fault, SamplerZoneProgram program,
                           const BankStateRefOut* bank, const SamplerPadOverrides* pads,
                           const AuthoredStateOut* authored);

// Reads one whole state document into `chunk` (which the caller set to the defaults);
// only white space may follow the object.
bool parseStateJson(const void* bytes, std::size_t length, StateChunk& chunk);

// Reads one state object inside a larger document; `depth` is the object's own
// nesting (0 for a document's top level), so a member it skips is skipped at depth + 1.
bool parseStateObject(Reader& r, StateChunk& chunk, int depth);

// The module contains no compiled-in banks: NoBank when the chunk names none,
// NotContained when it names one. `index` is never written.
BankRecallOutcome resolveBankStateRef(const StateChunk& chunk, std::uint32_t& index);

}  // namespace halvo
