/*
 * Writes a plug-in's saved state as one JSON document and reads it back into a StateChunk. The
 * reader walks the top-level members in whatever order they come and hands the nested objects to
 * helpers, which mostly gather into locals and commit once the object has ended. Malformed JSON
 * fails the read, while unknown members and many unusable values are skipped so that the rest can
 * still be restored. The chunk is filled as members arrive, so a failed read can leave it partly
 * changed. Presence flags tell the caller which optional parts were found.
 */
#include "shell/documents/halvo_state_chunk.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace halvo {

namespace {

// The state writer's whole document for the default parameters is about 400 bytes;
// one reservation covers it and a small CC map.
constexpr std::size_t kStateReserveBytes = 711;

constexpr const char* kZoneAbi = "halvo-dual-stack-sampler/zone-layer/v1";

struct FaultName {
    SamplerAssetDiagnostic value;
    const char* name;
};
// Fault values are matched by search, not by position, so the rows may stand in any order. Writer
// and reader share these names, and changing one makes saved documents with the old name read as
// an unknown fault.
constexpr FaultName kFaultNames[] = {
    {kSamplerAssetMissingInMemory, "missing-in-memory-asset"},
    {kSamplerAssetCorruptInMemory, "corrupt-in-memory-asset"},
    {kSamplerAssetMovedInMemory, "moved-in-memory-asset"},
    {kSamplerAssetChangedInMemory, "changed-in-memory-asset"},
    {kSamplerAssetUnsupportedStereo, "unsupported-stereo-source"},
};

// The position is the program number, so the order is part of the saved format's meaning. Entry 0
// is also the fallback for numbers and names that are not in the table.
constexpr const char* kZoneProgramNames[kSamplerZoneProgramCount] = {
    "legacy-single-zone", "one-shot-drum",     "looped-pad-release", "velocity-round-robin",
    "key-zones-pitch",    "stereo-multi-mic",  "choke-and-sustain",  "voice-limit-steal",
};

constexpr const char* kBankSourceNames[] = {"embedded", "module-relative", "user-folder", "hosted"};

// Field capacities of the bank reference, NUL included.
constexpr std::size_t kBankIdCapacity = sizeof(StateChunk::bankId);
// Taken from the fields themselves, so resizing a StateChunk field changes its limit here too.
constexpr std::size_t kBankVersionCapacity = sizeof(StateChunk::bankVersion);
constexpr std::size_t kSha256Capacity = sizeof(StateChunk::sha256);
constexpr std::size_t kSourceCapacity = sizeof(StateChunk::source);
constexpr std::size_t kPresetIdCapacity = sizeof(StateChunk::presetId);
constexpr std::size_t kInstrumentCapacity = sizeof(StateChunk::instrument);
constexpr std::size_t kLocatorCapacity = sizeof(StateChunk::locator);

bool sourceKnown(std::string_view text) {
    for (const char* name : kBankSourceNames) {
        if (text == name) return true;
    }
    return false;
}

int zoneProgramIndex(std::string_view text) {
    for (std::size_t i = 0; i < kSamplerZoneProgramCount; ++i) {
        if (text == kZoneProgramNames[i]) return static_cast<int>(i);
    }
    return -1;
}

bool present(const char* text) { return text != nullptr && text[0] != '\0'; }

// Begins with a comma, so it can only follow a first member that is already written: params in the
// state object, id in the bank object.
void appendMember(std::string& out, const char* name) {
    out.push_back(',');
    jsonAppendQuoted(out, name);
    out.push_back(':');
}

// ---- reading ----

bool readParams(Reader& r, StateChunk& chunk, int depth) {
    if (!consumeChar(r, '{')) return false;
    // Members that are absent keep what the chunk held before, and their `present` flags are not
    // touched. A repeated name takes the last usable value.
    return readObjectMembers(r, [&](const std::string& name) {
        skipWhitespace(r);
        double value = 0;
        bool isValue = false;
        // JSON booleans are accepted as 1 and 0, so a switch parameter may be stored in either
        // form. The leading letter is only a hint; matchLiteral checks the whole word, and a
        // misspelt one fails the read.
        if (r.cur < r.end && *r.cur == 't') {
            if (!matchLiteral(r, "true")) return false;
            value = 1;
            isValue = true;
        } else if (r.cur < r.end && *r.cur == 'f') {
            if (!matchLiteral(r, "false")) return false;
            value = 0;
            // Strings, nulls and other non-numeric values are skipped and count as absent. Members
            // here lie one object deeper than those of the state itself, hence depth + 2 where
            // parseStateObject uses depth + 1.
            isValue = true;
        } else if (!parseNumberOrSkip(r, depth + 2, value, isValue)) {
            return false;
        }
        // A value that is not finite counts as absent: no parameter can take it.
        if (isValue && std::isfinite(value)) {
            // A name that matches no parameter gives a negative index and is ignored, so a
            // document with unknown parameters still loads.
            const int index = halvo_param_index(name);
            if (index >= 0) {
                chunk.params[index] = value;
                chunk.present[index] = true;
            }
        }
        return true;
    });
}

bool readSampler(Reader& r, StateChunk& chunk) {
    // The caller has already seen the brace; calling this at another position would skip a wrong
    // character.
    ++r.cur;  // "{"
    // Pads wait here until the object ends, because "v" may come after "pads" and decides whether
    // they count.
    SamplerPadOverrides scratch;
    bool versionOne = false;
    bool sawPads = false;
    const bool members = readObjectMembers(r, [&](const std::string& name) {
        if (name == "v") {
            double v = 0;
            if (!parseNumber(r, &v)) return false;
            versionOne = (v == 1.0);
        } else if (name == "pads" && peekChar(r, '{')) {
            if (!parsePadOverrideMap(r, scratch)) return false;
            sawPads = true;
        } else if (!skipValue(r, 1)) {
            return false;
        }
        return true;
    });
    if (!members) return false;
    // Both parts are required: pads without a version of exactly 1 are dropped without failing the
    // read. An empty pads object still sets hasPads, which differs from having no pads member.
    if (sawPads && versionOne) {
        chunk.pads = std::move(scratch);
        chunk.hasPads = true;
    }
    return true;
}

bool readAuthored(Reader& r, StateChunk& chunk) {
    ++r.cur;  // "{"
    std::int32_t version = 0;
    std::string bytes;
    bool sawBytes = false;
    const bool members = readObjectMembers(r, [&](const std::string& name) {
        if (name == "v") {
            double v = 0;
            if (!parseNumber(r, &v)) return false;
            // The version is not checked against known values; it travels with the bytes for their
            // owner to interpret.
            version = std::isfinite(v) ? truncToI32(v) : 0;
        } else if (name == "bytes" && peekChar(r, '"')) {
            // A repeated member starts from empty text, so the last one counts and texts are not
            // joined.
            bytes.clear();
            if (!parseString(r, &bytes)) return false;
            sawBytes = true;
        } else if (!skipValue(r, 1)) {
            return false;
        }
        return true;
    });
    if (!members) return false;
    // Missing or empty bytes leave the authored fields of the chunk as they were.
    if (sawBytes && !bytes.empty()) {
        std::vector<std::uint8_t> decoded;
        // A payload that does not decode, or is too large, is dropped: the rest of
        // the state is still good.
        if (base64Decode(bytes, decoded, kAuthoredStateMaxBytes)) {
            // Bytes, version and flag are set together, and only after a full decode, so the
            // version always belongs to the bytes beside it.
            chunk.authoredBytes = std::move(decoded);
            chunk.authoredVersion = version;
            chunk.hasAuthored = true;
        }
    }
    return true;
}

// Empties the texts and lowers the flags together, so no flag can be left claiming a text that is
// gone.
void clearBankRef(StateChunk& chunk) {
    chunk.bankId[0] = '\0';
    chunk.bankVersion[0] = '\0';
    chunk.sha256[0] = '\0';
    chunk.source[0] = '\0';
    chunk.presetId[0] = '\0';
    chunk.instrument[0] = '\0';
    chunk.locator[0] = '\0';
    chunk.hasLocator = false;
    chunk.hasBankRef = false;
    chunk.hasPresetId = false;
}

bool readBank(Reader& r, StateChunk& chunk) {
    ++r.cur;  // "{"
    // The enumerators index both kNames and texts, so the two lists must keep the same order;
    // kTexts is their length.
    enum { kId, kVersion, kSha, kSource, kPreset, kInstrument, kLocator, kTexts };
    static constexpr const char* kNames[kTexts] = {"id", "bankVersion", "sha256", "source",
                                                   "presetId", "instrument", "locator"};
    // Everything is collected first because the id, which may come last, decides whether the other
    // texts are used at all.
    std::string texts[kTexts];
    const bool members = readObjectMembers(r, [&](const std::string& name) {
        int which = -1;
        for (int i = 0; i < kTexts; ++i) {
            if (name == kNames[i]) which = i;
        }
        // A known name with a value that is not a string is skipped like an unknown member, and an
        // earlier text for it stays.
        if (which >= 0 && peekChar(r, '"')) {
            texts[which].clear();
            return parseString(r, &texts[which]);
        }
        return skipValue(r, 1);
    });
    if (!members) return false;
    const std::string& id = texts[kId];
    // An object without an id names no bank, so the chunk's reference is left unchanged.
    if (id.empty()) return true;
    // The comparison is >= because the capacity includes the NUL: an id exactly as long as the
    // field does not fit. A shortened id could name another bank, so it is never stored.
    if (id.size() >= kBankIdCapacity) {
        // The reference this object stands for cannot be kept; nothing of the one it
        // replaces may survive under its name.
        clearBankRef(chunk);
        return true;
    }
    copyToField(chunk.bankId, kBankIdCapacity, id);
    copyToField(chunk.bankVersion, kBankVersionCapacity, texts[kVersion]);
    copyToField(chunk.sha256, kSha256Capacity, texts[kSha]);
    // Only the names in kBankSourceNames are stored; another text is not copied into the field.
    if (sourceKnown(texts[kSource])) copyToField(chunk.source, kSourceCapacity, texts[kSource]);
    chunk.hasBankRef = true;
    if (!texts[kLocator].empty()) {
        // The flag takes the result of the copy, not merely the presence of the member.
        chunk.hasLocator = copyToField(chunk.locator, kLocatorCapacity, texts[kLocator]);
    }
    if (!texts[kPreset].empty()) {
        chunk.hasPresetId = copyToField(chunk.presetId, kPresetIdCapacity, texts[kPreset]);
    }
    if (!texts[kInstrument].empty()) {
        copyToField(chunk.instrument, kInstrumentCapacity, texts[kInstrument]);
    }
    return true;
}

}  // namespace

