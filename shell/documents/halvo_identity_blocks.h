#pragma once
// The hello's shared blocks: identity (what the module is and how it was built, the
// editor bundle's manifest facts, rate policy, state limits, ports), host (see
// halvo_host_facts.h), diagnostics capabilities and preset state with an optional bank
// description; and the compiled-bank queries, which report that this module has no
// bank compiled in.
//
// The editor bundle's manifest facts are read once per process, on first use, and kept
// for its life. Finding and reading the file (readUiBundleFacts and the functions
// under it) is kept apart from that cache so each step can be fed its input directly.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/documents/halvo_host_facts.h"

namespace halvo {

// The module's reverse-domain identifier.
inline constexpr const char* kHalvoModuleId = "com.halvomusic.velmora";

// The plug-in format an identity names; this module always passes kDiagnosticTargetVst3.
enum DiagnosticTarget : std::uint8_t {
    kDiagnosticTargetVst3 = 0,
    kDiagnosticTargetClap = 1,
    kDiagnosticTargetAu = 2,
    kDiagnosticTargetStandalone = 3,
    kDiagnosticTargetOffline = 4,
};

// A bank description for diagnostics. Texts are NUL-terminated (setFieldText); every
// member starts at its absent value.
struct BankFacts {
    bool valid = false;
    std::int32_t index = -1;
    char id[128] = {};
    char name[128] = {};
    char kind[16] = {};
    char version[32] = {};
    char sha256[65] = {};
    char source[24] = {};
    char entryId[96] = {};
    std::int32_t zoneCount = -1;
    std::int32_t roundRobinGroups = -1;
    std::int32_t chokeGroups = -1;
    std::int32_t velocityLayers = -1;
    std::int32_t padCount = -1;
};

// The controller's preset state for diagnostics.
struct PresetStateFacts {
    std::uint32_t factoryCount = 0;
    char currentId[96] = {};
    char currentName[96] = {};
    bool dirty = false;
    bool userPresetsSupported = false;
    std::int64_t lastStateBytes = -1;  // -1 until a state was written
    BankFacts bank;
};

// Three texts of the editor bundle's manifest.json; empty when not found.
struct UiBundleFacts {
    char buildTime[64] = {};
    char sourceRevision[64] = {};
    char sha256[80] = {};
};

// Largest manifest read; a bigger file gives no facts.
inline constexpr std::size_t kUiManifestMaxBytes = 1048576;

// The top-level string member `key` of a JSON object text, found by a shallow scan,
// copied into `field`. Escapes are not decoded: the value ends before a backslash.
// A value of capacity - 1 bytes or more, one the text ends inside, a non-string value
// or no member leave the field empty (and return false). Only the first match counts.
bool uiManifestString(std::string_view text, const char* key, char* field, std::size_t capacity);

// The three facts of a manifest text.
UiBundleFacts uiBundleFactsFromText(std::string_view text);

// The manifest's path for a module image path: the file name and the folder holding
// it are dropped and "/Resources/ui/manifest.json" is appended
// (Velmora.vst3/Contents/x86_64-linux/Velmora.so gives
// Velmora.vst3/Contents/Resources/ui/manifest.json). Empty when the path has too few
// components.
std::string uiManifestPathForModule(std::string_view modulePath);

// Reads a manifest file (at most kUiManifestMaxBytes) into `text`. False when the file
// cannot be opened or read or is too big; `text` is empty then.
bool readUiManifestFile(const char* path, std::string& text);

// The real path of the image holding this library's code (dladdr, then realpath);
// empty when the loader cannot say.
std::string currentModuleImagePath();

// The facts of the manifest that belongs to the module image at `modulePath`; no facts
// when any step fails.
UiBundleFacts readUiBundleFactsForModule(std::string_view modulePath);

// The same for this module's own image (currentModuleImagePath).
UiBundleFacts readUiBundleFacts();

// The facts of this process, read on the first call (safe against concurrent first
// calls) and kept.
const UiBundleFacts& uiBundleFacts();

// Appends the identity block with the process's UI bundle facts, or with `ui`.
void writeDiagnosticIdentityJson(std::string& out, DiagnosticTarget target);
void writeDiagnosticIdentityJson(std::string& out, DiagnosticTarget target, const UiBundleFacts& ui);

// Appends {"feeds":[],"commands":[],"maxFeedHz":0}.
void writeDiagnosticCapabilitiesJson(std::string& out);

// No bank is compiled into this module.
std::uint32_t compiledBankCount();
// Sets every member of `facts` to its absent value and returns false.
bool describeCompiledBank(std::uint32_t index, BankFacts& facts);
// Appends nothing and returns false.
bool writeDiagnosticBanksJson(std::string& out);

// Appends a bank block.
void writeDiagnosticBankJson(std::string& out, const BankFacts& bank);

// Appends the preset-state block.
void writeDiagnosticPresetStateJson(std::string& out, const PresetStateFacts& facts);

// Appends the hello's shared members, each after a comma: "identity", "host" (only
// when the host's sample rate is above 0), "diagnostics" and "presetState".
void appendDiagnosticHelloBlocks(std::string& out, DiagnosticTarget target, const HostFacts& host,
                                 const PresetStateFacts& preset);
void appendDiagnosticHelloBlocks(std::string& out, DiagnosticTarget target, const HostFacts& host,
                                 const PresetStateFacts& preset, const UiBundleFacts& ui);

}  // namespace halvo
