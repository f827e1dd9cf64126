#include "shell/banks/bank_loader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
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

// What one asset read takes at a time: large enough that the calls cost nothing
// beside hashing, small enough to stay in the cache between hashing and decoding.
constexpr std::size_t kAssetPieceBytes = std::size_t{1} << 20;

// What one load may hold at once: the arena and the piece of the asset being
// read. 1 GiB of mono float samples is over 93 minutes at 48 kHz, beyond any
// instrument's zones; a folder that asks for more (a small archive can unpack to
// GiBs) is refused before the memory is taken, since Linux would grant it and
// let the out-of-memory killer end the host instead.
constexpr std::uint64_t kBankLoadBudgetBytes = std::uint64_t{1} << 30;

// An asset as the verification pass left it: where it is, its size and digest,
// and the layout its bytes gave (or the decoder's text). No sample bytes are kept.
// A played asset with a declared digest is hashed once, as it is decoded; until
// then `sha256` holds the declared digest it must match.
struct VerifiedAsset {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
    bool decodable = false;
    WavLayout layout;
    std::string decodeError;
    std::size_t deferred = SIZE_MAX;  // its entry in Load::deferred, if hashed only when decoded
};

// A table entry whose digest check waits for the decoding pass. Should the load
// fail before every one is confirmed, the rest are checked then, in table order,
// so that the first failure reported is still the first in the table's order.
struct DeferredDigest {
    std::string id;
    std::string path;
    std::string declared;
    bool confirmed = false;
};

// Where the samples of one asset lie in the arena. Both offset and frames count arena elements,
// one float each.
struct ArenaAsset {
    std::uint32_t offset = 0;
    std::uint32_t frames = 0;
    double sampleRate = 0.0;
};

// An asset some zone plays, in the order of first use.
struct PlayedAsset {
    std::string id;
    const VerifiedAsset* verified = nullptr;
    ArenaAsset placed;
};

// One load: its inputs, what the steps found so far and the result.
struct Load {
    const std::string& folder;
    std::uint64_t arenaLimit;
    const std::string& instrument;
    RuntimeBankLoad result;
    std::vector<unsigned char> piece;  // the one buffer assets are read through
    std::vector<DeferredDigest> deferred;

    // Ends the load with `outcome`; returns false for the step to hand on.
    bool fail(RuntimeBankOutcome outcome, std::string error) {
        result.outcome = outcome;
        result.error = std::move(error);
        result.bank = StagedBank();
        return false;
    }
};

std::string digestMismatch(const std::string& id, const std::string& actual) {
    return "asset " + quoted(id) + " sha256 " + actual.substr(0, 16) + "\xE2\x80\xA6 does not match the manifest";
}

// The failure for an asset file that cannot be opened or read in full.
bool failUnreadableAsset(Load& load, const std::string& id, const std::string& path, BankFileRead read) {
    if (read == BankFileRead::escapes) {
        return load.fail(RuntimeBankOutcome::bankMalformed, "asset " + quoted(id) + " path escapes the bank directory");
    }
    return load.fail(RuntimeBankOutcome::bankMissing, "asset " + quoted(id) + " file missing: " + path);
}

// Reads bank.json and takes the bank's identity and the manifest's digest.
bool readManifest(Load& load, JsonValue& manifest) {
    using O = RuntimeBankOutcome;
    StagedBank& bank = load.result.bank;
    const std::string manifestPath = joinPath(load.folder, "bank.json");
    std::vector<unsigned char> manifestBytes;
    if (readBankFile(load.folder, "bank.json", manifestBytes, kBankDocumentMaxBytes) != BankFileRead::ok) {
        return load.fail(O::bankMissing, "cannot read " + manifestPath);
    }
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
    bank.manifestSha256 = sha256Hex(manifestBytes.data(), manifestBytes.size());
    return true;
}

// Reads only the chunk headers of an asset whose digest is checked when it is
// decoded: its size and layout.
bool scanAssetHeaders(Load& load, VerifiedAsset& asset, BankFileRead& read) {
    BankFile file;
    read = openBankFile(load.folder, asset.path, file);
    if (read != BankFileRead::ok) return false;
    WavScanner scanner(file.size());
    std::uint64_t at = 0;
    std::size_t length = 0;
    while (scanner.nextWanted(at, length)) {
        if (!file.readAt(at, load.piece.data(), length)) {
            read = BankFileRead::unreadable;
            return false;
        }
        scanner.feedAt(at, load.piece.data(), length);
    }
    asset.size = file.size();
    asset.decodable = scanner.finish(asset.layout, asset.decodeError);
    return true;
}