const char* samplerAssetFaultName(SamplerAssetDiagnostic fault) {
    if (fault == 0) return nullptr;
    for (const FaultName& f : kFaultNames) {
        if (f.value == fault) return f.name;
    }
    // A nonzero fault without a name. On reading, "none" matches no row, so it comes back as fault
    // 0 with faultKnown false.
    return "none";
}

const char* samplerZoneProgramName(SamplerZoneProgram program) {
    return kZoneProgramNames[program < kSamplerZoneProgramCount ? program : 0];
}

bool bankSourceNameKnown(const char* text) { return text != nullptr && sourceKnown(text); }

bool samplerZoneProgramNameKnown(const char* text) {
    return text != nullptr && zoneProgramIndex(text) >= 0;
}

SamplerZoneProgram samplerZoneProgramFromName(const char* text) {
    const int index = text != nullptr ? zoneProgramIndex(text) : -1;
    // An unknown name and the first program both give 0; samplerZoneProgramNameKnown tells them
    // apart.
    return index >= 0 ? static_cast<SamplerZoneProgram>(index) : 0;
}

std::string writeStateJson(const double* params, std::int32_t variation, const CcMap* ccMap,
                           SamplerAssetDiagnostic fault, SamplerZoneProgram program,
                           const BankStateRefOut* bank, const SamplerPadOverrides* pads,
                           const AuthoredStateOut* authored) {
    std::string out;
    out.reserve(kStateReserveBytes);
    out.append("{\"params\":{");
    // All parameters are written, in table order, so the document does not depend on the defaults
    // of whoever reads it.
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
        if (i > 0) out.push_back(',');
        jsonAppendQuoted(out, HALVO_PARAMS[i].stringId);
        out.push_back(':');
        // Without values the document describes the defaults.
        jsonAppendNumber(out, params != nullptr ? params[i] : HALVO_PARAMS[i].defaultPlain);
    }
    out.push_back('}');
    // A negative variation means none is selected, and the member is left out.
    if (variation >= 0) {
        appendMember(out, "variation");
        jsonAppendNumber(out, variation);
    }
    if (ccMap != nullptr) {
        appendMember(out, "ccMap");
        writeCcMapJson(out, *ccMap);
    }
    if (fault != 0) {
        appendMember(out, "samplerAssetFault");
        jsonAppendQuoted(out, samplerAssetFaultName(fault));
    }
    if (program != 0) {
        // parseStateObject has no branch for the ABI and version members and skips them; the
        // program name alone restores the program. Program 0 writes none of the three.
        appendMember(out, "samplerZoneAbi");
        jsonAppendQuoted(out, kZoneAbi);
        appendMember(out, "samplerZoneVersion");
        jsonAppendNumber(out, 1);
        appendMember(out, "samplerZoneProgram");
        jsonAppendQuoted(out, samplerZoneProgramName(program));
    }
    // An empty set leaves out the member, so hasPads is not set by reading such a document. The
    // "v" written below is the 1 that readSampler insists on.
    if (pads != nullptr && !pads->empty()) {
        appendMember(out, "sampler");
        out.append("{\"v\":1,\"pads\":");
        writeSamplerPadOverridesJson(out, *pads);
        out.push_back('}');
    }
    // The id is the one required text. Without it no bank object is written, even if other fields
    // are filled.
    if (bank != nullptr && present(bank->id)) {
        appendMember(out, "bank");
        out.append("{\"version\":1,\"id\":");
        jsonAppendQuoted(out, bank->id);
        if (present(bank->bankVersion)) {
            appendMember(out, "bankVersion");
            jsonAppendQuoted(out, bank->bankVersion);
        }
        if (present(bank->sha256)) {
            appendMember(out, "sha256");
            jsonAppendQuoted(out, bank->sha256);
        }
        if (present(bank->locator)) {
            appendMember(out, "locator");
            jsonAppendQuoted(out, bank->locator);
        }
        appendMember(out, "source");
        // Unlike the optional texts around it, the source is always written, as "embedded" when
        // the caller gives none.
        jsonAppendQuoted(out, present(bank->source) ? bank->source : "embedded");
        if (present(bank->instrument)) {
            appendMember(out, "instrument");
            jsonAppendQuoted(out, bank->instrument);
        }
        if (present(bank->presetId)) {
            appendMember(out, "presetId");
            jsonAppendQuoted(out, bank->presetId);
        }
        out.push_back('}');
    }
    if (authored != nullptr && authored->bytes != nullptr && authored->size != 0) {
        appendMember(out, "authoredState");
        out.append("{\"v\":");
        jsonAppendNumber(out, authored->version);
        out.append(",\"bytes\":\"");
        // Base64 text holds no quotes or backslashes, so it can go straight between the quotes
        // without escaping.
        base64Append(out, authored->bytes, authored->size);
        out.append("\"}");
    }
    out.push_back('}');
    return out;
}

