/*
 * Converts a CcMap to JSON text and back, and writes the controller activity message for the page.
 * Reading runs from parseCcMapJson through parseCcMapValue to the array and binding readers, which
 * share one Reader cursor and append to the same map. Structural errors return false all the way
 * up, while unknown members and unusable bindings are passed over. Both directions use the same
 * name tables, so a name that is written reads back as the same byte.
 */
#include "shell/documents/halvo_cc_map.h"

#include <cmath>
#include <string_view>

#include "shell/params/halvo_params.h"

namespace halvo {

namespace {

// Positions in these three tables are the stored byte values, so reordering one changes what
// existing bindings mean. Slot 0 is null because that mode has no name and its member is left out
// of the JSON.
constexpr const char* kCurveNames[] = {nullptr, "exp", "log", "s-curve"};
constexpr const char* kValueModeNames[] = {
    nullptr, "relative-signed-bit", "relative-binary-offset", "relative-twos-complement", "toggle"};
constexpr const char* kTakeoverNames[] = {nullptr, "pickup", "scaled"};

template <std::size_t N>
const char* nameAt(const char* const (&names)[N], std::uint8_t value) {
    // A byte past the table gives null just as 0 does, so the writer drops the member instead of
    // reading out of bounds.
    return value < N ? names[value] : nullptr;
}

// The value whose name equals `text` over its whole length, else 0.
template <std::size_t N>
std::uint8_t valueOf(const char* const (&names)[N], std::string_view text) {
    // Starts at 1 because slot 0 is null and must not be compared as a string.
    for (std::size_t i = 1; i < N; ++i) {
        if (text == names[i]) return static_cast<std::uint8_t>(i);
    }
    return 0;
}

// One array element; appended to the map only when it names a parameter, gives a
// controller number and the map has room.
bool readBinding(Reader& r, CcMap& map) {
    // The caller must already have seen the brace at the cursor.
    ++r.cur;  // "{"
    CcBinding b;
    // Stays -1 until a known path is read, which is how the final test recognises a binding
    // without a parameter.
    b.paramIndex = -1;
    bool hasCc = false;
    std::string text;
    const bool members = readObjectMembers(r, [&](const std::string& name) {
        double x = 0;
        bool isNumber = false;
        if (name == "cc") {
            if (!parseNumberOrSkip(r, 1, x, isNumber)) return false;
            if (isNumber) {
                // Limited to 0..127 so the cast fits: 200 becomes 127. A value that is not a
                // number leaves hasCc false.
                b.cc = static_cast<std::uint8_t>(roundHalfUpToRange(x, 0, 127));
                hasCc = true;
            }
        } else if (name == "channel") {
            if (!parseNumberOrSkip(r, 1, x, isNumber)) return false;
            // A given number lands in 1..16, so it can't produce 0, the any-channel value, which
            // the writer expresses by omitting the member.
            if (isNumber) b.channel = static_cast<std::uint8_t>(roundHalfUpToRange(x, 1, 16));
        } else if (name == "min" || name == "max") {
            if (!parseNumberOrSkip(r, 1, x, isNumber)) return false;
            // A range end that is not finite would poison every mapped value.
            if (isNumber && std::isfinite(x)) {
                if (name == "min") {
                    b.min = x;
                    b.hasMin = 1;
                } else {
                    b.max = x;
                    b.hasMax = 1;
                }
            }
        } else if (name == "path") {
            if (!readRequiredString(r, text)) return false;
            const int index = halvo_param_index(text);
            // An unknown path doesn't clear an index found by an earlier "path" member.
            if (index >= 0) b.paramIndex = index;
        } else if (name == "curve") {
            if (!readRequiredString(r, text)) return false;
            b.curve = valueOf(kCurveNames, text);
        } else if (name == "valueMode") {
            if (!readRequiredString(r, text)) return false;
            b.valueMode = valueOf(kValueModeNames, text);
        } else if (name == "takeover") {
            if (!readRequiredString(r, text)) return false;
            b.takeover = valueOf(kTakeoverNames, text);
        } else if (name == "enabled") {
            skipWhitespace(r);
            if (matchLiteral(r, "true")) {
                b.enabled = 1;
            } else if (matchLiteral(r, "false")) {
                b.enabled = 0;
            } else if (!skipValue(r, 1)) {
                return false;
            }
        } else if (!skipValue(r, 1)) {
            return false;
        }
        return true;
    });
    if (!members) return false;
    // Tested after the whole object is read, so members may come in any order. A binding that
    // fails the test, or finds the map full, is dropped without failing the parse.
    if (hasCc && b.paramIndex >= 0 && map.count < kCcMapCapacity) {
        map.bindings[map.count++] = b;
    }
    return true;
}

// Elements that are not objects are skipped: [5, {...}] can yield one binding.
bool readBindingArray(Reader& r, CcMap& map) {
    if (!consumeChar(r, '[')) return false;
    return readArrayElements(r, [&] {
        if (peekChar(r, '{')) return readBinding(r, map);
        return skipValue(r, 1);
    });
}

}  // namespace

const char* ccCurveName(std::uint8_t curve) { return nameAt(kCurveNames, curve); }
const char* ccValueModeName(std::uint8_t valueMode) { return nameAt(kValueModeNames, valueMode); }
const char* ccTakeoverName(std::uint8_t takeover) { return nameAt(kTakeoverNames, takeover); }

void writeCcMapJson(std::string& out, const CcMap& map) {
    out.append("{\"version\":1,\"bindings\":[");
    // Limits the count to the array, so a count beyond capacity can't cause a read past its end.
    const std::uint32_t count = map.count < kCcMapCapacity ? map.count : kCcMapCapacity;
    bool first = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        const CcBinding& b = map.bindings[i];
        if (b.paramIndex < 0 || b.paramIndex >= HALVO_PARAM_COUNT) continue;
        if (!first) out.push_back(',');
        // Cleared only after the index test, so a skipped leading binding leaves no stray comma.
        first = false;
        out.append("{\"cc\":");
        jsonAppendNumber(out, b.cc);
        out.append(",\"path\":");
        jsonAppendQuoted(out, HALVO_PARAMS[b.paramIndex].stringId);
        if (b.channel != 0) {
            out.append(",\"channel\":");
            jsonAppendNumber(out, b.channel);
        }
        if (b.hasMin == 1) {
            out.append(",\"min\":");
            jsonAppendNumber(out, b.min);
        }
        if (b.hasMax == 1) {
            out.append(",\"max\":");
            jsonAppendNumber(out, b.max);
        }
        if (const char* n = ccCurveName(b.curve)) {
            out.append(",\"curve\":");
            jsonAppendQuoted(out, n);
        }
        if (const char* n = ccValueModeName(b.valueMode)) {
            out.append(",\"valueMode\":");
            jsonAppendQuoted(out, n);
        }
        if (const char* n = ccTakeoverName(b.takeover)) {
            out.append(",\"takeover\":");
            jsonAppendQuoted(out, n);
        }
        if (b.enabled == 0) out.append(",\"enabled\":false");
        out.push_back('}');
    }
    out.append("]}");
}