// Streams one asset file through the digest and the WAV chunk walk, a piece at a
// time. False when it cannot be opened (`read` says why) or read in full.
bool streamAssetFile(Load& load, VerifiedAsset& asset, BankFileRead& read) {
    BankFile file;
    read = openBankFile(load.folder, asset.path, file);
    if (read != BankFileRead::ok) return false;
    platform::Sha256Stream digest;
    WavScanner scanner(file.size());
    std::uint64_t total = 0;
    for (;;) {
        std::size_t got = 0;
        if (!file.readPiece(load.piece.data(), load.piece.size(), got) || total + got > file.size()) {
            read = BankFileRead::unreadable;
            return false;
        }
        if (got == 0) break;
        digest.update(load.piece.data(), got);
        scanner.feed(load.piece.data(), got);
        total += got;
    }
    if (total != file.size()) {
        read = BankFileRead::unreadable;
        return false;
    }
    asset.size = total;
    asset.sha256 = digest.finishHex();
    asset.decodable = scanner.finish(asset.layout, asset.decodeError);
    return true;
}

// Streams a deferred entry's file through the digest now; false (and the load
// failed) when it cannot be read or does not match.
bool checkDeferredDigest(Load& load, DeferredDigest& entry) {
    using O = RuntimeBankOutcome;
    VerifiedAsset asset;
    asset.path = entry.path;
    BankFileRead read = BankFileRead::ok;
    if (!streamAssetFile(load, asset, read)) return failUnreadableAsset(load, entry.id, entry.path, read);
    if (asset.sha256 != entry.declared) return load.fail(O::bankHashMismatch, digestMismatch(entry.id, asset.sha256));
    entry.confirmed = true;
    return true;
}

// The digest checks still waiting, in table order; the first failure replaces
// whatever the load came to, since it precedes it in the order of the checks.
void settleDeferredDigests(Load& load) {
    for (DeferredDigest& entry : load.deferred) {
        if (!entry.confirmed && !checkDeferredDigest(load, entry)) return;
    }
}

// Checks every entry of the asset table and verifies its file against the
// declared size and digest, used or not; a later entry of one id replaces an
// earlier one.
bool verifyAssets(Load& load, const JsonValue& manifest, const std::set<std::string>& played,
                  std::map<std::string, VerifiedAsset>& verified) {
    using O = RuntimeBankOutcome;
    const JsonValue* assetTable = arrayMember(manifest, "assetTable");
    if (assetTable == nullptr || assetTable->items.empty()) {
        return load.fail(O::bankMalformed, "bank.json declares no assetTable");
    }
    for (const JsonValue& entry : assetTable->items) {
        if (entry.kind != JsonValue::kObject) continue;
        const std::string id = entry.str("id", "");
        const std::string path = entry.str("path", "");
        if (id.empty() || path.empty()) {
            return load.fail(O::bankMalformed, "assetTable entry missing id or path");
        }
        if (!pathIsContained(path)) {
            return load.fail(O::bankMalformed, "asset " + quoted(id) + " path escapes the bank directory");
        }
        const std::string codec = entry.str("codec", "wav");
        if (codec != "wav") {
            return load.fail(O::bankUnsupportedCodec,
                             "asset " + quoted(id) + " codec " + quoted(codec) +
                                 " is not decoded by the native runtime loader (wav only)");
        }
        VerifiedAsset asset;
        asset.path = path;
        const std::string sha256 = entry.str("sha256", "");
        const bool deferred = !sha256.empty() && played.count(id) != 0;
        BankFileRead read = BankFileRead::ok;
        if (!(deferred ? scanAssetHeaders(load, asset, read) : streamAssetFile(load, asset, read))) {
            return failUnreadableAsset(load, id, path, read);
        }
        const double declared = numberOr(entry, "bytes", -1.0);
        if (declared >= 0.0 && u64FromDouble(declared) != asset.size) {
            return load.fail(O::bankHashMismatch, "asset " + quoted(id) + " is " + decimal(asset.size) +
                                                      " bytes, manifest declares " +
                                                      decimal(u64FromDouble(declared)));
        }
        if (deferred) {
            asset.sha256 = sha256;
            asset.deferred = load.deferred.size();
            load.deferred.push_back(DeferredDigest{id, path, sha256, false});
        } else if (!sha256.empty() && asset.sha256 != sha256) {
            return load.fail(O::bankHashMismatch, digestMismatch(id, asset.sha256));
        }
        // An entry replaced by a later one of its id is never decoded: its
        // digest is checked now.
        auto earlier = verified.find(id);
        if (earlier != verified.end() && earlier->second.deferred != SIZE_MAX &&
            !checkDeferredDigest(load, load.deferred[earlier->second.deferred])) {
            return false;
        }
        verified[id] = std::move(asset);
    }
    return true;
}

