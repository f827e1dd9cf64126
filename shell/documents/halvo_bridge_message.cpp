/*
 * Turns one page text into a BridgeMessage in a single pass over its top-level object. Each member
 * name selects a reader for its value, and unknown names are skipped, so a page may send members
 * this code doesn't know. A known string or number member of the wrong kind fails the whole
 * message, while a container member of the wrong kind is skipped as if unknown. The diagnostic
 * command is derived last, from the finished type.
 */
#include "shell/documents/halvo_bridge_message.h"

#include <cmath>
#include <string_view>

namespace halvo {

namespace {

struct FeedName {
    const char* name;
    DiagnosticFeedMask bit;
};
constexpr FeedName kFeedNames[] = {
    {"host", kFeedHost},         {"transport", kFeedTransport}, {"midiIn", kFeedMidiIn},
    {"midiOut", kFeedMidiOut},   {"meters", kFeedMeters},       {"scope", kFeedScope},
    {"lifecycle", kFeedLifecycle}, {"counters", kFeedCounters}, {"params", kFeedParams},
    {"presets", kFeedPresets},   {"clock", kFeedClock},
};

// The string members, each replacing its field.
std::string* stringField(BridgeMessage& m, std::string_view name) {
    if (name == "type") return &m.type;
    if (name == "path") return &m.path;
    if (name == "id") return &m.id;
    if (name == "source") return &m.source;
    if (name == "bankPath") return &m.bankPath;
    if (name == "url") return &m.url;
    if (name == "sha256") return &m.sha256;
    if (name == "instrument") return &m.instrument;
    return nullptr;
}

DiagnosticCommand commandFor(std::string_view type) {
    if (type == "halvo.diag.subscribe") return DiagnosticCommand::Subscribe;
    if (type == "halvo.diag.unsubscribe") return DiagnosticCommand::Unsubscribe;
    if (type == "halvo.diag.stimulus") return DiagnosticCommand::Stimulus;
    return DiagnosticCommand::None;
}

}  // namespace

BridgeMessage::BridgeMessage()
    : value(0),
      hasValue(false),
      note(0),
      velocity(0),
      hasState(false),
      hasMap(false),
      hasPads(false),
      command(DiagnosticCommand::None),
      feedMask(0),
      hz(0) {}

DiagnosticFeedMask diagnosticFeedBit(std::string_view name) {
    for (const FeedName& f : kFeedNames) {
        if (name == f.name) return f.bit;
    }
    return 0;
}

bool parseDiagnosticFeedArray(Reader& r, DiagnosticFeedMask& mask) {
    if (!consumeChar(r, '[')) return false;
    std::string name;
    // One name string serves all elements, so it is cleared before each read; otherwise a name
    // would be appended to the one before it.
    return readArrayElements(r, [&] {
        name.clear();
        if (!parseString(r, &name)) return false;  // every element must be a string
        // An unknown feed name adds 0 and is not an error: ["host", "clock", "other"] gives 1 |
        // 1024 | 0 = 1025.
        mask |= diagnosticFeedBit(name);
        return true;
    });
}

bool parseDiagnosticStimulus(Reader& r, std::string& kind) {
    if (!consumeChar(r, '{')) return false;
    return readObjectMembers(r, [&](const std::string& name) {
        // A "kind" that is not a string fails the stimulus, and with it the whole message.
        if (name == "kind") return peekChar(r, '"') && parseString(r, &kind);
        return skipValue(r, 1);
    });
}

bool parseBridgeMessage(const void* bytes, std::size_t length, BridgeMessage& m) {
    Reader r = makeReader(bytes, length);
    if (!consumeChar(r, '{')) return false;
    const bool members = readObjectMembers(r, [&](const std::string& name) {
        skipWhitespace(r);
        // At the end of the text this is '\0', which matches none of the opening characters tested
        // below.
        const char next = r.cur < r.end ? *r.cur : '\0';
        if (std::string* field = stringField(m, name)) {
            if (next != '"') return false;
            field->clear();
            if (!parseString(r, field)) return false;
        } else if (name == "value") {
            // Read into a local first, so that a number that is not finite leaves an earlier value
            // and its flag as they were.
            double v = 0;
            if (!parseNumber(r, &v)) return false;
            // A value no parameter can take counts as not given.
            if (std::isfinite(v)) {
                m.value = v;
                m.hasValue = true;
            }
        } else if (name == "note") {
            if (!parseNumber(r, &m.note)) return false;
        } else if (name == "velocity") {
            if (!parseNumber(r, &m.velocity)) return false;
        } else if (name == "hz") {
            if (!parseNumber(r, &m.hz)) return false;
        } else if (name == "state" && next == '{') {
            // Reached only for an object; "state": null goes on to skipValue and leaves hasState
            // false, so the message still parses.
            if (!parseStateObject(r, m.state, 0)) return false;
            m.hasState = true;
        } else if (name == "map" && (next == '{' || next == '[')) {
            bool sawBindings = false;
            if (!parseCcMapValue(r, m.map, sawBindings)) return false;
            // A map that parses but holds no bindings leaves the flag false, and with repeated
            // maps the last one decides.
            m.hasMap = sawBindings;
        } else if (name == "pads" && next == '{') {
            if (!parsePadOverrideMap(r, m.pads)) return false;
            m.hasPads = true;
        } else if (name == "feeds" && next == '[') {
            if (!parseDiagnosticFeedArray(r, m.feedMask)) return false;
        } else if (name == "stimulus" && next == '{') {
            if (!parseDiagnosticStimulus(r, m.stimulusKind)) return false;
        } else if (!skipValue(r, 1)) {
            return false;
        }
        return true;
    });
    // Anything but whitespace after the closing brace rejects the text. By then the members read
    // are already stored in m, so a caller must not use the record after false.
    if (!members || !atEndAfterWhitespace(r)) return false;
    // Members come in any order and "type" may be the last, so the command can be set only once
    // the whole object is read.
    m.command = commandFor(m.type);
    return true;
}

}  // namespace halvo
