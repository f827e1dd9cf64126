/*
 * Turns parsed document records into pass-or-abort checks and back into text for the fuzz targets.
 * The checks nest: a bridge message runs the state, CC map and pad checks on its members, and a
 * state runs the map and pad checks on its own. The writers nest the same way, with writeBridge
 * embedding the output of writeState. Targets check a record first and write it afterwards, so the
 * writers can rely on terminated texts and finite numbers. Nothing is shared between calls, and
 * the first broken invariant ends the process.
 */
#include "tests/shell/documents/fuzz/fuzz_checks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzzcheck {

using namespace halvo;

// Unlike assert, this stays active when NDEBUG is defined.
void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

namespace {

// N is deduced from the array, so the search covers the whole field and stops at its end even when
// no NUL is there.
template <std::size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

}  // namespace

void checkCcMap(const CcMap& map) {
    // The count bounds the loop below, so it must be checked before any binding is read. Bindings
    // past the count are not examined.
    require(map.count <= kCcMapCapacity, "cc map count");
    for (std::uint32_t i = 0; i < map.count; ++i) {
        const CcBinding& b = map.bindings[i];
        require(b.paramIndex >= 0 && b.paramIndex < HALVO_PARAM_COUNT, "binding parameter");
        require(b.cc <= 127, "binding cc");
        require(b.channel <= 16, "binding channel");
        require(b.curve <= 3 && b.valueMode <= 4 && b.takeover <= 2, "binding modes");
        require(b.enabled <= 1 && b.hasMin <= 1 && b.hasMax <= 1, "binding flags");
        // A bound is checked only when its flag is set; without the flag its value is
        // unconstrained.
        require(!b.hasMin || std::isfinite(b.min), "binding min");
        require(!b.hasMax || std::isfinite(b.max), "binding max");
    }
}

void checkPads(const SamplerPadOverrides& pads) {
    require(pads.size() <= kPadOverrideMaxPads, "pad count");
    for (std::size_t i = 0; i < pads.size(); ++i) {
        const SamplerPadOverride& p = pads[i];
        require(!p.name.empty() && p.name.size() <= kPadOverrideMaxNameBytes, "pad name length");
        require(std::memchr(p.name.data(), '\0', p.name.size()) == nullptr, "pad name NUL");
        // A pad must override at least one field, and no bit may lie above the last field.
        require(p.mask != 0 && p.mask < (1u << kPadOverrideFieldCount), "pad mask");
        for (std::size_t f = 0; f < kPadOverrideFieldCount; ++f) {
            if (p.mask & (1u << f)) {
                require(padOverrideValueAccepted(f, p.values[f]), "pad value");
            } else {
                // A field whose bit is clear must hold exactly its default, so values and mask
                // can't disagree about what was overridden.
                require(p.values[f] == kPadOverrideFields[f].defaultValue, "pad default");
            }
        }
        // Comparing with earlier pads only is enough to cover each pair once.
        for (std::size_t j = 0; j < i; ++j) require(pads[j].name != p.name, "pad names unique");
    }
}

void checkState(const StateChunk& c) {
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
        require(!c.present[i] || std::isfinite(c.params[i]), "param finite");
        // An absent parameter must be exactly 0, so its value never shows something the document
        // did not set.
        require(c.present[i] || c.params[i] == 0, "absent param untouched");
    }
    checkCcMap(c.ccMap);
    // The flag may be set with an empty map, but bindings without the flag are an error. The pads
    // follow the same one-way rule.
    require(c.hasCcMap || c.ccMap.count == 0, "cc map without bindings");
    checkPads(c.pads);
    require(c.hasPads || c.pads.empty(), "pads without sampler");
    require(c.faultKnown == (c.samplerAssetFault != 0), "fault known");
    require(c.samplerZoneProgram < kSamplerZoneProgramCount, "zone program");
    require(c.authoredBytes.size() <= kAuthoredStateMaxBytes, "authored size");
    // This one holds both ways: the flag is set exactly when there are authored bytes.
    require(c.hasAuthored == !c.authoredBytes.empty(), "authored flag");
    // This must come before the source lookup below, which takes the field as a C string.
    require(terminated(c.bankId) && terminated(c.bankVersion) && terminated(c.sha256) &&
                terminated(c.source) && terminated(c.presetId) && terminated(c.instrument) &&
                terminated(c.locator),
            "bank texts terminated");
    require(c.source[0] == '\0' || bankSourceNameKnown(c.source), "bank source");
    require(c.locator[0] == '\0' || c.hasLocator, "locator flag");
    require(c.presetId[0] == '\0' || c.hasPresetId, "preset flag");
    require(!c.hasLocator || c.hasBankRef, "locator without bank");
    // Without a bank reference, the id and locator must be empty. The other bank texts are not
    // covered here.
    require(c.hasBankRef || (c.bankId[0] == '\0' && c.locator[0] == '\0'), "stale bank texts");
}

