/*
 * Converts pad overrides between their in-memory records and a JSON map keyed by pad name. One
 * table row supplies a value's JSON name, range, kind, default and mask bit, so reading and
 * writing agree on positions. Reading is strict about JSON syntax but lenient about content:
 * malformed text fails, while unknown or unacceptable values are passed over. The mask, not the
 * value, decides what is written back.
 */
#include "shell/documents/halvo_pad_overrides.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace halvo {

SamplerPadOverride::SamplerPadOverride() {
    for (std::size_t i = 0; i < kPadOverrideFieldCount; ++i) values[i] = kPadOverrideFields[i].defaultValue;
}

bool padOverrideValueAccepted(std::size_t field, double value) {
    // NaN needs its own test, because both range comparisons below are false for it and would let
    // it through.
    if (field >= kPadOverrideFieldCount || !std::isfinite(value)) return false;
    const PadOverrideField& f = kPadOverrideFields[field];
    if (value < f.min || value > f.max) return false;
    switch (f.kind) {
        // Integral values pass unchanged: -2 is accepted for transpose, 1.5 is not, and 25 has
        // already failed the range test.
        case PadValueKind::Integer: return std::floor(value) == value;
        case PadValueKind::Flag: return value == 0.0 || value == 1.0;
        case PadValueKind::Real: return true;
    }
    return false;
}

void writeSamplerPadOverridesJson(std::string& out, const SamplerPadOverrides& set) {
    out.push_back('{');
    bool first = true;
    for (const SamplerPadOverride& pad : set) {
        if (pad.name.empty() || pad.mask == 0) continue;
        if (!first) out.push_back(',');
        // Cleared only once an entry is really written, so skipped entries at the front cause no
        // stray comma.
        first = false;
        jsonAppendQuoted(out, pad.name.c_str());
        out.append(":{");
        bool firstValue = true;
        for (std::size_t i = 0; i < kPadOverrideFieldCount; ++i) {
            // An explicitly set value is written even when it equals the default; only the bit
            // counts.
            if ((pad.mask & (1u << i)) == 0) continue;
            if (!firstValue) out.push_back(',');
            firstValue = false;
            jsonAppendQuoted(out, kPadOverrideFields[i].name);
            out.push_back(':');
            jsonAppendNumber(out, pad.values[i]);
        }
        out.push_back('}');
    }
    out.push_back('}');
}

namespace {

int fieldIndex(std::string_view name) {
    for (std::size_t i = 0; i < kPadOverrideFieldCount; ++i) {
        if (name == kPadOverrideFields[i].name) return static_cast<int>(i);
    }
    return -1;
}

// Reads one pad's object into `pad` (its name already set).
bool readPadObject(Reader& r, SamplerPadOverride& pad) {
    // The caller must have checked that the reader stands on the opening brace.
    ++r.cur;  // "{"
    return readObjectMembers(r, [&](const std::string& member) {
        double x = 0;
        bool isNumber = false;
        if (!parseNumberOrSkip(r, 2, x, isNumber)) return false;
        if (isNumber) {
            // An unknown member gives -1; its number has been consumed already, so parsing goes
            // on. For {"transpose":-2,"muted":1} the indices are 0 and 11, and the mask ends as 1
            // + 2048 = 2049.
            const int field = fieldIndex(member);
            // Out-of-range values are dropped, never clamped or rounded.
            if (field >= 0 && padOverrideValueAccepted(static_cast<std::size_t>(field), x)) {
                // A repeated member overwrites, but only with an accepted value: gain 2 followed
                // by gain 9 stays 2.
                pad.values[field] = x;
                pad.mask |= 1u << field;
            }
        }
        return true;
    });
}

// A name the set may hold: 1 to 160 bytes, no NUL (a NUL would make the name differ
// between the record and every C string made from it).
bool padNameUsable(const std::string& name) {
    return !name.empty() && name.size() <= kPadOverrideMaxNameBytes &&
           std::memchr(name.data(), '\0', name.size()) == nullptr;
}

// Looks for the name before testing the capacity, so a full set can still have an entry replaced.
// A new name beyond the limit is discarded.
void keep(SamplerPadOverrides& set, SamplerPadOverride&& pad) {
    for (SamplerPadOverride& existing : set) {
        if (existing.name == pad.name) {
            existing = std::move(pad);
            return;
        }
    }
    if (set.size() < kPadOverrideMaxPads) set.push_back(std::move(pad));
}

}  // namespace

bool parsePadOverrideMap(Reader& r, SamplerPadOverrides& set) {
    if (!consumeChar(r, '{')) return false;
    if (consumeChar(r, '}')) return true;
    std::size_t members = 0;
    bool more = true;
    while (more) {
        // Made anew for each member, so no bits or values carry over from the pad before.
        SamplerPadOverride pad;
        if (!parseString(r, &pad.name) || !consumeChar(r, ':')) return false;
        ++members;
        if (peekChar(r, '{')) {
            if (!readPadObject(r, pad)) return false;
            // A pad with no accepted value is not kept, and so does not replace an earlier entry
            // of the same name.
            if (pad.mask != 0 && padNameUsable(pad.name)) keep(set, std::move(pad));
        } else if (!skipValue(r, 1)) {
            return false;
        }
        if (!nextMember(r, '}', more)) return false;
    }
    // The count includes repeated, skipped and rejected members, so it can pass the limit while
    // the set is still small. The result is an empty set and a successful read, not an error.
    if (members > kPadOverrideMaxPads) set.clear();
    return true;
}

bool parseSamplerPadOverridesJson(const void* bytes, std::size_t length, SamplerPadOverrides& set) {
    Reader r = makeReader(bytes, length);
    SamplerPadOverrides fresh;
    // Reading into a local set is what protects the caller's set from a failure late in the text,
    // including trailing content after the map.
    if (!parsePadOverrideMap(r, fresh) || !atEndAfterWhitespace(r)) return false;
    set = std::move(fresh);
    return true;
}

}  // namespace halvo
