/*
 * Builds small sound banks in temporary folders, loads each through loadRuntimeBank and compares
 * the outcome, the error text and the staged bank with fixed expectations. The builders at the top
 * produce JSON text and WAV bytes; writeStandardBank puts a complete bank on disk, and a test then
 * overwrites, removes or links single files to bring in the one thing it is about. Expected
 * numbers rest on the frame counts of the shared waves, so those constants and the expectations
 * change together. Larger tests are tables whose rows each get a fresh folder, with the row's name
 * or its members printed on a mismatch. The last tests call the outcome names, trigger codes and
 * file helpers directly, without a bank.
 */
#include "shell/banks/bank_loader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/banks/bank_files.h"
#include "tests/shell/banks/bank_fixture.h"
#include "tests/shell/banks/wav_writer.h"

namespace halvo {
namespace {

using namespace banktest;
using O = RuntimeBankOutcome;

// The frame counts are part of the expectations below: 100 frames here and 50 in the next wave
// give an arena of 150 frames, and whichever asset is used second starts at offset 100 or 50.
const std::vector<unsigned char> kWavA = rampWav(100);
// A different rate from the first wave, so a test can tell the rate kept for a zone's asset
// (48000) from the rate of the whole bank (44100).
const std::vector<unsigned char> kWavB = rampWav(50, 48000);
// No zone of the standard instrument names this asset. If it were staged by mistake, its 10 frames
// would make the arena 160 long instead of 150.
const std::vector<unsigned char> kWavUnused = rampWav(10);

// Gives the entries joined by commas but without the surrounding brackets, so a caller can append
// a further entry, as the case of the unused asset with a wrong size does.
std::string standardAssets() {
    return assetEntry("a", "samples/a.wav", kWavA) + "," + assetEntry("b", "samples/b.wav", kWavB) + "," +
           assetEntry("unused", "samples/u.wav", kWavUnused);
}

// A manifest with the standard assets and one instrument; extra members are
// appended and, being later, replace members of the same name.
std::string manifest(const std::string& extra = "", const std::string& assets = standardAssets()) {
    // The extra text is placed directly before the closing brace with no separator added, so it
    // has to begin with its own comma. The asset list has its own parameter and goes between the
    // brackets as it stands, which lets a test swap the whole table without relying on a repeated
    // member.
    return "{\"format\":\"halvo-sound-pack/v1\",\"id\":\"bank-1\",\"version\":\"1.0\",\"name\":\"Test Bank\","
           "\"assetTable\":[" + assets + "],"
           "\"instruments\":[{\"id\":\"inst-1\",\"name\":\"Gongs\",\"document\":\"inst.json\"}]" + extra + "}";
}

// The zone text is inserted unchecked, so callers can pass entries that are not objects, or
// nothing at all to get an empty zones array.
std::string instrument(const std::string& zones) {
    return "{\"format\":\"halvo-sampler-instrument/v1\",\"zones\":[" + zones + "]}";
}

// The standard bank: three assets (one unused), one instrument with three zones.
void writeStandardBank(const TempFolder& bank, const std::string& manifestText = manifest()) {
    // Callers that need another instrument or a damaged file call this first and then write or
    // remove theirs; in the opposite order the standard files would replace the special ones.
    bank.write("samples/a.wav", kWavA);
    bank.write("samples/b.wav", kWavB);
    bank.write("samples/u.wav", kWavUnused);
    bank.write("bank.json", manifestText);
    // The plain string between the second and third zone must be skipped without failing the load,
    // which leaves three staged zones. The third names the first asset again, to show that a
    // shared asset is stored once.
    bank.write("inst.json", instrument("{\"id\":\"z1\",\"assetId\":\"a\"},{\"id\":\"z2\",\"assetId\":\"b\"},"
                                       "\"not a zone\",{\"id\":\"z3\",\"assetId\":\"a\"}"));
}

// Follows one complete load from manifest to staged data: identity, the list of instruments and
// kits, presets, the arena layout and the defaults of a zone.
TEST(BankLoader, StagesAStandardBank) {
    TempFolder bank;
    // Of the six presets two are expected to survive. The others drop out because their params
    // hold no number (p2), they have no document (p3), their document path leaves the folder (p4)
    // or they have no id. None of these makes the load fail.
    const std::string text = manifest(
        ",\"kits\":[{\"id\":\"kit-1\",\"name\":\"Kit\",\"document\":\"inst.json\"},{\"name\":\"no id\"}],"
        "\"presets\":["
        "{\"id\":\"p1\",\"name\":\"First\",\"instrument\":\"inst-1\",\"document\":\"presets/p1.json\"},"
        "{\"id\":\"p2\",\"document\":\"presets/p2.json\"},"
        "{\"id\":\"p3\"},"
        "{\"id\":\"p4\",\"document\":\"../outside.json\"},"
        "{\"id\":\"p5\",\"name\":\"\",\"document\":\"presets/p5.json\"},"
        "{\"name\":\"no id\",\"document\":\"presets/p1.json\"}]");
    writeStandardBank(bank, text);
    // Only the two finite numbers may reach the staged params: the string and the null are not
    // numbers, and 1e400 is too large for a double. The names are written out of alphabetical
    // order on purpose of the check on sorting further down.
    bank.write("presets/p1.json", "{\"params\":{\"zeta\":1,\"alpha\":0.5,\"s\":\"x\",\"big\":1e400,\"n\":null}}");
    bank.write("presets/p2.json", "{\"params\":{\"a\":\"1\",\"b\":\"2\"}}");
    bank.write("presets/p5.json", "{\"params\":{\"gain\":-3}}");

    // The second argument is the arena limit in frames, where 0 sets no limit, and the third is
    // the id of the wanted instrument or kit. With no id given, the first entry whose document can
    // be used is taken.
    RuntimeBankLoad load = loadRuntimeBank(bank.path(), 0, "");
    ASSERT_EQ(load.outcome, O::ok) << load.error;
    EXPECT_EQ(load.error, "");
    const StagedBank& b = load.bank;
    EXPECT_EQ(b.id, "bank-1");
    EXPECT_EQ(b.version, "1.0");
    EXPECT_EQ(b.name, "Test Bank");
    // The digest covers the bytes of bank.json as written, not a re-serialised form, so a change
    // of spacing alone would change it.
    EXPECT_EQ(b.manifestSha256, sha256Of(std::vector<unsigned char>(text.begin(), text.end())));
    EXPECT_EQ(b.instrumentId, "inst-1");
    EXPECT_EQ(b.instrumentName, "Gongs");
    EXPECT_EQ(b.instrumentKind, "instruments");
    // Instruments come before kits in this list. The kit without an id is left out, so one
    // instrument and one kit remain.
    ASSERT_EQ(b.positionings.size(), 2u);
    EXPECT_EQ(b.positionings[1].id, "kit-1");
    EXPECT_EQ(b.positionings[1].kind, "kits");

    ASSERT_EQ(b.presets.size(), 2u);
    EXPECT_EQ(b.presets[0].id, "p1");
    EXPECT_EQ(b.presets[0].name, "First");
    EXPECT_EQ(b.presets[0].instrument, "inst-1");
    // Compared as an ordered list: alpha comes before zeta although the document has them the
    // other way round.
    EXPECT_EQ(b.presets[0].params,
              (std::vector<std::pair<std::string, double>>{{"alpha", 0.5}, {"zeta", 1.0}}));
    // The preset's own name is blank, so its id stands in for it.
    EXPECT_EQ(b.presets[1].name, "p5");

    // Assets in the arena once each, in order of first use; the unused one never.
    ASSERT_EQ(b.arena.size(), 150u);
    // Asserted before the indexing below, since a short vector would otherwise be read past its
    // end.
    ASSERT_EQ(b.zones.size(), 3u);
    EXPECT_EQ(b.zones[0].assetOffset, 0u);
    EXPECT_EQ(b.zones[1].assetOffset, 100u);
    EXPECT_EQ(b.zones[2].assetOffset, 0u);
    EXPECT_EQ(b.zones[1].frames, 50u);
    EXPECT_EQ(b.zones[1].assetSampleRate, 48000.0);
    // The bank keeps the rate of the first asset while the zone on the second one carries its own,
    // so the 48000 Hz data is staged at its own length of 50 frames, not resampled.
    EXPECT_EQ(b.sampleRate, 44100.0);

    // The defaults of a zone that says nothing but its asset.
    const StagedZone& z = b.zones[0];
    EXPECT_EQ(z.id, "z1");
    EXPECT_EQ(z.start, 0u);
    EXPECT_EQ(z.frames, 100u);
    // The raw fields hold a marker for a member that was not given, so a missing loop point stays
    // distinct from a loop point at frame 0.
    EXPECT_EQ(z.loopStartRaw, kStagedUnset);
    EXPECT_EQ(z.loopEndRaw, kStagedUnset);
    EXPECT_EQ(z.crossfadeRaw, kStagedUnset);
    EXPECT_EQ(z.lowKey, 0u);
    EXPECT_EQ(z.highKey, 127u);
    EXPECT_EQ(z.rootKey, 60u);
    EXPECT_EQ(z.keyTracking, 1u);
    EXPECT_EQ(z.highVelocity, 127u);
    EXPECT_EQ(z.gain, 1.0);
    EXPECT_EQ(z.attackSeconds, 0.001);
    EXPECT_EQ(z.releaseSeconds, 0.05);
    EXPECT_EQ(z.trigger, 0u);
    EXPECT_EQ(z.loopMode, 0u);
    EXPECT_EQ(z.reverse, 0u);
}

TEST(BankLoader, ArenaHoldsTheDecodedSamples) {
    TempFolder bank;
    writeStandardBank(bank);
    RuntimeBankLoad load = loadRuntimeBank(bank.path(), 0, "");
    ASSERT_EQ(load.outcome, O::ok) << load.error;
    // Ramp value i decodes to round(i / 32768 * 32767) / 32768.
    for (std::size_t i : {0u, 1u, 99u}) {
        // Exact comparison works because the result is a small whole number over 32768, which a
        // float holds without loss. For i = 99, 99 / 32768 * 32767 is about 98.997, which rounds
        // to 99, so the sample is 99 / 32768.
        EXPECT_EQ(load.bank.arena[i], static_cast<float>(std::round(i / 32768.0 * 32767.0) / 32768.0)) << i;
    }
    EXPECT_EQ(load.bank.arena[100], 0.0f);  // b starts again at 0
}

// One zone on the 100-frame asset and what it should become. The expected start is relative to the
// asset, loopStart and loopEnd are relative to the trimmed start, and the raw values stay in the
// asset's own frames as the document gave them.
struct ZoneCase {
    const char* members;
    // With a start of 10 and a loop from 20 to 50, loopStart is 20 - 10 = 10 and loopEnd is 50 -
    // 10 = 40, while the raw fields below remain 20 and 50.
    std::uint32_t start, frames, loopMode, loopStart, loopEnd, loopCrossfade;
    std::uint32_t loopStartRaw, loopEndRaw, crossfadeRaw;
};

TEST(BankLoader, TrimsZonesAndTakesOnlyLoopsThatFit) {
    const std::uint32_t U = kStagedUnset;
    // A start at or past the asset's end falls back to 0, and an end not after the start falls
    // back to the asset's end: 10 to 5 becomes 10 to 100, so 90 frames. A loop has to lie within
    // the trimmed range, so an end of 51 is refused when the zone stops at 50. A crossfade may be
    // as long as the loop, here 50 - 20 = 30; 31 becomes 0 but leaves the loop in place. Refused
    // loops and crossfades still show in the raw fields.
    const ZoneCase cases[] = {
        {"\"startFrame\":10,\"endFrame\":50", 10, 40, 0, 0, 0, 0, U, U, U},
        {"\"startFrame\":100", 0, 100, 0, 0, 0, 0, U, U, U},
        {"\"startFrame\":10,\"endFrame\":5", 10, 90, 0, 0, 0, 0, U, U, U},
        {"\"startFrame\":null,\"endFrame\":null", 0, 100, 0, 0, 0, 0, U, U, U},
        {"\"startFrame\":-4,\"endFrame\":1e300", 0, 100, 0, 0, 0, 0, U, U, U},
        {"\"endFrame\":30.9", 0, 30, 0, 0, 0, 0, U, U, U},
        {"\"startFrame\":10,\"endFrame\":50,\"loopMode\":\"forward\",\"loopStartFrame\":20,\"loopEndFrame\":50",
         10, 40, 1, 10, 40, 0, 20, 50, 0},
        {"\"startFrame\":10,\"endFrame\":50,\"loopMode\":\"forward\",\"loopStartFrame\":20,\"loopEndFrame\":51",
         10, 40, 0, 0, 0, 0, 20, 51, U},
        {"\"startFrame\":10,\"endFrame\":50,\"loopMode\":\"forward\",\"loopStartFrame\":20,\"loopEndFrame\":50,"
         "\"loopCrossfadeFrames\":31",
         10, 40, 1, 10, 40, 0, 20, 50, 31},
        {"\"startFrame\":10,\"endFrame\":50,\"loopMode\":\"forward\",\"loopStartFrame\":20,\"loopEndFrame\":50,"
         "\"loopCrossfadeFrames\":30",
         10, 40, 1, 10, 40, 30, 20, 50, 30},
        {"\"startFrame\":10,\"loopMode\":\"forward\",\"loopStartFrame\":5,\"loopEndFrame\":50", 10, 90, 0, 0, 0, 0,
         5, 50, U},
        {"\"loopMode\":\"forward\",\"loopStartFrame\":20", 0, 100, 0, 0, 0, 0, U, U, U},
        {"\"loopMode\":\"pingpong\",\"loopStartFrame\":20,\"loopEndFrame\":50", 0, 100, 0, 0, 0, 0, U, U, U},
    };
    std::string zones;
    for (const ZoneCase& c : cases) {
        // Each case is preceded by a bare zone on the other asset. That puts the case's asset at a
        // non-zero arena offset, so a start that forgot to add the offset would be noticed.
        zones += std::string(zones.empty() ? "" : ",") + "{\"assetId\":\"b\"},{\"assetId\":\"a\"," + c.members + "}";
    }
    TempFolder bank;
    writeStandardBank(bank);
    bank.write("inst.json", instrument(zones));
    RuntimeBankLoad load = loadRuntimeBank(bank.path(), 0, "");
    ASSERT_EQ(load.outcome, O::ok) << load.error;
    // Two zones per case. A dropped zone would shift the odd indices used below, so the count is
    // settled first.
    ASSERT_EQ(load.bank.zones.size(), 2 * std::size(cases));
    // Asset b comes first, so a sits at arena offset 50.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const ZoneCase& c = cases[i];
        // Even indices are the bare zones, odd ones the cases: case 0 is zone 1, case 1 is zone 3.
        const StagedZone& z = load.bank.zones[2 * i + 1];
        EXPECT_EQ(z.assetOffset, 50u) << c.members;
        EXPECT_EQ(z.assetFrames, 100u) << c.members;
        // The staged start is a position in the arena: 50 for the asset plus 10 for the trim gives
        // 60 in the first case.
        EXPECT_EQ(z.start, 50 + c.start) << c.members;
        EXPECT_EQ(z.frames, c.frames) << c.members;
        EXPECT_EQ(z.loopMode, c.loopMode) << c.members;
        // Loop points are compared only where the loop was accepted; for a refused loop the test
        // makes no demand on them. The crossfade below is compared in every case and has to be 0
        // without a loop.
        if (c.loopMode == 1) {
            EXPECT_EQ(z.loopStart, c.loopStart) << c.members;
            EXPECT_EQ(z.loopEnd, c.loopEnd) << c.members;
        }
        EXPECT_EQ(z.loopCrossfade, c.loopCrossfade) << c.members;
        EXPECT_EQ(z.loopStartRaw, c.loopStartRaw) << c.members;
        EXPECT_EQ(z.loopEndRaw, c.loopEndRaw) << c.members;
        EXPECT_EQ(z.crossfadeRaw, c.crossfadeRaw) << c.members;
    }
}

// Covers wrong types, out-of-range numbers and fractions in zone members. None of them fails the
// load; each value is rounded, clamped, cut or replaced by the default, depending on the member.
TEST(BankLoader, ConvertsZoneMembers) {
    TempFolder bank;
    writeStandardBank(bank);
    // Three zones on the same asset, so that each member can be given more than one odd value
    // without extra loads.
    bank.write("inst.json",
               instrument("{\"assetId\":\"a\",\"lowKey\":60.4,\"highKey\":\"high\",\"rootKey\":200,"
                          "\"lowVelocity\":-3,\"highVelocity\":60.5,\"keyTracking\":0,\"gain\":-2.5,\"pan\":0.25,"
                          "\"fineTuneCents\":7,\"roundRobinGroup\":3.9,\"chokeGroup\":-1,\"trigger\":\"release\","
                          "\"attackSeconds\":\"slow\",\"releaseSeconds\":2,\"reverse\":true,"
                          "\"filterCutoffHz\":800,\"filterResonance\":0.7},"
                          "{\"assetId\":\"a\",\"rootKey\":nan,\"keyTracking\":false,\"trigger\":\"legato\","
                          "\"roundRobinGroup\":1e20,\"reverse\":1},"
                          "{\"assetId\":\"a\",\"trigger\":\"Release\",\"lowKey\":0.4}"));
    RuntimeBankLoad load = loadRuntimeBank(bank.path(), 0, "");
    ASSERT_EQ(load.outcome, O::ok) << load.error;
    const StagedZone& a = load.bank.zones[0];
    // Keys and velocities round to the nearest whole number and are then held within 0 to 127:
    // 60.4 gives 60, 200 gives 127, -3 gives 0, and a velocity of 60.5 gives 61.
    EXPECT_EQ(a.lowKey, 60u);
    // A string where a number belongs counts as absent, so the default of 127 applies. The attack
    // time given as a word falls back to 0.001 in the same way.
    EXPECT_EQ(a.highKey, 127u);
    EXPECT_EQ(a.rootKey, 127u);
    EXPECT_EQ(a.lowVelocity, 0u);
    EXPECT_EQ(a.highVelocity, 61u);
    EXPECT_EQ(a.keyTracking, 1u);  // only a boolean counts
    // A negative gain passes through unchanged; unlike the keys it is not clamped.
    EXPECT_EQ(a.gain, -2.5);
    EXPECT_EQ(a.pan, 0.25);
    EXPECT_EQ(a.fineTuneCents, 7.0);
    // Group numbers are cut, not rounded: 3.9 gives 3, where rounding would give 4. A negative
    // group becomes 0.
    EXPECT_EQ(a.roundRobinGroup, 3u);
    EXPECT_EQ(a.chokeGroup, 0u);
    EXPECT_EQ(a.trigger, 1u);
    EXPECT_EQ(a.attackSeconds, 0.001);
    EXPECT_EQ(a.releaseSeconds, 2.0);
    EXPECT_EQ(a.reverse, 1u);
    EXPECT_EQ(a.filterCutoffHz, 800.0);
    EXPECT_EQ(a.filterResonance, 0.7);
    const StagedZone& b = load.bank.zones[1];
    // The bare word nan is accepted by the reader as a number. It ends as 0 and not as the default
    // root key of 60, so it is not treated like a missing member.
    EXPECT_EQ(b.rootKey, 0u);
    EXPECT_EQ(b.keyTracking, 0u);
    EXPECT_EQ(b.trigger, 2u);
    // 1e20 does not fit in 32 bits and stops at the largest value instead of wrapping round.
    EXPECT_EQ(b.roundRobinGroup, 4294967295u);
    // The number 1 is not a boolean, so reverse stays off, as keyTracking stays on for the number
    // 0 in the first zone.
    EXPECT_EQ(b.reverse, 0u);
    const StagedZone& c = load.bank.zones[2];
    // The trigger names are matched with case, so the capitalised spelling counts as the default
    // trigger.
    EXPECT_EQ(c.trigger, 0u);
    EXPECT_EQ(c.lowKey, 0u);
}

TEST(BankLoader, ChoosesTheInstrumentOrKit) {
    // Two kinds of failure are told apart. A request that cannot be met is reported as an unknown
    // instrument, with the known ids listed, instruments before kits. Without a request, a bank
    // with no usable document is malformed. An entry without a document still appears among the
    // known ids even though requesting it fails, which is why kit-2 is both refused and listed.
    struct Case {
        const char* name;
        std::string extra;
        std::string request;
        O outcome;
        std::string error;
        std::string kind;
    } cases[] = {
        {"kit only, empty request", ",\"instruments\":[{\"id\":\"i\"}],\"kits\":[{\"id\":\"k\",\"document\":\"inst.json\"}]",
         "", O::ok, "", "kits"},
        {"requested kit", ",\"kits\":[{\"id\":\"k\",\"document\":\"inst.json\"}]", "k", O::ok, "", "kits"},
        {"request matches an entry without document",
         ",\"instruments\":[{\"id\":\"kit-2\",\"name\":\"Two\"}],\"kits\":[{\"id\":\"k\",\"document\":\"inst.json\"}]",
         "kit-2", O::bankInstrumentUnknown, "bank bank-1 has no instrument or kit \"kit-2\" (known: kit-2, k)", ""},
        {"nothing listed", ",\"instruments\":7", "x", O::bankInstrumentUnknown,
         "bank bank-1 has no instrument or kit \"x\" (the bank lists none)", ""},
        {"no document at all", ",\"instruments\":[{\"id\":\"i\"}]", "", O::bankMalformed,
         "bank.json names no readable instrument/kit document", ""},
        {"document escapes", ",\"instruments\":[{\"id\":\"i\",\"document\":\"../inst.json\"}]", "", O::bankMalformed,
         "bank.json names no readable instrument/kit document", ""},
    };
    for (const Case& c : cases) {
        TempFolder bank;
        // The row's members follow the standard ones, so an instruments list in a row takes the
        // place of the standard one, while a row with only kits keeps the standard instrument
        // beside them.
        writeStandardBank(bank, manifest(c.extra));
        RuntimeBankLoad load = loadRuntimeBank(bank.path(), 0, c.request);
        EXPECT_EQ(load.outcome, c.outcome) << c.name;
        EXPECT_EQ(load.error, c.error) << c.name;
        // A failed row has no chosen entry, so its kind is left blank in the table and not
        // compared.
        if (c.outcome == O::ok) {
            EXPECT_EQ(load.bank.instrumentKind, c.kind) << c.name;
        }
    }
}

// Every failure of a load: its outcome and its exact text.
TEST(BankLoader, ReportsEachFailure) {
    using Setup = std::function<void(const TempFolder&)>;
    // Computed once for two uses: the digest the manifest is given in upper case, and the digits
    // expected in the message.
    const std::string hashA = sha256Of(kWavA);
    // Each row prepares a folder through its own function, because the faults range from one
    // manifest member to a missing file. The messages are compared whole, so a change of wording
    // in the loader has to be made here as well.
    struct Case {
        const char* name;
        Setup setup;
        O outcome;
        std::string error;  // "{}" stands for the bank folder
        // Placed last with a default, so rows can leave it out. The one row that sets it allows
        // 120 frames, while the standard bank needs 100 + 50 = 150.
        std::uint64_t arenaLimit = 0;
    } cases[] = {
        {"no bank.json", [](const TempFolder& b) { b.write("inst.json", "{}"); }, O::bankMissing,
         "cannot read {}/bank.json"},
        {"not JSON", [](const TempFolder& b) { b.write("bank.json", "{\"a\":"); }, O::bankMalformed,
         "bank.json is not a JSON object"},
        {"not an object", [](const TempFolder& b) { b.write("bank.json", "[]"); }, O::bankMalformed,
         "bank.json is not a JSON object"},
        {"wrong format", [](const TempFolder& b) { writeStandardBank(b, manifest(",\"format\":\"v2\"")); },
         O::bankMalformed, "bank.json format is \"v2\", expected halvo-sound-pack/v1"},
        {"no format", [](const TempFolder& b) { b.write("bank.json", "{\"id\":\"x\"}"); }, O::bankMalformed,
         "bank.json format is \"\", expected halvo-sound-pack/v1"},
        {"no id", [](const TempFolder& b) { writeStandardBank(b, manifest(",\"id\":\"\"")); }, O::bankMalformed,
         "bank.json declares no id"},
        {"empty asset table", [](const TempFolder& b) { writeStandardBank(b, manifest(",\"assetTable\":[]")); },
         O::bankMalformed, "bank.json declares no assetTable"},
        {"asset without path",
         [](const TempFolder& b) { writeStandardBank(b, manifest("", "{\"id\":\"a\",\"path\":\"\"}")); },
         O::bankMalformed, "assetTable entry missing id or path"},
        {"asset path escapes",
         [](const TempFolder& b) { writeStandardBank(b, manifest("", "{\"id\":\"a\",\"path\":\"x/../../a.wav\"}")); },
         O::bankMalformed, "asset \"a\" path escapes the bank directory"},
        {"codec",
         [](const TempFolder& b) {
             // The file itself is a valid WAV, so it is the declared codec that decides here, not
             // the content.
             writeStandardBank(b, manifest("", "{\"id\":\"a\",\"path\":\"samples/a.wav\",\"codec\":\"flac\"}"));
         },
         O::bankUnsupportedCodec,
         "asset \"a\" codec \"flac\" is not decoded by the native runtime loader (wav only)"},
        {"asset missing",
         [](const TempFolder& b) { writeStandardBank(b, manifest("", "{\"id\":\"a\",\"path\":\"samples/gone.wav\"}")); },
         O::bankMissing, "asset \"a\" file missing: samples/gone.wav"},
        {"size differs",
         [](const TempFolder& b) {
             // The declared size is cut to a whole number before use, so 100.7 appears as 100 in
             // the message.
             writeStandardBank(b, manifest("", "{\"id\":\"a\",\"path\":\"samples/a.wav\",\"bytes\":100.7}"));
         },
         O::bankHashMismatch, "asset \"a\" is " + std::to_string(kWavA.size()) + " bytes, manifest declares 100"},
        {"digest in upper case",
         [hashA](const TempFolder& b) {
             // The right digest with its letters in upper case must not match. The message gives
             // the first 16 digits of the computed digest, in lower case, followed by an ellipsis
             // in UTF-8.
             std::string upper = hashA;
             for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             writeStandardBank(b, manifest("", "{\"id\":\"a\",\"path\":\"samples/a.wav\",\"sha256\":\"" + upper + "\"}"));
         },
         O::bankHashMismatch, "asset \"a\" sha256 " + hashA.substr(0, 16) + "\xE2\x80\xA6 does not match the manifest"},
        {"unused asset is verified too",
         [](const TempFolder& b) {
             // The added entry points to an existing file and no zone uses it, so the wrong size
             // of 1 byte is the one fault in this bank.
             writeStandardBank(b, manifest("", standardAssets() + ",{\"id\":\"x\",\"path\":\"samples/a.wav\",\"bytes\":1}"));
         },
         O::bankHashMismatch, "asset \"x\" is " + std::to_string(kWavA.size()) + " bytes, manifest declares 1"},
        {"instrument document missing", [](const TempFolder& b) {
             writeStandardBank(b);
             std::filesystem::remove(b.path() + "/inst.json");
         },
         O::bankMissing, "instrument document missing: inst.json"},
        {"instrument not JSON", [](const TempFolder& b) {
             writeStandardBank(b);
             b.write("inst.json", "zones");
         },
         O::bankMalformed, "instrument document is not a JSON object"},
        {"instrument format", [](const TempFolder& b) {
             writeStandardBank(b);
             // The single zone names no asset and would be a fault of its own; the expected
             // message shows that the format is checked before the zones.
             b.write("inst.json", "{\"format\":\"x\",\"zones\":[{}]}");
         },
         O::bankMalformed, "instrument document format is \"x\", expected halvo-sampler-instrument/v1"},
        {"no zones", [](const TempFolder& b) {
             writeStandardBank(b);
             // An array without entries is reported here as declaring no zones. The last row has
             // entries that are all skipped, which gets a different message.
             b.write("inst.json", instrument(""));
         },
         O::bankMalformed, "instrument document declares no zones"},
        {"undeclared asset", [](const TempFolder& b) {
             writeStandardBank(b);
             b.write("inst.json", instrument("{\"id\":\"z\",\"assetId\":\"nope\"}"));
         },
         O::bankMalformed, "zone \"z\" names asset \"nope\" which the assetTable does not declare"},
        {"zone without asset", [](const TempFolder& b) {
             writeStandardBank(b);
             // A missing assetId is reported as a blank name, through the same check as an unknown
             // one.
             b.write("inst.json", instrument("{\"id\":\"z\"}"));
         },
         O::bankMalformed, "zone \"z\" names asset \"\" which the assetTable does not declare"},
        {"undecodable asset", [](const TempFolder& b) {
             // 8-bit samples under format tag 1: the file is a WAV but not of a kind the decoder
             // takes, and the decoder's reason follows the asset's name in the message.
             writeStandardBank(b, manifest("", "{\"id\":\"a\",\"path\":\"samples/bad.wav\"}"));
             b.write("samples/bad.wav", wav(1, 1, 44100, 8, {1, 2, 3}));
             // The standard zones also name asset b, which this one-entry table lacks. Without a
             // new instrument that would be a second fault.
             b.write("inst.json", instrument("{\"assetId\":\"a\"}"));
         },
         O::bankUnsupportedCodec, "asset \"a\": unsupported WAV format tag 1 / 8-bit"},
        {"arena limit", [](const TempFolder& b) { writeStandardBank(b); }, O::bankTooLarge,
         "bank needs 150 arena frames, the kernel published 120", 120},
        {"only non-object zones", [](const TempFolder& b) {
             // The array is not empty, so it passes the check for declared zones. Both entries are
             // then skipped, and the load fails at the end because nothing was staged.
             writeStandardBank(b);
             b.write("inst.json", instrument("1,\"two\""));
         },
         O::bankMalformed, "bank staged no zones or no samples"},
    };
    for (const Case& c : cases) {
        TempFolder bank;
        c.setup(bank);
        RuntimeBankLoad load = loadRuntimeBank(bank.path(), c.arenaLimit, "");
        std::string expected = c.error;
        // The folder's name is known only once it has been made, so it is filled in here. Rows
        // without the placeholder are left alone.
        if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, bank.path());
        EXPECT_EQ(load.outcome, c.outcome) << c.name;
        EXPECT_EQ(load.error, expected) << c.name;
        // A failed load must not hand out part of a bank, even when the fault is found late, as
        // with the arena limit.
        EXPECT_TRUE(load.bank.zones.empty() && load.bank.arena.empty()) << c.name;
    }
}