bool parseStateObject(Reader& r, StateChunk& chunk, int depth) {
    if (!consumeChar(r, '{')) return false;
    std::string text;
    return readObjectMembers(r, [&](const std::string& name) {
        skipWhitespace(r);
        // The NUL stands in at the end of the input, so the tests below never read past it. They
        // let an object member of the wrong JSON type fall through to skipValue instead of
        // failing.
        const char next = r.cur < r.end ? *r.cur : '\0';
        if (name == "params") {
            if (!readParams(r, chunk, depth)) return false;
        } else if (name == "variation") {
            double v = 0;
            // Unlike the object members, this one must be a number: a string or null here fails
            // the whole read.
            if (!parseNumber(r, &v)) return false;
            chunk.variation = truncToI32(v);
        } else if (name == "ccMap" && (next == '{' || next == '[')) {
            bool sawBindings = false;
            if (!parseCcMapValue(r, chunk.ccMap, sawBindings)) return false;
            // Set from whether bindings were seen, so a map value without them does not count as a
            // CC map.
            chunk.hasCcMap = sawBindings;
        } else if (name == "samplerAssetFault") {
            if (!readRequiredString(r, text)) return false;
            // Reset before the search, so an unknown name gives fault 0 and faultKnown false even
            // after an earlier known one.
            chunk.samplerAssetFault = 0;
            chunk.faultKnown = false;
            for (const FaultName& f : kFaultNames) {
                if (text == f.name) {
                    chunk.samplerAssetFault = f.value;
                    chunk.faultKnown = true;
                }
            }
        } else if (name == "sampler" && next == '{') {
            if (!readSampler(r, chunk)) return false;
        } else if (name == "authoredState" && next == '{') {
            if (!readAuthored(r, chunk)) return false;
        } else if (name == "bank" && next == '{') {
            if (!readBank(r, chunk)) return false;
        } else if (name == "samplerZoneProgram") {
            if (!readRequiredString(r, text)) return false;
            const int index = zoneProgramIndex(text);
            // An unknown program name is ignored and leaves the program and programPresent as they
            // were.
            if (index >= 0) {
                chunk.samplerZoneProgram = static_cast<SamplerZoneProgram>(index);
                chunk.programPresent = true;
            }
        } else if (!skipValue(r, depth + 1)) {
            return false;
        }
        return true;
    });
}

bool parseStateJson(const void* bytes, std::size_t length, StateChunk& chunk) {
    Reader r = makeReader(bytes, length);
    if (!parseStateObject(r, chunk, 0)) return false;
    // Anything but whitespace after the object fails the read, though the chunk has been filled by
    // then. Callers should use the chunk only when this returns true.
    return atEndAfterWhitespace(r);
}

BankRecallOutcome resolveBankStateRef(const StateChunk& chunk, std::uint32_t& index) {
    (void)index;  // the module holds no compiled-in banks to point at
    // Separates a state that names no bank from one whose bank has to be found elsewhere. `index`
    // is left as the caller set it in both cases.
    if (!chunk.hasBankRef || chunk.bankId[0] == '\0') return BankRecallOutcome::NoBank;
    return BankRecallOutcome::NotContained;
}

}  // namespace halvo