const char* const kKinds[2] = {"instruments", "kits"};

// The instruments, then the kits, that the bank lists.
void readPositionings(const JsonValue& manifest, StagedBank& bank) {
    for (const char* kind : kKinds) {
        const JsonValue* list = arrayMember(manifest, kind);
        if (list == nullptr) continue;
        for (const JsonValue& entry : list->items) {
            if (entry.kind != JsonValue::kObject) continue;
            std::string id = entry.str("id", "");
            if (id.empty()) continue;
            bank.positionings.push_back({std::move(id), entry.str("name", ""), kind});
        }
    }
}

// The presets; an unusable one is dropped.
void readPresets(const std::string& folder, const JsonValue& manifest, StagedBank& bank) {
    const JsonValue* presets = arrayMember(manifest, "presets");
    if (presets == nullptr) return;
    for (const JsonValue& entry : presets->items) {
        if (entry.kind != JsonValue::kObject) continue;
        StagedPreset preset;
        if (readPreset(folder, entry, preset)) bank.presets.push_back(std::move(preset));
    }
}

// The instrument or kit asked for (the first with a document when none is), and
// its document's path.
bool chooseInstrument(Load& load, const JsonValue& manifest, std::string& document) {
    using O = RuntimeBankOutcome;
    StagedBank& bank = load.result.bank;
    const JsonValue* chosen = nullptr;
    for (const char* kind : kKinds) {
        const JsonValue* list = arrayMember(manifest, kind);
        if (list == nullptr || chosen != nullptr) continue;
        for (const JsonValue& entry : list->items) {
            if (entry.kind != JsonValue::kObject) continue;
            if (!load.instrument.empty() && entry.str("id", "") != load.instrument) continue;
            if (entry.str("document", "").empty()) continue;
            chosen = &entry;
            bank.instrumentKind = kind;
            break;
        }
    }
    if (chosen == nullptr) {
        if (load.instrument.empty()) return load.fail(O::bankMalformed, kNoDocument);
        std::string known;
        for (const StagedPositioning& p : bank.positionings) {
            known += (known.empty() ? "" : ", ") + p.id;
        }
        return load.fail(O::bankInstrumentUnknown,
                         "bank " + bank.id + " has no instrument or kit " + quoted(load.instrument) +
                             (bank.positionings.empty() ? std::string(" (the bank lists none)")
                                                        : " (known: " + known + ")"));
    }
    bank.instrumentId = chosen->str("id", "");
    bank.instrumentName = chosen->str("name", "");
    document = chosen->str("document", "");
    if (!pathIsContained(document)) return load.fail(O::bankMalformed, kNoDocument);
    return true;
}

// Reads the instrument document and finds its zones.
bool readInstrumentDocument(Load& load, const std::string& document, JsonValue& doc, const JsonValue*& zones) {
    using O = RuntimeBankOutcome;
    std::vector<unsigned char> documentBytes;
    BankFileRead read = readBankFile(load.folder, document, documentBytes, kBankDocumentMaxBytes);
    if (read == BankFileRead::escapes) return load.fail(O::bankMalformed, kNoDocument);
    if (read != BankFileRead::ok) {
        return load.fail(O::bankMissing, "instrument document missing: " + document);
    }
    if (!parseJsonDocument(documentBytes, doc) || doc.kind != JsonValue::kObject) {
        return load.fail(O::bankMalformed, "instrument document is not a JSON object");
    }
    const std::string docFormat = doc.str("format", "");
    if (docFormat != kInstrumentFormat) {
        return load.fail(O::bankMalformed, "instrument document format is " + quoted(docFormat) +
                                               ", expected " + kInstrumentFormat);
    }
    zones = arrayMember(doc, "zones");
    if (zones == nullptr || zones->items.empty()) {
        return load.fail(O::bankMalformed, "instrument document declares no zones");
    }
    return true;
}