// A played asset's digest is computed as it is decoded, but a bank with more
// than one fault still fails with the first in the order of the checks: the
// asset table in order, then the instrument, its zones and the arena.
TEST(BankLoader, TheFirstFaultInTheOrderOfTheChecksIsReported) {
    // One frame longer than the real asset, which gives a well-formed digest that does not match
    // it.
    const std::vector<unsigned char> otherA = rampWav(101);
    // Declares no size, so the size check cannot fail first and hide the digest mismatch.
    const std::string wrongA = "{\"id\":\"a\",\"path\":\"samples/a.wav\",\"sha256\":\"" + sha256Of(otherA) + "\"}";
    const std::string mismatchA =
        "asset \"a\" sha256 " + sha256Of(kWavA).substr(0, 16) + "\xE2\x80\xA6 does not match the manifest";
    // Each failing row but the replaced-entry one pairs a wrong digest with a second fault that
    // might be met earlier. In the undecodable row the id bad is declared twice and the later
    // entry points to inst.json, which is no WAV; its zone comes first, yet the digest of a is
    // reported. In the table-order row both digests are wrong, and b is named because its entry is
    // first, although the zones begin with a.
    struct Case {
        const char* name;
        std::string assets;
        std::string zones;
        O outcome;
        std::string error;
    } cases[] = {
        {"played digest before a later missing asset",
         wrongA + "," + assetEntry("b", "samples/b.wav", kWavB) + ",{\"id\":\"gone\",\"path\":\"samples/gone.wav\"}",
         "{\"assetId\":\"a\"}", O::bankHashMismatch, mismatchA},
        {"played digest before an undeclared zone asset", wrongA, "{\"assetId\":\"nope\"},{\"assetId\":\"a\"}",
         O::bankHashMismatch, mismatchA},
        {"played digest before an undecodable asset",
         wrongA + ",{\"id\":\"bad\",\"path\":\"samples/u.wav\",\"bytes\":" + std::to_string(kWavUnused.size()) +
             "},{\"id\":\"bad\",\"path\":\"inst.json\"}",
         "{\"assetId\":\"bad\"},{\"assetId\":\"a\"}", O::bankHashMismatch, mismatchA},
        {"played digests in table order, not zone order",
         "{\"id\":\"b\",\"path\":\"samples/b.wav\",\"sha256\":\"" + sha256Of(kWavA) + "\"}," + wrongA,
         "{\"assetId\":\"a\"},{\"assetId\":\"b\"}",
         O::bankHashMismatch,
         "asset \"b\" sha256 " + sha256Of(kWavB).substr(0, 16) + "\xE2\x80\xA6 does not match the manifest"},
        {"a replaced entry's digest still counts", wrongA + "," + assetEntry("a", "samples/a.wav", kWavA),
         "{\"assetId\":\"a\"}", O::bankHashMismatch, mismatchA},
        {"played and sound", assetEntry("a", "samples/a.wav", kWavA) + "," + assetEntry("b", "samples/b.wav", kWavB),
         "{\"assetId\":\"b\"},{\"assetId\":\"a\"}", O::ok, ""},
    };
    for (const Case& c : cases) {
        TempFolder bank;
        writeStandardBank(bank, manifest("", c.assets));
        // Replaces the standard instrument, whose zones use both assets and would not fit the rows
        // that declare only one of them.
        bank.write("inst.json", instrument(c.zones));
        RuntimeBankLoad load = loadRuntimeBank(bank.path(), 0, "");
        EXPECT_EQ(load.outcome, c.outcome) << c.name;
        EXPECT_EQ(load.error, c.error) << c.name;
        // The one sound row guards against a loader that passes the checks but stages wrong
        // samples.
        if (c.outcome == O::ok) {
            ASSERT_EQ(load.bank.arena.size(), 150u);
            EXPECT_EQ(load.bank.zones[1].assetOffset, 50u);  // b first: the order of first use
            // Asset b fills frames 0 to 49, so frame 149 is the last one of a. Its ramp value of
            // 99 shows that the asset was decoded to the end.
            EXPECT_EQ(load.bank.arena[50 + 99], 99.0f / 32768.0f);
        }
    }
}

