/*
 * Builds the JSON blocks that describe this module for diagnostics and looks up the editor
 * bundle's manifest texts that go into them. The manifest side runs from the loaded image's own
 * path to the manifest path, then to the file's text, then to three fixed fields; a failure on the
 * way ends in empty fields, not in an error. Those facts are kept in one function-local static
 * that later calls share. The writers append to the caller's string without clearing it.
 * appendDiagnosticHelloBlocks joins the blocks, and must be called inside an open object that
 * already has a member.
 */
#include "shell/documents/halvo_identity_blocks.h"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/documents/halvo_diag_text.h"
#include "shell/documents/halvo_json.h"

namespace halvo {

namespace {

// Files are read in pieces of this size.
constexpr std::size_t kManifestReadChunk = 4096;

// Two writers append this text as it stands, so it must remain one complete JSON object.
constexpr const char* kCapabilitiesBlock = "{\"feeds\":[],\"commands\":[],\"maxFeedHz\":0}";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* targetName(DiagnosticTarget target) {
    switch (target) {
        case kDiagnosticTargetVst3: return "vst3";
        case kDiagnosticTargetClap: return "clap";
        case kDiagnosticTargetAu: return "au";
        case kDiagnosticTargetStandalone: return "standalone";
        // kDiagnosticTargetOffline lands here, and so does a value outside the enum.
        default: return "offline";
    }
}

// Writes `,"name":"text"` (or without the comma for the first member) when the text is
// not empty.
void appendOptionalText(std::string& out, bool& first, const char* quotedName, std::string_view text) {
    // An empty text leaves `first` as it was, so the next member still knows whether it needs a
    // comma.
    if (text.empty()) return;
    if (!first) out += ',';
    first = false;
    out += quotedName;
    jsonAppendQuotedView(out, text);
}

// A negative count means absent and writes nothing, while 0 is a real count and is written. The
// comma is unconditional, so the object must already hold a member.
void appendOptionalCount(std::string& out, const char* quotedName, std::int32_t value) {
    if (value < 0) return;
    out += ',';
    out += quotedName;
    jsonAppendNumber(out, value);
}

}  // namespace

bool uiManifestString(std::string_view text, const char* key, char* field, std::size_t capacity) {
    if (field == nullptr || capacity == 0) return false;
    // The field is emptied before the key is looked at, so every false return from here on leaves
    // a valid empty string.
    field[0] = '\0';
    if (key == nullptr) return false;
    const std::size_t keyLength = std::strlen(key);
    const std::size_t n = text.size();

    // One pass tracks whether the scan is inside a string, where braces and brackets are plain
    // text, and how many of them are open outside strings. A name is taken at depth 1 alone, so a
    // "sha256" inside a nested object is passed over.
    bool inString = false;
    int depth = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the next byte is ordinary
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
            continue;
        }
        if (c == '}' || c == ']') {
            // A closer with nothing open means malformed text; going on would take the depth below
            // zero.
            if (depth == 0) return false;
            --depth;
            continue;
        }
        if (c != '"') continue;
        inString = true;  // unless the member below is taken, this quote opens a string
        // The length test comes first because it keeps the compare and the closing-quote index
        // inside the text. The closing quote is part of the match so that the key "sha" does not
        // match "sha256".
        if (depth != 1 || n - i < keyLength + 2 || text.compare(i + 1, keyLength, key) != 0 ||
            text[i + 1 + keyLength] != '"') {
            continue;
        }
        // For {"sha256":"ab"} the name's quote is at 1 and keyLength is 6, so j starts at 9, on
        // the colon. The value begins at 11 and the loop below stops at 13 with length 2, so the
        // copy starts at 13 - 2 = 11.
        std::size_t j = i + keyLength + 2;
        while (j < n && isSpace(text[j])) ++j;
        if (j >= n || text[j] != ':') continue;  // not a member name: scan it as a string
        ++j;
        while (j < n && isSpace(text[j])) ++j;
        // A number, object or null under the key ends the search; a later member of the same name
        // is not tried.
        if (j >= n || text[j] != '"') return false;
        ++j;
        // With a capacity of 64, length 63 is refused, so the longest accepted value has 62 bytes.
        // A longer one is refused whole, not cut.
        std::size_t length = 0;
        for (; j < n && text[j] != '"' && text[j] != '\\'; ++j) {
            // The value must leave room for the NUL and one byte more.
            if (++length >= capacity - 1) return false;
        }
        if (j >= n) return false;  // the text ends inside the value
        std::memcpy(field, text.data() + (j - length), length);
        field[length] = '\0';
        return true;
    }
    return false;
}

