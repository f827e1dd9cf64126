/*
 * Loads one instrument or kit from a bank folder: it reads bank.json, checks the declared assets,
 * picks an instrument document, decodes the WAV assets its zones name and packs the samples into
 * one arena that the zones index by frame. loadBank runs these steps in a fixed order, since later
 * ones rely on what earlier ones have checked. It returns either the filled result or that of
 * Loader::fail, which carries an outcome and a message but an empty bank. A preset that cannot be
 * used is merely left out. loadRuntimeBank wraps this and turns running out of memory into an
 * outcome as well.
 */
#include "shell/banks/bank_loader.h"

#include <charconv>
#include <cmath>
#include <map>
#include <new>
#include <stdexcept>
#include <vector>

#include "shell/banks/bank_files.h"
#include "shell/banks/bank_json.h"
#include "shell/banks/wav_decoder.h"

namespace halvo {

namespace {

constexpr const char* kPackFormat = "halvo-sound-pack/v1";
constexpr const char* kInstrumentFormat = "halvo-sampler-instrument/v1";
constexpr const char* kNoDocument = "bank.json names no readable instrument/kit document";
constexpr std::uint64_t kU32Max = 0xFFFFFFFFu;

// The checked double-to-integer conversions of bank numbers: NaN and values
// below 1 give 0, values beyond the range give the largest value, the rest are
// truncated toward zero.
std::uint32_t u32FromDouble(double x) {
    // The negated comparison also catches NaN. Both bounds must come before the cast, which is
    // undefined for a double outside the target's range. 3.9 gives 3.
    if (!(x >= 1.0)) return 0;
    if (x >= 4294967296.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(x);
}

std::uint64_t u64FromDouble(double x) {
    if (!(x >= 1.0)) return 0;
    // The bound is 2^64, which a double holds exactly; UINT64_MAX itself would be rounded up to
    // it.
    if (x >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(x);
}

std::string decimal(std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so the buffer suffices and to_chars cannot fail.
    char digits[24];
    char* stop = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, stop);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A JSON null counts the same as a member that is not there.
bool present(const JsonValue* v) { return v != nullptr && v->kind != JsonValue::kNull; }

double numberOr(const JsonValue& object, const char* key, double fallback) {
    const JsonValue* v = object.find(key);
    // A member of another kind, such as the string "1.0", gives the fallback. The number is
    // returned as read, with no range applied.
    return v != nullptr && v->kind == JsonValue::kNumber ? v->number : fallback;
}

std::uint32_t flagOr(const JsonValue& object, const char* key, bool fallback) {
    const JsonValue* v = object.find(key);
    // Only JSON true and false count; a 1 or a "true" gives the fallback.
    return (v != nullptr && v->kind == JsonValue::kBoolean ? v->boolean : fallback) ? 1u : 0u;
}

// A MIDI key or velocity: rounded half up into 0..127; NaN and non-positive give 0.
std::uint32_t keyOr(const JsonValue& object, const char* key, std::uint32_t fallback) {
    const JsonValue* v = object.find(key);
    if (v == nullptr || v->kind != JsonValue::kNumber) return fallback;
    if (v->number > 127.0) return 127;
    // The test above leaves at most 127.5 here, so truncation stays within 127. 59.5 becomes 60;
    // 0.4 becomes 0.9 and then 0.
    if (v->number > 0.0) return u32FromDouble(v->number + 0.5);
    return 0;
}

// A frame count or group: a non-number counts as 0.
std::uint32_t count(const JsonValue* v) {
    return v != nullptr && v->kind == JsonValue::kNumber ? u32FromDouble(v->number) : 0;
}

// The pointer leads into the object's tree, so the parsed document must stay alive and unchanged
// while it is used.
const JsonValue* arrayMember(const JsonValue& object, const char* key) {
    const JsonValue* v = object.find(key);
    return v != nullptr && v->kind == JsonValue::kArray ? v : nullptr;
}

// Keeps the bytes from the check in step 4 until step 9 decodes them, so the content decoded is
// the content that was checked and the file is not read a second time.
struct VerifiedAsset {
    std::string path;
    std::vector<unsigned char> bytes;
};

// Where the samples of one asset lie in the arena. Both offset and frames count arena elements,
// one float each.
struct ArenaAsset {
    std::uint32_t offset = 0;
    std::uint32_t frames = 0;
    double sampleRate = 0.0;
};

struct Loader {
    RuntimeBankLoad result;

    // Moves the result out, so the Loader is spent and the caller must return at once. The error
    // comes by value: a message built from fields of the bank is complete before the bank is
    // replaced here.
    RuntimeBankLoad fail(RuntimeBankOutcome outcome, std::string error) {
        result.outcome = outcome;
        result.error = std::move(error);
        result.bank = StagedBank();
        return std::move(result);
    }
};

// A preset is kept only with a readable document whose "params" object yields at
// least one finite number; anything less drops it without failing the load.
bool readPreset(const std::string& folder, const JsonValue& entry, StagedPreset& preset) {
    preset.id = entry.str("id", "");
    if (preset.id.empty()) return false;
    preset.name = entry.str("name", "");
    if (preset.name.empty()) preset.name = preset.id;
    preset.instrument = entry.str("instrument", "");
    const std::string document = entry.str("document", "");
    // The text of the path is tested before the file system is touched; readBankFile then adds the
    // real-path check. After a false the preset may be half filled and is to be thrown away.
    if (document.empty() || !pathIsContained(document)) return false;
    std::vector<unsigned char> bytes;
    if (readBankFile(folder, document, bytes, kBankDocumentMaxBytes) != BankFileRead::ok) return false;
    JsonValue root;
    if (!parseJsonDocument(bytes, root) || root.kind != JsonValue::kObject) return false;
    const JsonValue* params = root.find("params");
    if (params == nullptr || params->kind != JsonValue::kObject) return false;
    for (const auto& [name, value] : params->members) {
        // The JSON reader accepts "inf" and "nan", hence the test. Parameters end up in key order,
        // because object members are sorted.
        if (value.kind == JsonValue::kNumber && std::isfinite(value.number)) {
            preset.params.emplace_back(name, value.number);
        }
    }
    return !preset.params.empty();
}

}  // namespace

const char* runtimeBankOutcomeName(RuntimeBankOutcome outcome) {
    switch (outcome) {
        case RuntimeBankOutcome::ok: return "ok";
        case RuntimeBankOutcome::bankMissing: return "bank-missing";
        case RuntimeBankOutcome::bankHashMismatch: return "bank-hash-mismatch";
        case RuntimeBankOutcome::bankMalformed: return "bank-malformed";
        case RuntimeBankOutcome::bankUnsupportedCodec: return "bank-unsupported-codec";
        case RuntimeBankOutcome::bankTooLarge: return "bank-too-large";
        case RuntimeBankOutcome::bankInstrumentUnknown: return "bank-instrument-unknown";
    }
    // Reached only for a value that is none of the enumerators. With no default label above, a
    // compiler can warn when a new enumerator lacks its case.
    return "bank-missing";
}

std::uint32_t triggerCode(const std::string& name) {
    if (name == "release") return 1;
    if (name == "legato") return 2;
    // Any other name gives 0, "attack" as well as a misspelt one.
    return 0;
}

namespace {

// Runs the numbered steps for one load. An empty instrument takes the first entry that names a
// document; an arenaLimit of 0 sets no limit.
RuntimeBankLoad loadBank(const std::string& folder, std::uint64_t arenaLimit, const std::string& instrument) {
    using O = RuntimeBankOutcome;
    Loader load;
    // Refers into load.result, so a call to fail empties it.
    StagedBank& bank = load.result.bank;

    // 1-3: the manifest.
    const std::string manifestPath = joinPath(folder, "bank.json");
    std::vector<unsigned char> manifestBytes;
    if (readBankFile(folder, "bank.json", manifestBytes, kBankDocumentMaxBytes) != BankFileRead::ok) {
        return load.fail(O::bankMissing, "cannot read " + manifestPath);
    }
    JsonValue manifest;
    if (!parseJsonDocument(manifestBytes, manifest) || manifest.kind != JsonValue::kObject) {
        return load.fail(O::bankMalformed, "bank.json is not a JSON object");
    }
    const std::string format = manifest.str("format", "");
    if (format != kPackFormat) {
        return load.fail(O::bankMalformed,
                         "bank.json format is " + quoted(format) + ", expected " + kPackFormat);
    }
    bank.id = manifest.str("id", "");
    bank.version = manifest.str("version", "");
    bank.name = manifest.str("name", "");
    if (bank.id.empty()) return load.fail(O::bankMalformed, "bank.json declares no id");
    // The hash is taken over the raw bytes of the file, so it has to come before they are
    // released.
    bank.manifestSha256 = sha256Hex(manifestBytes.data(), manifestBytes.size());
    // Assigning a fresh vector gives the memory back, where clear would keep the capacity.
    manifestBytes = std::vector<unsigned char>();

    // 4: every declared asset is read and verified, used or not.
    const JsonValue* assetTable = arrayMember(manifest, "assetTable");
    if (assetTable == nullptr || assetTable->items.empty()) {
        return load.fail(O::bankMalformed, "bank.json declares no assetTable");
    }
    std::map<std::string, VerifiedAsset> verified;
    for (const JsonValue& entry : assetTable->items) {
        // An entry that is no object is passed over, while an object without an id or a path fails
        // the load.
        if (entry.kind != JsonValue::kObject) continue;
        const std::string id = entry.str("id", "");
        const std::string path = entry.str("path", "");
        if (id.empty() || path.empty()) {
            return load.fail(O::bankMalformed, "assetTable entry missing id or path");
        }
        if (!pathIsContained(path)) {
            return load.fail(O::bankMalformed, "asset " + quoted(id) + " path escapes the bank directory");
        }
        // An entry that states no codec counts as wav.
        const std::string codec = entry.str("codec", "wav");
        if (codec != "wav") {
            return load.fail(O::bankUnsupportedCodec,
                             "asset " + quoted(id) + " codec " + quoted(codec) +
                                 " is not decoded by the native runtime loader (wav only)");
        }
        VerifiedAsset asset{path, {}};
        BankFileRead read = readBankFile(folder, path, asset.bytes);
        if (read == BankFileRead::escapes) {
            return load.fail(O::bankMalformed, "asset " + quoted(id) + " path escapes the bank directory");
        }
        if (read != BankFileRead::ok) {
            return load.fail(O::bankMissing, "asset " + quoted(id) + " file missing: " + path);
        }
        const double declared = numberOr(entry, "bytes", -1.0);
        // A missing, negative or NaN size turns the comparison off. Fractions are cut first, so a
        // declared 1024.9 matches a file of 1024 bytes.
        if (declared >= 0.0 && u64FromDouble(declared) != asset.bytes.size()) {
            return load.fail(O::bankHashMismatch, "asset " + quoted(id) + " is " +
                                                      decimal(asset.bytes.size()) + " bytes, manifest declares " +
                                                      decimal(u64FromDouble(declared)));
        }
        const std::string sha256 = entry.str("sha256", "");
        // The digest is optional. It is compared as exact text, so letter case counts; the message
        // shows only its first 16 digits.
        if (!sha256.empty()) {
            const std::string actual = sha256Hex(asset.bytes.data(), asset.bytes.size());
            if (actual != sha256) {
                return load.fail(O::bankHashMismatch, "asset " + quoted(id) + " sha256 " + actual.substr(0, 16) +
                                                          "\xE2\x80\xA6 does not match the manifest");
            }
        }
        // When an id occurs twice, the later entry replaces the earlier one, after both have
        // passed the checks.
        verified[id] = std::move(asset);
    }

    // 5: positionings, instruments before kits.
    static const char* const kKinds[2] = {"instruments", "kits"};
    for (const char* kind : kKinds) {
        const JsonValue* list = arrayMember(manifest, kind);
        if (list == nullptr) continue;
        for (const JsonValue& entry : list->items) {
            if (entry.kind != JsonValue::kObject) continue;
            std::string id = entry.str("id", "");
            // Only the id is required here: an entry without a document is listed too, although
            // step 7 passes over it.
            if (id.empty()) continue;
            bank.positionings.push_back({std::move(id), entry.str("name", ""), kind});
        }
    }

    // 6: presets; an unusable one is dropped.
    if (const JsonValue* presets = arrayMember(manifest, "presets")) {
        for (const JsonValue& entry : presets->items) {
            if (entry.kind != JsonValue::kObject) continue;
            StagedPreset preset;
            if (readPreset(folder, entry, preset)) bank.presets.push_back(std::move(preset));
        }
    }

    // 7: the instrument or kit.
    const JsonValue* chosen = nullptr;
    for (const char* kind : kKinds) {
        const JsonValue* list = arrayMember(manifest, kind);
        // The break below leaves only the inner loop; the test on chosen is what keeps a kit from
        // replacing an instrument already found.
        if (list == nullptr || chosen != nullptr) continue;
        for (const JsonValue& entry : list->items) {
            if (entry.kind != JsonValue::kObject) continue;
            if (!instrument.empty() && entry.str("id", "") != instrument) continue;
            // With no instrument asked for, and a first entry without a document, the second one
            // is taken if it has one.
            if (entry.str("document", "").empty()) continue;
            chosen = &entry;
            bank.instrumentKind = kind;
            break;
        }
    }
    if (chosen == nullptr) {
        if (instrument.empty()) return load.fail(O::bankMalformed, kNoDocument);
        std::string known;
        for (const StagedPositioning& p : bank.positionings) {
            known += (known.empty() ? "" : ", ") + p.id;
        }
        // Both texts are built from bank before fail resets it.
        return load.fail(O::bankInstrumentUnknown,
                         "bank " + bank.id + " has no instrument or kit " + quoted(instrument) +
                             (bank.positionings.empty() ? std::string(" (the bank lists none)")
                                                        : " (known: " + known + ")"));
    }
    bank.instrumentId = chosen->str("id", "");
    bank.instrumentName = chosen->str("name", "");
    const std::string document = chosen->str("document", "");
    if (!pathIsContained(document)) return load.fail(O::bankMalformed, kNoDocument);

    // 8: the instrument document.
    std::vector<unsigned char> documentBytes;
    BankFileRead read = readBankFile(folder, document, documentBytes, kBankDocumentMaxBytes);
    // A document whose real path leaves the folder gets the same message as one whose path text
    // does; a file that is missing or cannot be read is reported separately.
    if (read == BankFileRead::escapes) return load.fail(O::bankMalformed, kNoDocument);
    if (read != BankFileRead::ok) {
        return load.fail(O::bankMissing, "instrument document missing: " + document);
    }
    JsonValue doc;
    if (!parseJsonDocument(documentBytes, doc) || doc.kind != JsonValue::kObject) {
        return load.fail(O::bankMalformed, "instrument document is not a JSON object");
    }
    documentBytes = std::vector<unsigned char>();
    const std::string docFormat = doc.str("format", "");
    if (docFormat != kInstrumentFormat) {
        return load.fail(O::bankMalformed, "instrument document format is " + quoted(docFormat) +
                                               ", expected " + kInstrumentFormat);
    }
    const JsonValue* zones = arrayMember(doc, "zones");
    if (zones == nullptr || zones->items.empty()) {
        return load.fail(O::bankMalformed, "instrument document declares no zones");
    }

    // 9: decode each used asset once.
    std::map<std::string, WavAudio> decoded;
    for (const JsonValue& zone : zones->items) {
        if (zone.kind != JsonValue::kObject) continue;
        const std::string assetId = zone.str("assetId", "");
        auto asset = verified.find(assetId);
        if (assetId.empty() || asset == verified.end()) {
            // A single zone with an unknown asset fails the whole load. The steps below rely on
            // this: the asset of each zone object is known to be in verified.
            return load.fail(O::bankMalformed, "zone " + quoted(zone.str("id", "")) + " names asset " +
                                                   quoted(assetId) + " which the assetTable does not declare");
        }
        // Must come before the decoding, because the bytes of an asset already decoded have been
        // released.
        if (decoded.count(assetId) != 0) continue;
        WavAudio audio;
        std::string error;
        if (!decodeWav(asset->second.bytes, audio, error)) {
            return load.fail(O::bankUnsupportedCodec, "asset " + quoted(assetId) + ": " + error);
        }
        // Released asset by asset, so that file bytes and decoded samples do not pile up together.
        // The map entry stays, as later zones still look it up.
        asset->second.bytes = std::vector<unsigned char>();
        decoded.emplace(assetId, std::move(audio));
    }

    // 10: the arena, each asset once in order of first use. Offsets, starts and
    // frame counts are u32, so the arena must stay addressable by one.
    std::uint64_t arenaFrames = 0;
    for (const auto& [id, audio] : decoded) arenaFrames += audio.samples.size();
    // Reserving the exact total avoids regrowth, which would copy the samples and briefly need
    // both buffers. A total over 2^32 frames is not reserved; the test in the loop reports it.
    if (arenaFrames <= kU32Max + 1) bank.arena.reserve(static_cast<std::size_t>(arenaFrames));
    std::map<std::string, ArenaAsset> placed;
    for (const JsonValue& zone : zones->items) {
        if (zone.kind != JsonValue::kObject) continue;
        const std::string assetId = zone.str("assetId", "");
        if (placed.count(assetId) != 0) continue;
        // Step 9 went over the same zones, so the entry exists and the operator does not create an
        // empty one.
        WavAudio& audio = decoded[assetId];
        const std::uint64_t offset = bank.arena.size();
        const std::uint64_t frames = audio.samples.size();
        // An end of exactly 2^32 is allowed, since the last index is then 2^32 - 1. The first two
        // tests keep the sum from wrapping and make the casts below lossless.
        if (offset > kU32Max || frames > kU32Max || offset + frames > kU32Max + 1) {
            return load.fail(O::bankTooLarge, "bank needs " + decimal(offset + frames) +
                                                  " arena frames, more than a 32-bit arena index reaches");
        }
        bank.arena.insert(bank.arena.end(), audio.samples.begin(), audio.samples.end());
        // Drops the decoded copy as soon as it is in the arena; only the sample rate is still
        // needed.
        audio.samples = std::vector<float>();
        placed[assetId] = ArenaAsset{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(frames),
                                     audio.sampleRate};
        // Tested after each asset, so the load stops at the first one that passes the limit, and
        // the message counts the frames placed up to then.
        if (arenaLimit != 0 && bank.arena.size() > arenaLimit) {
            return load.fail(O::bankTooLarge, "bank needs " + decimal(bank.arena.size()) +
                                                  " arena frames, the kernel published " + decimal(arenaLimit));
        }
    }

    // 11: the zones.
    for (const JsonValue& zone : zones->items) {
        if (zone.kind != JsonValue::kObject) continue;
        const ArenaAsset& asset = placed[zone.str("assetId", "")];
        StagedZone z;
        z.id = zone.str("id", "");
        z.assetOffset = asset.offset;
        z.assetFrames = asset.frames;
        z.assetSampleRate = asset.sampleRate;
        // s is the zone's first frame in the arena, n its length and t the start trim that was
        // accepted. For an asset at 1000 with 500 frames, startFrame 100 and endFrame 400, s
        // becomes 1100, n first 400 and then 300.
        std::uint32_t s = asset.offset;
        std::uint32_t n = asset.frames;
        std::uint32_t t = 0;
        if (const JsonValue* v = zone.find("startFrame"); present(v)) {
            t = count(v);
            if (t < n) {
                s += t;
                n -= t;
            } else {
                // A start at or past the end of the asset is ignored, and the zone begins at the
                // asset's first frame. Resetting t matters because the end and loop frames are
                // measured against it.
                t = 0;
            }
        }
        if (const JsonValue* v = zone.find("endFrame"); present(v)) {
            std::uint32_t e = count(v);
            // endFrame counts from the start of the asset, not of the zone. It can only shorten:
            // in the example above an endFrame of 600 gives 500, which is not below 400, and is
            // ignored. Testing e > t first keeps the subtraction from wrapping.
            if (e > t && e - t < n) n = e - t;
        }
        z.start = s;
        z.frames = n;
        z.lowKey = keyOr(zone, "lowKey", 0);
        z.highKey = keyOr(zone, "highKey", 127);
        z.rootKey = keyOr(zone, "rootKey", 60);
        z.keyTracking = flagOr(zone, "keyTracking", true);
        z.lowVelocity = keyOr(zone, "lowVelocity", 0);
        z.highVelocity = keyOr(zone, "highVelocity", 127);
        z.gain = numberOr(zone, "gain", 1.0);
        z.pan = numberOr(zone, "pan", 0.0);
        z.fineTuneCents = numberOr(zone, "fineTuneCents", 0.0);
        z.roundRobinGroup = count(zone.find("roundRobinGroup"));
        z.chokeGroup = count(zone.find("chokeGroup"));
        z.trigger = triggerCode(zone.str("trigger", "attack"));
        z.attackSeconds = numberOr(zone, "attackSeconds", 0.001);
        z.releaseSeconds = numberOr(zone, "releaseSeconds", 0.05);
        z.reverse = flagOr(zone, "reverse", false);
        z.filterCutoffHz = numberOr(zone, "filterCutoffHz", 0.0);
        z.filterResonance = numberOr(zone, "filterResonance", 0.0);
        const JsonValue* loopStart = zone.find("loopStartFrame");
        const JsonValue* loopEnd = zone.find("loopEndFrame");
        // A loop needs the mode and both of its ends; with one missing or null the zone keeps the
        // default loop fields.
        if (zone.str("loopMode", "none") == "forward" && present(loopStart) && present(loopEnd)) {
            const std::uint32_t ls = count(loopStart);
            const std::uint32_t le = count(loopEnd);
            // The raw frames are kept as declared, even when the test below rejects the loop.
            z.loopStartRaw = ls;
            z.loopEndRaw = le;
            // Loop frames count from the start of the asset and must lie within the trimmed zone;
            // ls >= t also keeps the subtractions from wrapping. With t 100 and n 300, a loop from
            // 150 to 350 passes, as 250 <= 300, and is stored as 50 to 250.
            if (ls >= t && le > ls && le - t <= n) {
                z.loopMode = 1;
                z.loopStart = ls - t;
                z.loopEnd = le - t;
                const std::uint32_t c = count(zone.find("loopCrossfadeFrames"));
                z.crossfadeRaw = c;
                // A crossfade longer than the loop is dropped, not shortened: for a loop of 200
                // frames, 200 is kept and 201 becomes 0.
                z.loopCrossfade = c <= z.loopEnd - z.loopStart ? c : 0;
            }
        }
        bank.zones.push_back(std::move(z));
    }

    // 12-13.
    bank.sampleRate = bank.zones.empty() ? 48000.0 : bank.zones.front().assetSampleRate;
    // The zones are empty when no entry of the list was an object.
    if (bank.zones.empty() || bank.arena.empty()) {
        return load.fail(O::bankMalformed, "bank staged no zones or no samples");
    }
    load.result.outcome = O::ok;
    load.result.error.clear();
    // A member of a local is not moved implicitly on return; without std::move the whole arena
    // would be copied.
    return std::move(load.result);
}

}  // namespace

RuntimeBankLoad loadRuntimeBank(const std::string& folder, std::uint64_t arenaLimit,
                                const std::string& instrument) {
    // A bank too big for the host's memory is reported, never thrown at the caller.
    try {
        return loadBank(folder, arenaLimit, instrument);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    // Starts from a fresh result, because the one being built was destroyed with its Loader when
    // the exception left loadBank.
    RuntimeBankLoad load;
    load.outcome = RuntimeBankOutcome::bankTooLarge;
    load.error = "bank needs more memory than the host can give";
    return load;
}

}  // namespace halvo