TEST(BankLoader, SizeAndDigestChecksAreOptional) {
    TempFolder bank;
    // A size that is negative, not a number or absent asks for no check. The paths with a dot part
    // or a doubled slash must still lead to their files.
    writeStandardBank(bank, manifest("", "{\"id\":\"a\",\"path\":\"samples/./a.wav\",\"bytes\":-1,\"sha256\":\"\"},"
                                         "{\"id\":\"b\",\"path\":\"samples//b.wav\",\"bytes\":\"many\"},"
                                         "{\"id\":\"unused\",\"path\":\"samples/u.wav\"}"));
    RuntimeBankLoad load = loadRuntimeBank(bank.path(), 0, "");
    EXPECT_EQ(load.outcome, O::ok) << load.error;
}

// Concerns what a path in the bank really leads to: links, pipes, folders and oversized files.
// Something that is not a plain file counts as missing, while a path that leaves the folder counts
// as malformed.
TEST(BankLoader, ReadsBankFilesDefensively) {
    // Declared before the table because some rows keep a reference to it. It holds valid files, so
    // a loader that followed a link out of the bank would find usable data, and the refusal has to
    // come from the path.
    TempFolder outside;
    outside.write("a.wav", kWavA);
    outside.write("inst.json", instrument("{\"assetId\":\"a\"}"));
    struct Case {
        const char* name;
        std::function<void(const TempFolder&)> setup;
        O outcome;
        std::string error;
    } cases[] = {
        {"asset is a link to a file inside", [](const TempFolder& b) {
             writeStandardBank(b);
             std::filesystem::remove(b.path() + "/samples/a.wav");
             b.write("samples/real.wav", kWavA);
             // The target is given relative to the link's own folder, so it resolves to a good
             // file within the bank. The load is still refused: a link as the last part of the
             // path is not followed, wherever it leads.
             symlink("real.wav", (b.path() + "/samples/a.wav").c_str());
         },
         O::bankMissing, "asset \"a\" file missing: samples/a.wav"},
        {"asset folder links outside", [&outside](const TempFolder& b) {
             writeStandardBank(b, manifest("", "{\"id\":\"a\",\"path\":\"ext/a.wav\"}"));
             // The path ext/a.wav looks harmless as text. Only the resolved path shows that the
             // folder lies elsewhere, hence the answer that it escapes and not that it is missing.
             symlink(outside.path().c_str(), (b.path() + "/ext").c_str());
             b.write("inst.json", instrument("{\"assetId\":\"a\"}"));
         },
         O::bankMalformed, "asset \"a\" path escapes the bank directory"},
        {"asset is a FIFO", [](const TempFolder& b) {
             writeStandardBank(b);
             std::filesystem::remove(b.path() + "/samples/a.wav");
             // Opening a pipe for reading normally waits for a writer, and there is none here. A
             // loader that did so would hang the test instead of failing it.
             mkfifo((b.path() + "/samples/a.wav").c_str(), 0600);
         },
         O::bankMissing, "asset \"a\" file missing: samples/a.wav"},
        {"asset is a folder", [](const TempFolder& b) {
             writeStandardBank(b);
             std::filesystem::remove(b.path() + "/samples/a.wav");
             std::filesystem::create_directory(b.path() + "/samples/a.wav");
         },
         O::bankMissing, "asset \"a\" file missing: samples/a.wav"},
        // "." passes the text test and names no file: missing, not escaping.
        {"asset path is the bank folder", [](const TempFolder& b) {
             writeStandardBank(b, manifest("", "{\"id\":\"a\",\"path\":\".\"}"));
         },
         O::bankMissing, "asset \"a\" file missing: ."},
        {"instrument document is the bank folder", [](const TempFolder& b) {
             // The path passes the text test, so the entry is chosen and reading it then fails as
             // missing. A document outside the folder is never chosen, which gives the malformed
             // outcome in the last row.
             writeStandardBank(b, manifest(",\"instruments\":[{\"id\":\"i\",\"document\":\"./\"}]"));
         },
         O::bankMissing, "instrument document missing: ./"},
        {"bank.json is a link", [&outside](const TempFolder& b) {
             writeStandardBank(b);
             // A complete, valid manifest, so the link is the one reason for the refusal.
             outside.write("bank.json", manifest());
             std::filesystem::remove(b.path() + "/bank.json");
             symlink((outside.path() + "/bank.json").c_str(), (b.path() + "/bank.json").c_str());
         },
         O::bankMissing, "cannot read {}/bank.json"},
        {"bank.json past the document cap", [](const TempFolder& b) {
             writeStandardBank(b);
             // Lengthens the file to one byte over the cap. An assertion that fails in here leaves
             // only this setup function; the loop below still loads the bank and compares the row.
             ASSERT_EQ(truncate((b.path() + "/bank.json").c_str(), kBankDocumentMaxBytes + 1), 0);
         },
         O::bankMissing, "cannot read {}/bank.json"},
        {"asset past the file cap", [](const TempFolder& b) {
             writeStandardBank(b);  // sparse: the size is refused before any read
             // This asset is used by no zone, yet the cap applies to it, since each declared asset
             // is checked.
             ASSERT_EQ(truncate((b.path() + "/samples/u.wav").c_str(), kBankFileMaxBytes + 1), 0);
         },
         O::bankMissing, "asset \"unused\" file missing: samples/u.wav"},
        {"instrument folder links outside", [&outside](const TempFolder& b) {
             writeStandardBank(b, manifest(",\"instruments\":[{\"id\":\"i\",\"document\":\"ext/inst.json\"}]"));
             // The linked folder does hold a valid inst.json. The document is refused for where it
             // really lies, and with no other entry to fall back on the bank has no readable
             // document.
             symlink(outside.path().c_str(), (b.path() + "/ext").c_str());
         },
         O::bankMalformed, "bank.json names no readable instrument/kit document"},
    };
    for (const Case& c : cases) {
        TempFolder bank;
        c.setup(bank);
        RuntimeBankLoad load = loadRuntimeBank(bank.path(), 0, "");
        std::string expected = c.error;
        if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, bank.path());
        EXPECT_EQ(load.outcome, c.outcome) << c.name;
        EXPECT_EQ(load.error, expected) << c.name;
    }

    // A bank folder reached through a link is fine: only real paths are compared.
    TempFolder holder;
    TempFolder real;
    writeStandardBank(real);
    const std::string linked = holder.path() + "/bank";
    ASSERT_EQ(symlink(real.path().c_str(), linked.c_str()), 0);
    EXPECT_EQ(loadRuntimeBank(linked, 0, "").outcome, O::ok);
}