void checkBridge(const BridgeMessage& m) {
    require(!m.hasValue || std::isfinite(m.value), "bridge value");
    // The nested records are checked even when the message carried none, so their untouched
    // defaults must pass too.
    checkState(m.state);
    checkCcMap(m.map);
    checkPads(m.pads);
    require(m.hasPads || m.pads.empty(), "bridge pads flag");
    // 2048 is 1 << 11, one bit for each of the eleven feed names in writeBridge.
    require(m.feedMask < 2048, "feed mask");
    require(m.stimulus.frequencyHz == 440, "stimulus untouched");
    // The command must follow from the type alone; any type other than these three gives None.
    const DiagnosticCommand expected = m.type == "halvo.diag.subscribe"     ? DiagnosticCommand::Subscribe
                                       : m.type == "halvo.diag.unsubscribe" ? DiagnosticCommand::Unsubscribe
                                       : m.type == "halvo.diag.stimulus"    ? DiagnosticCommand::Stimulus
                                                                            : DiagnosticCommand::None;
    require(m.command == expected, "command");
}

std::string writeState(const StateChunk& c) {
    BankStateRefOut bank;
    bank.id = c.bankId;
    bank.bankVersion = c.bankVersion;
    bank.sha256 = c.sha256;
    bank.source = c.source;
    // Null means absent, while a set flag with an empty text still passes a non-null pointer.
    bank.presetId = c.hasPresetId ? c.presetId : nullptr;
    bank.instrument = c.instrument;
    bank.locator = c.hasLocator ? c.locator : nullptr;
    // This only points at the chunk's bytes, which must stay alive until the write below returns.
    AuthoredStateOut authored{c.authoredBytes.data(), c.authoredBytes.size(), c.authoredVersion};
    return writeStateJson(c.params, c.variation, c.hasCcMap ? &c.ccMap : nullptr, c.samplerAssetFault,
                          c.programPresent ? c.samplerZoneProgram : 0, c.hasBankRef ? &bank : nullptr,
                          c.hasPads ? &c.pads : nullptr, c.hasAuthored ? &authored : nullptr);
}

namespace {

void member(std::string& out, const char* name) {
    // The text starts as "{", so a size of 1 means no member yet and no comma. This works only for
    // the outermost object.
    if (out.size() > 1) out.push_back(',');
    jsonAppendQuoted(out, name);
    out.push_back(':');
}

// Written as C text, as every writer of the module does: up to the first NUL.
void text(std::string& out, const char* name, const std::string& value) {
    // A string that starts with a NUL is left out although its size is not 0.
    if (value.c_str()[0] == '\0') return;
    member(out, name);
    jsonAppendQuoted(out, value.c_str());
}

// Zero and values no document can carry are left out; both read back as 0.
void number(std::string& out, const char* name, double value) {
    if (value == 0 || !std::isfinite(value)) return;
    member(out, name);
    jsonAppendNumber(out, value);
}

}  // namespace

std::string writeBridge(const BridgeMessage& m) {
    // The order is the bit order of feedMask: bit 0 is "host" and bit 10 is "clock". Reordering
    // the names would break the round trip.
    static const char* const kFeeds[] = {"host", "transport", "midiIn", "midiOut", "meters", "scope",
                                         "lifecycle", "counters", "params", "presets", "clock"};
    std::string out = "{";
    text(out, "type", m.type);
    text(out, "path", m.path);
    text(out, "id", m.id);
    text(out, "source", m.source);
    text(out, "bankPath", m.bankPath);
    text(out, "url", m.url);
    text(out, "sha256", m.sha256);
    text(out, "instrument", m.instrument);
    // The flag decides here, so an explicit 0 is written, unlike the numbers below.
    if (m.hasValue) {
        member(out, "value");
        jsonAppendNumber(out, m.value);
    }
    number(out, "note", m.note);
    number(out, "velocity", m.velocity);
    number(out, "hz", m.hz);
    if (m.hasState) {
        member(out, "state");
        out += writeState(m.state);
    }
    if (m.hasMap) {
        member(out, "map");
        writeCcMapJson(out, m.map);
    }
    if (m.hasPads) {
        member(out, "pads");
        writeSamplerPadOverridesJson(out, m.pads);
    }
    if (m.feedMask != 0) {
        member(out, "feeds");
        out.push_back('[');
        bool first = true;
        // A mask of 5 has bits 0 and 2 set and gives ["host","midiIn"].
        for (std::size_t i = 0; i < 11; ++i) {
            if ((m.feedMask & (1u << i)) == 0) continue;
            if (!first) out.push_back(',');
            first = false;
            jsonAppendQuoted(out, kFeeds[i]);
        }
        out.push_back(']');
    }
    if (m.stimulusKind.c_str()[0] != '\0') {
        member(out, "stimulus");
        out += "{\"kind\":";
        jsonAppendQuoted(out, m.stimulusKind.c_str());
        out.push_back('}');
    }
    out.push_back('}');
    return out;
}

}  // namespace fuzzcheck