UiBundleFacts uiBundleFactsFromText(std::string_view text) {
    UiBundleFacts facts;
    if (text.empty()) return facts;
    // The three scans are independent: a member that is missing or too long empties its own field
    // and leaves the others alone.
    uiManifestString(text, "buildTime", facts.buildTime, sizeof facts.buildTime);
    uiManifestString(text, "sourceRevision", facts.sourceRevision, sizeof facts.sourceRevision);
    uiManifestString(text, "sha256", facts.sha256, sizeof facts.sha256);
    return facts;
}

std::string uiManifestPathForModule(std::string_view modulePath) {
    // Works on the text alone, without touching the file system. A path with a single slash, such
    // as x/m.so, has no second folder to drop and gives an empty result.
    const std::size_t file = modulePath.rfind('/');
    if (file == std::string_view::npos) return {};
    const std::size_t folder = modulePath.substr(0, file).rfind('/');
    if (folder == std::string_view::npos) return {};
    std::string path(modulePath.substr(0, folder));
    path += "/Resources/ui/manifest.json";
    return path;
}

bool readUiManifestFile(const char* path, std::string& text) {
    text.clear();
    if (path == nullptr || *path == '\0') return false;
    // The "e" asks for close-on-exec, so a program started meanwhile does not inherit the file.
    std::FILE* file = std::fopen(path, "rbe");
    if (file == nullptr) return false;
    char chunk[kManifestReadChunk];
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got > 0) {
            // Tested before the append, so `text` never grows past the limit. A file of exactly
            // the limit passes: the next read returns 0 and ends the loop.
            if (text.size() + got > kUiManifestMaxBytes) {
                ok = false;
                break;
            }
            text.append(chunk, got);
        }
        // A short read means end of file or an error, and ferror tells them apart.
        if (got < sizeof chunk) {
            ok = std::ferror(file) == 0;
            break;
        }
    }
    std::fclose(file);
    // Drops what was gathered before the failure, so a partial manifest is never parsed.
    if (!ok) text.clear();
    return ok;
}