TEST(BankLoader, OutcomeNames) {
    // The position in this list is the numeric value of the outcome, so reordering the enum breaks
    // the test.
    const char* names[] = {"ok", "bank-missing", "bank-hash-mismatch", "bank-malformed", "bank-unsupported-codec",
                           "bank-too-large", "bank-instrument-unknown", "bank-missing", "bank-missing"};
    for (int i = 0; i < 9; ++i) {
        // The last index is turned into 255, so a value far outside the named ones is tried too.
        // Both 7 and 255 have to give bank-missing.
        EXPECT_STREQ(runtimeBankOutcomeName(static_cast<O>(i == 8 ? 255 : i)), names[i]) << i;
    }
    // Zone conversion expects the same codes. The match is exact: a trailing space is enough to
    // fall back to 0.
    EXPECT_EQ(triggerCode("release"), 1u);
    EXPECT_EQ(triggerCode("legato"), 2u);
    EXPECT_EQ(triggerCode("attack"), 0u);
    EXPECT_EQ(triggerCode("legato "), 0u);
}

TEST(BankFiles, PathsAndContainment) {
    // The test works on the text alone. A part that is exactly two dots is refused even where the
    // path would stay inside, as in a/../b, while names that merely begin with dots are allowed.
    // Absolute paths and backslashes are refused.
    struct Contained {
        const char* path;
        bool ok;
    } contained[] = {
        {"a/../b", false}, {"/abs/x.wav", false}, {"a\\b.wav", false}, {"", false}, {"..", false},
        {"a/..", false}, {"../a", false}, {"a/./b.wav", true}, {"a//b.wav", true}, {"...wav", true},
        {"..a/b", true}, {"a/", true}, {"./a", true},
    };
    for (const Contained& c : contained) EXPECT_EQ(pathIsContained(c.path), c.ok) << c.path;

    // An absolute second path replaces the folder altogether, so joining gives no containment by
    // itself; that is the task of pathIsContained. A slash is added only where the folder is not
    // blank and does not already end in one.
    struct Join {
        const char* dir;
        const char* rel;
        const char* joined;
    } joins[] = {
        {"/d", "", "/d"}, {"/d", "/abs", "/abs"}, {"", "rel", "rel"}, {"/d/", "f", "/d/f"}, {"/d", "f", "/d/f"},
    };
    for (const Join& j : joins) EXPECT_EQ(joinPath(j.dir, j.rel), j.joined) << j.dir << " + " << j.rel;
}

TEST(BankFiles, ReadWholeFile) {
    TempFolder folder;
    folder.write("empty", std::string());
    folder.write("three", std::string("abc"));
    // Starts with a byte in it, so reading the empty file has to clear the vector and not just
    // append nothing.
    std::vector<unsigned char> bytes = {9};
    EXPECT_TRUE(readWholeFile(folder.path() + "/empty", bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(readWholeFile(folder.path() + "/three", bytes));
    EXPECT_EQ(bytes, (std::vector<unsigned char>{'a', 'b', 'c'}));
    EXPECT_FALSE(readWholeFile(folder.path() + "/missing", bytes));
    // A failed read clears the vector as well: the three bytes of the previous read must not
    // remain and pass for this file's content.
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(readWholeFile("/dev/zero", bytes));  // a device, however much it would give
    EXPECT_FALSE(readWholeFile(folder.path(), bytes));
}

}  // namespace
}  // namespace halvo