void writeCcMapChangedJson(std::string& out, const CcMap& map) {
    out.append("{\"type\":\"halvo.ccMapChanged\",\"map\":");
    writeCcMapJson(out, map);
    out.push_back('}');
}

void writeMidiCcJson(std::string& out, const CcActivityRecord& activity) {
    out.append("{\"type\":\"halvo.midiCc\",\"cc\":");
    jsonAppendNumber(out, activity.cc);
    out.append(",\"channel\":");
    jsonAppendNumber(out, activity.channel);
    out.append(",\"value\":");
    jsonAppendNumber(out, activity.value);
    out.push_back('}');
}

// Accepts a bare array or an object with a "bindings" array; another kind of value is skipped and
// still succeeds, with an empty map. sawBindings tells these apart, and is true even for an empty
// array. On false the map may hold the bindings read before the error.
bool parseCcMapValue(Reader& r, CcMap& map, bool& sawBindings) {
    map.count = 0;
    sawBindings = false;
    skipWhitespace(r);
    if (r.cur >= r.end) return false;
    if (*r.cur == '[') {
        sawBindings = true;
        return readBindingArray(r, map);
    }
    if (*r.cur != '{') return skipValue(r, 1);
    ++r.cur;
    return readObjectMembers(r, [&](const std::string& name) {
        if (name == "bindings" && peekChar(r, '[')) {
            sawBindings = true;
            return readBindingArray(r, map);  // a second array appends
        }
        return skipValue(r, 1);
    });
}

// Text whose root is neither object nor array returns before the map is touched; any later failure
// has already reset its count. An object without bindings succeeds with an empty map.
bool parseCcMapJson(const void* bytes, std::size_t length, CcMap& map) {
    Reader r = makeReader(bytes, length);
    skipWhitespace(r);
    if (r.cur >= r.end || (*r.cur != '{' && *r.cur != '[')) return false;
    bool sawBindings = false;
    if (!parseCcMapValue(r, map, sawBindings)) return false;
    // Anything but whitespace after the root value fails the parse, although the map is filled by
    // then.
    return atEndAfterWhitespace(r);
}

}  // namespace halvo