std::string currentModuleImagePath() {
    Dl_info info{};
    // This function's own address lies in the library, so dladdr names the library's image and not
    // the host program.
    if (dladdr(reinterpret_cast<const void*>(&currentModuleImagePath), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    char resolved[PATH_MAX];
    // Resolves symbolic links and relative parts, because uiManifestPathForModule counts folders
    // in the text and needs the image's real place.
    if (realpath(info.dli_fname, resolved) == nullptr) return {};
    return resolved;
}

UiBundleFacts readUiBundleFactsForModule(std::string_view modulePath) {
    const std::string manifest = uiManifestPathForModule(modulePath);
    std::string text;
    if (manifest.empty() || !readUiManifestFile(manifest.c_str(), text)) return UiBundleFacts{};
    return uiBundleFactsFromText(text);
}

UiBundleFacts readUiBundleFacts() { return readUiBundleFactsForModule(currentModuleImagePath()); }

const UiBundleFacts& uiBundleFacts() {
    // A failed read is kept too: if the manifest was missing on the first call, later calls return
    // the same empty facts.
    static const UiBundleFacts facts = readUiBundleFacts();  // one-time, thread-safe initialisation
    return facts;
}

void writeDiagnosticIdentityJson(std::string& out, DiagnosticTarget target) {
    writeDiagnosticIdentityJson(out, target, uiBundleFacts());
}

void writeDiagnosticIdentityJson(std::string& out, DiagnosticTarget target, const UiBundleFacts& ui) {
    out += "{\"moduleId\":";
    jsonAppendQuoted(out, kHalvoModuleId);
    out += ",\"name\":\"Velmora\",\"vendor\":\"Halvo Music\",\"version\":\"0.0.0\",\"hostClass\":\"instrument\","
           "\"target\":";
    jsonAppendQuoted(out, targetName(target));
    out += ",\"sdkVersion\":\"0.0.0\",\"build\":{\"mode\":\"production\",\"configuration\":\"Release\"}";
    const std::string_view buildTime = fieldText(ui.buildTime);
    const std::string_view revision = fieldText(ui.sourceRevision);
    const std::string_view sha = fieldText(ui.sha256);
    // With none of the three texts the whole "ui" member is left out, so no empty object is
    // written.
    if (!buildTime.empty() || !revision.empty() || !sha.empty()) {
        out += ",\"ui\":{";
        bool first = true;
        appendOptionalText(out, first, "\"buildTime\":", buildTime);
        appendOptionalText(out, first, "\"sourceRevision\":", revision);
        appendOptionalText(out, first, "\"sha256\":", sha);
        out += '}';
    }
    out += ",\"ratePolicy\":{\"mode\":\"host-native\"},\"state\":{\"version\":1,\"maxBytes\":65536},\"ports\":["
           "{\"id\":\"out\",\"kind\":\"audio\",\"direction\":\"output\",\"busRole\":\"main\",\"channels\":2},"
           "{\"id\":\"midi-in\",\"kind\":\"midi\",\"direction\":\"input\",\"busRole\":\"main\"}]}";
}

void writeDiagnosticCapabilitiesJson(std::string& out) { out += kCapabilitiesBlock; }

std::uint32_t compiledBankCount() { return 0; }

bool describeCompiledBank(std::uint32_t /*index*/, BankFacts& facts) {
    // The reset means values from an earlier use of the struct do not linger.
    facts = BankFacts{};
    return false;
}

bool writeDiagnosticBanksJson(std::string& /*out*/) { return false; }

// Checks neither bank.valid nor an empty id; writeDiagnosticPresetStateJson does so before
// calling.
void writeDiagnosticBankJson(std::string& out, const BankFacts& bank) {
    out += "{\"id\":";
    jsonAppendQuotedField(out, bank.id);
    bool first = false;  // "id" is always there
    appendOptionalText(out, first, "\"name\":", fieldText(bank.name));
    appendOptionalText(out, first, "\"kind\":", fieldText(bank.kind));
    appendOptionalText(out, first, "\"version\":", fieldText(bank.version));
    appendOptionalText(out, first, "\"sha256\":", fieldText(bank.sha256));
    appendOptionalText(out, first, "\"source\":", fieldText(bank.source));
    appendOptionalText(out, first, "\"entryId\":", fieldText(bank.entryId));
    appendOptionalCount(out, "\"index\":", bank.index);
    appendOptionalCount(out, "\"zoneCount\":", bank.zoneCount);
    appendOptionalCount(out, "\"roundRobinGroups\":", bank.roundRobinGroups);
    appendOptionalCount(out, "\"chokeGroups\":", bank.chokeGroups);
    appendOptionalCount(out, "\"velocityLayers\":", bank.velocityLayers);
    appendOptionalCount(out, "\"padCount\":", bank.padCount);
    out += '}';
}

void writeDiagnosticPresetStateJson(std::string& out, const PresetStateFacts& facts) {
    out += "{\"factoryCount\":";
    jsonAppendNumber(out, facts.factoryCount);
    // "factoryCount" is already written, so the texts below start with a comma.
    bool first = false;
    appendOptionalText(out, first, "\"currentId\":", fieldText(facts.currentId));
    appendOptionalText(out, first, "\"currentName\":", fieldText(facts.currentName));
    out += ",\"dirty\":";
    jsonAppendBool(out, facts.dirty);
    out += ",\"userPresetsSupported\":";
    jsonAppendBool(out, facts.userPresetsSupported);
    if (facts.lastStateBytes >= 0) {
        out += ",\"lastStateBytes\":";
        // The number writer takes a double, which holds integers exactly up to 2^53.
        jsonAppendNumber(out, static_cast<double>(facts.lastStateBytes));
    }
    if (facts.bank.valid && !fieldText(facts.bank.id).empty()) {
        out += ",\"bank\":";
        writeDiagnosticBankJson(out, facts.bank);
    }
    out += '}';
}

void appendDiagnosticHelloBlocks(std::string& out, DiagnosticTarget target, const HostFacts& host,
                                 const PresetStateFacts& preset) {
    appendDiagnosticHelloBlocks(out, target, host, preset, uiBundleFacts());
}

void appendDiagnosticHelloBlocks(std::string& out, DiagnosticTarget target, const HostFacts& host,
                                 const PresetStateFacts& preset, const UiBundleFacts& ui) {
    out += ",\"identity\":";
    writeDiagnosticIdentityJson(out, target, ui);
    // Without a positive sample rate the member is left out along with its comma, so the text
    // stays well formed.
    if (host.sampleRate > 0) {
        out += ",\"host\":";
        writeDiagnosticHostJson(out, host);
    }
    out += ",\"diagnostics\":";
    out += kCapabilitiesBlock;
    out += ",\"presetState\":";
    writeDiagnosticPresetStateJson(out, preset);
}

}  // namespace halvo