// The instrument document, read ahead of the asset table's verification so that
// the assets its zones play are hashed once, as they are decoded, instead of
// twice. Reading it fails nothing yet: its failures are the load's only when the
// checks reach it in their order.
struct InstrumentDocument {
    bool read = false;
    JsonValue doc;
    const JsonValue* zones = nullptr;  // in doc
    std::set<std::string> played;      // the asset ids the zones name
};

void readInstrumentAhead(const Load& load, const JsonValue& manifest, InstrumentDocument& ahead) {
    Load peek{load.folder, load.arenaLimit, load.instrument, RuntimeBankLoad(), {}, {}};
    std::string document;
    ahead.read = chooseInstrument(peek, manifest, document) &&
                 readInstrumentDocument(peek, document, ahead.doc, ahead.zones);
    if (!ahead.read) return;
    for (const JsonValue& zone : ahead.zones->items) {
        if (zone.kind == JsonValue::kObject) ahead.played.insert(zone.str("assetId", ""));
    }
}

// The assets the zones play, each once in order of first use, with their place in
// the arena; every check that needs no sample is made here, before the arena is
// taken: declared assets, decodable ones, an arena a u32 index reaches, the
// caller's arena limit and the load budget.
bool planArena(Load& load, const JsonValue& zones, const std::map<std::string, VerifiedAsset>& verified,
               std::vector<PlayedAsset>& played) {
    using O = RuntimeBankOutcome;
    std::map<std::string, std::size_t> seen;
    for (const JsonValue& zone : zones.items) {
        if (zone.kind != JsonValue::kObject) continue;
        const std::string assetId = zone.str("assetId", "");
        auto asset = verified.find(assetId);
        if (assetId.empty() || asset == verified.end()) {
            return load.fail(O::bankMalformed, "zone " + quoted(zone.str("id", "")) + " names asset " +
                                                   quoted(assetId) + " which the assetTable does not declare");
        }
        if (seen.count(assetId) != 0) continue;
        if (!asset->second.decodable) {
            return load.fail(O::bankUnsupportedCodec, "asset " + quoted(assetId) + ": " + asset->second.decodeError);
        }
        seen.emplace(assetId, played.size());
        played.push_back(PlayedAsset{assetId, &asset->second, {}});
    }
    // Offsets, starts and frame counts are u32, so the arena must stay
    // addressable by one.
    std::uint64_t arenaFrames = 0;
    for (PlayedAsset& p : played) {
        const std::uint64_t offset = arenaFrames;
        const std::uint64_t frames = p.verified->layout.frames;
        if (offset > kU32Max || frames > kU32Max || offset + frames > kU32Max + 1) {
            return load.fail(O::bankTooLarge, "bank needs " + decimal(offset + frames) +
                                                  " arena frames, more than a 32-bit arena index reaches");
        }
        arenaFrames = offset + frames;
        p.placed = ArenaAsset{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(frames),
                              p.verified->layout.sampleRate};
        if (load.arenaLimit != 0 && arenaFrames > load.arenaLimit) {
            return load.fail(O::bankTooLarge, "bank needs " + decimal(arenaFrames) +
                                                  " arena frames, the kernel published " + decimal(load.arenaLimit));
        }
    }
    const std::uint64_t needed = arenaFrames * sizeof(float) + kAssetPieceBytes;
    if (needed > kBankLoadBudgetBytes) {
        return load.fail(O::bankTooLarge, "bank needs " + decimal(needed) + " bytes to load, more than the " +
                                              decimal(kBankLoadBudgetBytes) + "-byte budget of one bank load");
    }
    return true;
}

// Reads each played asset once more, a piece at a time, into its place in the
// arena. The bytes must be the ones verified: a file changed since fails as a
// digest mismatch.
bool decodePlayedAssets(Load& load, const std::vector<PlayedAsset>& played) {
    using O = RuntimeBankOutcome;
    std::vector<float>& arena = load.result.bank.arena;
    std::uint64_t arenaFrames = 0;
    for (const PlayedAsset& p : played) arenaFrames += p.placed.frames;
    arena.resize(static_cast<std::size_t>(arenaFrames));
    for (const PlayedAsset& p : played) {
        const VerifiedAsset& asset = *p.verified;
        BankFile file;
        const BankFileRead opened = openBankFile(load.folder, asset.path, file);
        if (opened != BankFileRead::ok) return failUnreadableAsset(load, p.id, asset.path, opened);
        platform::Sha256Stream digest;
        WavFrameDecoder decoder(asset.layout, arena.data() + p.placed.offset);
        for (;;) {
            std::size_t got = 0;
            if (!file.readPiece(load.piece.data(), load.piece.size(), got)) {
                return failUnreadableAsset(load, p.id, asset.path, BankFileRead::unreadable);
            }
            if (got == 0) break;
            digest.update(load.piece.data(), got);
            decoder.feed(load.piece.data(), got);
        }
        const std::string actual = digest.finishHex();
        if (actual != asset.sha256 || decoder.framesWritten() != p.placed.frames) {
            return load.fail(O::bankHashMismatch, digestMismatch(p.id, actual));
        }
        if (asset.deferred != SIZE_MAX) load.deferred[asset.deferred].confirmed = true;
    }
    return true;
}

