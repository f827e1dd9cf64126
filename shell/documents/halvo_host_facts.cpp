/*
 * Writes HostFacts records as JSON, either one in full or the difference between two, and names
 * the kind of change. The delta and the kind share the helpers that compare buses, tail and
 * bypass, so they agree on what counts as a change there. Texts are read through fieldText and
 * buses through usedBusCount, which keeps a received record with a missing NUL or a large count
 * inside its arrays. Only addBus and readHostFacts modify a record; the rest append to the
 * caller's string.
 */
#include "shell/documents/halvo_host_facts.h"

#include <cstring>
#include <string_view>

#include "shell/documents/halvo_diag_text.h"
#include "shell/documents/halvo_json.h"

namespace halvo {

namespace {

// Values other than 1 and 2 count as realtime, so the result is never null and can be quoted
// directly.
const char* processModeName(std::uint8_t mode) {
    if (mode == 1) return "offline";
    if (mode == 2) return "prefetch";
    return "realtime";
}

// Writes only the value, so the member name must already be in place. The kind decides its JSON
// type: kind 1 with 480 samples gives the number 480, kind 2 gives the string "infinite" whatever
// the count.
void appendTail(std::string& out, const HostFacts& f) {
    if (f.tailKind == 2) {
        out += "\"infinite\"";
    } else if (f.tailKind == 1) {
        jsonAppendNumber(out, f.tailSamples);
    } else {
        out += "\"unreported\"";
    }
}

void appendBuses(std::string& out, const HostFacts& f) {
    out += '[';
    const std::uint32_t n = usedBusCount(f);
    for (std::uint32_t i = 0; i < n; ++i) {
        const HostBus& b = f.buses[i];
        if (i != 0) out += ',';
        out += "{\"id\":";
        jsonAppendQuotedField(out, b.id);
        out += ",\"direction\":";
        out += b.isInput != 0 ? "\"input\"" : "\"output\"";
        out += ",\"channels\":";
        jsonAppendNumber(out, b.channels);
        out += ",\"active\":";
        jsonAppendBool(out, b.isActive != 0);
        const std::string_view layout = fieldText(b.layout);
        // An unnamed layout is left out instead of being written as an empty string.
        if (!layout.empty()) {
            out += ",\"layout\":";
            jsonAppendQuotedView(out, layout);
        }
        out += '}';
    }
    out += ']';
}

bool busesDiffer(const HostFacts& a, const HostFacts& b) {
    const std::uint32_t n = usedBusCount(a);
    // Equal counts let one n index both records. The counts are the limited ones, so 8 and a
    // received 9 compare as equal.
    if (n != usedBusCount(b)) return true;
    for (std::uint32_t i = 0; i < n; ++i) {
        const HostBus& x = a.buses[i];
        const HostBus& y = b.buses[i];
        // Buses are compared slot by slot, so the same buses in another order count as a change.
        // Texts are compared up to their NUL, so bytes after it do not matter.
        if (x.isInput != y.isInput || x.channels != y.channels || x.isActive != y.isActive ||
            fieldText(x.id) != fieldText(y.id) || fieldText(x.layout) != fieldText(y.layout)) {
            return true;
        }
    }
    return false;
}

bool tailDiffers(const HostFacts& a, const HostFacts& b) {
    // Both fields are needed: 480 to 960 samples changes only the count, while a switch to
    // infinite may change only the kind.
    return a.tailKind != b.tailKind || a.tailSamples != b.tailSamples;
}

// Bypass is reported once it becomes known, and then on every flip.
bool bypassChanged(const HostFacts& before, const HostFacts& after) {
    // Becoming known reports even a bypass that is off. Going from known to unknown reports
    // nothing.
    return after.bypassKnown == 1 && (before.bypassKnown != 1 || before.bypassed != after.bypassed);
}

// Appends `,` before every member but the first.
struct MemberList {
    // A reference, so the string must outlive the list. After each name() the caller must append
    // exactly one value, or the next comma lands in the wrong place.
    std::string& out;
    // Also tells the delta writer whether it produced anything.
    bool any = false;
    void name(const char* quotedName) {
        if (any) out += ',';
        any = true;
        out += quotedName;
    }
};

}  // namespace

void HostFacts::addBus(const char* id, bool input, std::int32_t channelCount, bool active, const char* layoutName) {
    if (busCount >= kHostMaxBuses) return;
    HostBus& b = buses[busCount];
    // Clears whatever the slot held, reserved bytes included, because the record is sent byte for
    // byte.
    b = HostBus{};
    setFieldText(b.id, id);
    b.isInput = input ? 1 : 0;
    b.channels = channelCount;
    b.isActive = active ? 1 : 0;
    setFieldText(b.layout, layoutName);
    ++busCount;
}

bool readHostFacts(const void* bytes, std::size_t size, HostFacts& out) {
    if (bytes == nullptr || size != kHostFactsBytes) return false;
    HostFacts facts;
    // The payload may have any alignment, so it is copied into a real record instead of being read
    // through a cast pointer. Only the size is checked; field values are taken as they are.
    std::memcpy(static_cast<void*>(&facts), bytes, kHostFactsBytes);
    out = facts;
    return true;
}

const char* diagnosticValidatorHostName(std::uint8_t validator) {
    switch (validator) {
        case kValidatorPluginval: return "pluginval";
        case kValidatorClapValidator: return "clap-validator";
        case kValidatorAuval: return "auval";
        case kValidatorSteinberg: return "steinberg-validator";
        case kValidatorHalvoProbe: return "halvo-probe";
        default: return nullptr;
    }
}

void writeDiagnosticHostJson(std::string& out, const HostFacts& f) {
    // Writes straight into out, since this object has members in every case, such as sampleRate,
    // and never has to be withdrawn.
    MemberList m{out};
    out += '{';
    const struct {
        const char* name;
        std::string_view text;
    } texts[] = {{"\"hostName\":", fieldText(f.hostName)},
                 {"\"hostVersion\":", fieldText(f.hostVersion)},
                 {"\"hostPath\":", fieldText(f.hostPath)}};
    for (const auto& t : texts) {
        if (t.text.empty()) continue;
        m.name(t.name);
        jsonAppendQuotedView(out, t.text);
    }
    if (const char* validator = diagnosticValidatorHostName(f.validatorHost)) {
        m.name("\"validatorHost\":");
        jsonAppendQuoted(out, validator);
    }
    m.name("\"sampleRate\":");
    jsonAppendNumber(out, f.sampleRate);
    m.name("\"maxBlockFrames\":");
    jsonAppendNumber(out, f.maxBlockFrames);
    // Zero is a reportable size; only a negative value, meaning no block yet, is left out.
    if (f.lastBlockFrames >= 0) {
        m.name("\"lastBlockFrames\":");
        jsonAppendNumber(out, f.lastBlockFrames);
    }
    m.name("\"processMode\":");
    jsonAppendQuoted(out, processModeName(f.processMode));
    m.name("\"sampleSize\":");
    jsonAppendNumber(out, f.sampleSize);
    m.name("\"latencySamples\":");
    jsonAppendNumber(out, f.latencySamples);
    m.name("\"tailSamples\":");
    appendTail(out, f);
    if (f.internalSampleRate > 0) {
        m.name("\"internalSampleRate\":");
        jsonAppendNumber(out, f.internalSampleRate);
    }
    m.name("\"buses\":");
    appendBuses(out, f);
    // A missing "bypassed" means the state is unknown, which differs from false.
    if (f.bypassKnown == 1) {
        m.name("\"bypassed\":");
        jsonAppendBool(out, f.bypassed != 0);
    }
    out += '}';
}

bool writeDiagnosticHostDeltaJson(std::string& out, const HostFacts& before, const HostFacts& after) {
    // Members gather in a scratch string so that out stays untouched when nothing changed.
    std::string members;
    MemberList m{members};
    // `!=` also reports a NaN rate as changed, as intended.
    if (before.sampleRate != after.sampleRate) {
        m.name("\"sampleRate\":");
        jsonAppendNumber(members, after.sampleRate);
    }
    if (before.maxBlockFrames != after.maxBlockFrames) {
        m.name("\"maxBlockFrames\":");
        jsonAppendNumber(members, after.maxBlockFrames);
    }
    // A change to a negative size adds no member, just as the full block has none for it: 512 to
    // -1 alone leaves the delta empty.
    if (before.lastBlockFrames != after.lastBlockFrames && after.lastBlockFrames >= 0) {
        m.name("\"lastBlockFrames\":");
        jsonAppendNumber(members, after.lastBlockFrames);
    }
    if (before.processMode != after.processMode) {
        m.name("\"processMode\":");
        jsonAppendQuoted(members, processModeName(after.processMode));
    }
    if (before.sampleSize != after.sampleSize) {
        m.name("\"sampleSize\":");
        jsonAppendNumber(members, after.sampleSize);
    }
    if (before.latencySamples != after.latencySamples) {
        m.name("\"latencySamples\":");
        jsonAppendNumber(members, after.latencySamples);
    }
    if (tailDiffers(before, after)) {
        m.name("\"tailSamples\":");
        appendTail(members, after);
    }
    if (before.internalSampleRate != after.internalSampleRate && after.internalSampleRate > 0) {
        m.name("\"internalSampleRate\":");
        jsonAppendNumber(members, after.internalSampleRate);
    }
    // One changed bus writes the whole array again, as the entries carry no marker of which one
    // changed.
    if (busesDiffer(before, after)) {
        m.name("\"buses\":");
        appendBuses(members, after);
    }
    if (bypassChanged(before, after)) {
        m.name("\"bypassed\":");
        jsonAppendBool(members, after.bypassed != 0);
    }
    if (!m.any) return false;
    out += '{';
    out += members;
    out += '}';
    return true;
}

// The first difference found wins, so the order of the tests is the ranking. With a rate going
// from 44100 to 48000 and latency from 0 to 64, the kind is "sampleRateChanged", while the delta
// lists both.
const char* diagnosticHostChangeKind(const HostFacts& before, const HostFacts& after) {
    if (before.sampleRate != after.sampleRate) return "sampleRateChanged";
    if (before.maxBlockFrames != after.maxBlockFrames) return "blockSizeChanged";
    if (busesDiffer(before, after)) return "busLayoutChanged";
    if (before.latencySamples != after.latencySamples) return "latencyChanged";
    if (tailDiffers(before, after)) return "tailChanged";
    if (before.processMode != after.processMode) return "processModeChanged";
    if (bypassChanged(before, after)) return "bypassChanged";
    // Shares its name with the maximum block size but ranks lower: if bypass flips as the last
    // block goes from 512 to 256, the kind is "bypassChanged".
    if (before.lastBlockFrames != after.lastBlockFrames) return "blockSizeChanged";
    if (before.sampleSize != after.sampleSize) return "configured";
    if (before.internalSampleRate != after.internalSampleRate) return "sampleRateChanged";
    return nullptr;
}

bool writeDiagnosticHostChangedJson(std::string& out, const HostFacts& before, const HostFacts& after,
                                    std::uint32_t sequence, double timeMs) {
    std::string delta;
    // The delta alone decides whether there is a message. A changed kind with an empty delta, as
    // when only lastBlockFrames drops to -1, sends nothing.
    if (!writeDiagnosticHostDeltaJson(delta, before, after)) return false;
    out += "{\"type\":\"halvo.hostChanged\",\"host\":";
    out += delta;
    // Each comparison that adds a delta member is also made for the kind, so a kind is found here.
    // A member added only to the delta would go out without an event.
    if (const char* kind = diagnosticHostChangeKind(before, after)) {
        out += ",\"event\":{\"seq\":";
        jsonAppendNumber(out, sequence);
        out += ",\"timeMs\":";
        jsonAppendNumber(out, timeMs);
        out += ",\"kind\":";
        jsonAppendQuoted(out, kind);
        out += '}';
    }
    out += '}';
    return true;
}

}  // namespace halvo