// One StagedZone per zone, in document order.
void stageZones(const JsonValue& zones, const std::vector<PlayedAsset>& played, StagedBank& bank) {
    std::map<std::string, ArenaAsset> placed;
    for (const PlayedAsset& p : played) placed.emplace(p.id, p.placed);
    for (const JsonValue& zone : zones.items) {
        if (zone.kind != JsonValue::kObject) continue;
        const ArenaAsset& asset = placed[zone.str("assetId", "")];
        StagedZone z;
        z.id = zone.str("id", "");
        z.assetOffset = asset.offset;
        z.assetFrames = asset.frames;
        z.assetSampleRate = asset.sampleRate;
        std::uint32_t s = asset.offset;
        std::uint32_t n = asset.frames;
        std::uint32_t t = 0;
        if (const JsonValue* v = zone.find("startFrame"); present(v)) {
            t = count(v);
            if (t < n) {
                s += t;
                n -= t;
            } else {
                t = 0;
            }
        }
        if (const JsonValue* v = zone.find("endFrame"); present(v)) {
            std::uint32_t e = count(v);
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
        if (zone.str("loopMode", "none") == "forward" && present(loopStart) && present(loopEnd)) {
            const std::uint32_t ls = count(loopStart);
            const std::uint32_t le = count(loopEnd);
            z.loopStartRaw = ls;
            z.loopEndRaw = le;
            if (ls >= t && le > ls && le - t <= n) {
                z.loopMode = 1;
                z.loopStart = ls - t;
                z.loopEnd = le - t;
                const std::uint32_t c = count(zone.find("loopCrossfadeFrames"));
                z.crossfadeRaw = c;
                z.loopCrossfade = c <= z.loopEnd - z.loopStart ? c : 0;
            }
        }
        bank.zones.push_back(std::move(z));
    }
}

// The bank's sample rate, and the last check: something to play.
bool finishBank(Load& load) {
    StagedBank& bank = load.result.bank;
    bank.sampleRate = bank.zones.empty() ? 48000.0 : bank.zones.front().assetSampleRate;
    if (bank.zones.empty() || bank.arena.empty()) {
        return load.fail(RuntimeBankOutcome::bankMalformed, "bank staged no zones or no samples");
    }
    load.result.outcome = RuntimeBankOutcome::ok;
    load.result.error.clear();
    return true;
}

RuntimeBankLoad loadBank(const std::string& folder, std::uint64_t arenaLimit, const std::string& instrument) {
    Load load{folder, arenaLimit, instrument, RuntimeBankLoad(), std::vector<unsigned char>(), {}};
    StagedBank& bank = load.result.bank;
    load.piece.resize(kAssetPieceBytes);
    JsonValue manifest;
    if (!readManifest(load, manifest)) return std::move(load.result);
    InstrumentDocument ahead;
    readInstrumentAhead(load, manifest, ahead);
    std::map<std::string, VerifiedAsset> verified;
    std::string document;
    std::vector<PlayedAsset> played;
    if (verifyAssets(load, manifest, ahead.played, verified)) {
        readPositionings(manifest, bank);
        readPresets(folder, manifest, bank);
        // The document read ahead is the one chosen here; when it could not be
        // read, reading it again gives the failure in its place.
        if (chooseInstrument(load, manifest, document) &&
            (ahead.read || readInstrumentDocument(load, document, ahead.doc, ahead.zones)) &&
            planArena(load, *ahead.zones, verified, played) && decodePlayedAssets(load, played)) {
            stageZones(*ahead.zones, played, bank);
            finishBank(load);
        }
    }
    settleDeferredDigests(load);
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
