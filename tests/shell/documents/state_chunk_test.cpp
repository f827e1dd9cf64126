/*
 * Checks the JSON text that holds the saved plugin state, in both directions. Writing starts from
 * the parameter values and adds each optional member only when it is given, in a fixed order that
 * the exact texts pin down. Reading fills a StateChunk whose flags tell an absent member from one
 * that holds zero or an empty value. Some wrong types fail the whole document while others are
 * merely skipped, and much of the reading side checks which is which. The helpers write and read
 * wrap the two directions, and the last test joins them in a round trip.
 */
#include "shell/documents/halvo_state_chunk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "tests/support/alloc_counter.h"

namespace halvo {
namespace {

// Stops before the closing brace of the document, so tests can append further members or just "}".
// The names stand in the order of the parameter indices used in the tests below, from 0 for
// "ir.instrument" to 19 for "tuning.root".
const char* kDefaultParams =
    "{\"params\":{\"ir.instrument\":0,\"ir.decayScale\":1,\"ir.damping\":1,\"ir.stereoWidth\":0.5,"
    "\"ombak.amount\":1,\"ombak.rate\":3,\"exciter.hardness\":0.5,\"exciter.noise\":0.1,\"amp.decay\":4,"
    "\"amp.release\":0.25,\"tuning.mode\":2,\"tuning.baseFreq\":440,\"master.level\":0.8,"
    "\"strike.position\":0.5,\"strike.velTone\":0.5,\"ir.size\":1,\"performance.fixedVelocity\":0,"
    "\"performance.velocity\":0.8,\"performance.noteMode\":0,\"tuning.root\":0}";

// Fills the array from the parameter table, so that the literal text above is compared with the
// table's current defaults.
struct Defaults {
    Defaults() {
        for (int i = 0; i < HALVO_PARAM_COUNT; ++i) values[i] = HALVO_PARAMS[i].defaultPlain;
    }
    double values[HALVO_PARAM_COUNT];
};

// Each default argument stands for a member that is not given, so a test spells out only what it
// is about. A variation of -1 means none.
std::string write(const double* params, std::int32_t variation, const CcMap* map = nullptr,
                  SamplerAssetDiagnostic fault = 0, SamplerZoneProgram program = 0,
                  const BankStateRefOut* bank = nullptr, const SamplerPadOverrides* pads = nullptr,
                  const AuthoredStateOut* authored = nullptr) {
    return writeStateJson(params, variation, map, fault, program, bank, pads, authored);
}

// Heap-allocated: the record is a few kilobytes.
std::unique_ptr<StateChunk> read(const std::string& text, bool expectOk = true) {
    auto chunk = std::make_unique<StateChunk>();
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
    // The chunk is handed back after a failed parse too, and the tests for failing texts do not
    // look into it.
    EXPECT_EQ(parseStateJson(text.data(), text.size(), *chunk), expectOk) << text;
    return chunk;
}

TEST(StateWrite, DefaultDocuments) {
    Defaults d;
    const std::string params = std::string(kDefaultParams) + "}";
    EXPECT_EQ(write(d.values, -1), params);
    // The length is pinned along with the text. Adding ,"variation":16 takes 15 more characters,
    // which gives the 417 checked below.
    EXPECT_EQ(write(d.values, -1).size(), 402u);
    EXPECT_EQ(write(nullptr, -1), params);  // no values: the defaults
    // The processor's default state also carries its variation, 16.
    EXPECT_EQ(write(d.values, 16), std::string(kDefaultParams) + ",\"variation\":16}");
    EXPECT_EQ(write(d.values, 16).size(), 417u);
    // Zero is a real variation and is written; only the -1 above leaves the member out.
    EXPECT_EQ(write(d.values, 0), std::string(kDefaultParams) + ",\"variation\":0}");
    // Nothing optional given, or given empty, writes only "params".
    SamplerPadOverrides none;
    // An empty bank id, no pads and no bytes count as not given, even though the pointers are not
    // null.
    BankStateRefOut noBank;
    AuthoredStateOut noBytes;
    EXPECT_EQ(write(d.values, -1, nullptr, 0, 0, &noBank, &none, &noBytes), params);
}

TEST(StateWrite, OneReservationCoversTheDefaultState) {
    Defaults d;
    // Opened after the defaults are set up and just before the call, so it counts the writer's
    // allocations. If the reserved size were too small, the string would have to grow and the
    // count would exceed 1.
    testsupport::AllocScope scope;
    const std::string text = write(d.values, 16);
    EXPECT_EQ(scope.allocations(), 1u);
    EXPECT_EQ(text.size(), 417u);
}

TEST(StateWrite, EveryMemberInOrder) {
    // The other values are zero, not the defaults, so the text also shows that given values win:
    // "amp.decay" is written as 0 where its default is 4.
    double v[HALVO_PARAM_COUNT] = {};
    v[0] = 100000;
    // NaN and infinity have no JSON form and are written as null. The reader skips null for a
    // parameter, so such a value comes back as not present.
    v[1] = std::nan("");
    v[2] = -std::numeric_limits<double>::infinity();
    CcMap map;
    // Index 5 is "ombak.rate". The map is written with the parameter's path instead of its index,
    // so the text does not depend on the numbering.
    map.bindings[0].paramIndex = 5;
    map.bindings[0].cc = 74;
    map.count = 1;
    SamplerPadOverrides pads(1);
    pads[0].name = "kick";
    pads[0].mask = 1;
    pads[0].values[0] = -2;
    BankStateRefOut bank;
    bank.id = "bank.one";
    bank.bankVersion = "1.2";
    bank.sha256 = "ab";
    // An empty source is written as "embedded", while other empty texts of the reference are left
    // out.
    bank.source = "";
    bank.presetId = "p1";
    bank.instrument = "i1";
    bank.locator = "/x/y";
    const std::uint8_t bytes[] = {0x41, 0x42};
    // The fields are the bytes, their count and the version. The two bytes are "AB", which is QUI=
    // in Base64, with one padding character.
    AuthoredStateOut authored{bytes, 2, 3};
    const std::string text = write(v, 3, &map, kSamplerAssetMovedInMemory, 5, &bank, &pads, &authored);
    // The members of "bank" follow an order of their own, with "locator" ahead of "source". The
    // text is compared as a whole, so moving a member breaks this test even though the reader does
    // not depend on the order.
    EXPECT_EQ(text,
              "{\"params\":{\"ir.instrument\":1e+05,\"ir.decayScale\":null,\"ir.damping\":null,"
              "\"ir.stereoWidth\":0,\"ombak.amount\":0,\"ombak.rate\":0,\"exciter.hardness\":0,"
              "\"exciter.noise\":0,\"amp.decay\":0,\"amp.release\":0,\"tuning.mode\":0,\"tuning.baseFreq\":0,"
              "\"master.level\":0,\"strike.position\":0,\"strike.velTone\":0,\"ir.size\":0,"
              "\"performance.fixedVelocity\":0,\"performance.velocity\":0,\"performance.noteMode\":0,"
              "\"tuning.root\":0},\"variation\":3,"
              "\"ccMap\":{\"version\":1,\"bindings\":[{\"cc\":74,\"path\":\"ombak.rate\"}]},"
              "\"samplerAssetFault\":\"moved-in-memory-asset\","
              "\"samplerZoneAbi\":\"halvo-dual-stack-sampler/zone-layer/v1\",\"samplerZoneVersion\":1,"
              "\"samplerZoneProgram\":\"stereo-multi-mic\","
              "\"sampler\":{\"v\":1,\"pads\":{\"kick\":{\"transpose\":-2}}},"
              "\"bank\":{\"version\":1,\"id\":\"bank.one\",\"bankVersion\":\"1.2\",\"sha256\":\"ab\","
              "\"locator\":\"/x/y\",\"source\":\"embedded\",\"instrument\":\"i1\",\"presetId\":\"p1\"},"
              "\"authoredState\":{\"v\":3,\"bytes\":\"QUI=\"}}");
}

TEST(StateWrite, NamesOutsideTheirTables) {
    Defaults d;
    const std::string base = kDefaultParams;
    // A fault number without a name still writes the member, as "none", because only zero leaves
    // it out. Read back, it gives fault 0 and not known, as the check below shows.
    EXPECT_EQ(write(d.values, -1, nullptr, 0x53410006, 0), base + ",\"samplerAssetFault\":\"none\"}");
    // Program 9 has no name either and falls back to "legacy-single-zone", the name of program 0.
    EXPECT_EQ(write(d.values, -1, nullptr, 0, 9),
              base + ",\"samplerZoneAbi\":\"halvo-dual-stack-sampler/zone-layer/v1\",\"samplerZoneVersion\":1,"
                     "\"samplerZoneProgram\":\"legacy-single-zone\"}");
    auto back = read(write(d.values, -1, nullptr, 0x53410006, 0));
    EXPECT_EQ(back->samplerAssetFault, 0u);
    EXPECT_FALSE(back->faultKnown);
    BankStateRefOut bank;
    bank.id = "b";
    bank.source = "hosted";
    EXPECT_EQ(write(d.values, -1, nullptr, 0, 0, &bank),
              base + ",\"bank\":{\"version\":1,\"id\":\"b\",\"source\":\"hosted\"}}");
}

TEST(StateRead, TopLevelMembers) {
    auto c = read("{}");
    EXPECT_EQ(c->variation, -1);
    c = read(" {\"params\":{}} ");
    for (bool p : c->present) EXPECT_FALSE(p);

    // Unlike the pad fields, parameters take true and false, as 1 and 0. Strings, null, arrays,
    // objects and unknown names are skipped without failing the document, and so are values that
    // are not finite.
    c = read("{\"params\":{\"ir.instrument\":true,\"ir.size\":false,\"amp.decay\":2.5,\"tuning.root\":\"x\","
             "\"master.level\":null,\"ombak.rate\":[1],\"bogus\":1,\"ombak.amount\":{\"a\":1},"
             "\"ir.damping\":nan,\"ir.decayScale\":-inf,\"tuning.mode\":99}}");
    EXPECT_TRUE(c->present[0]);
    EXPECT_EQ(c->params[0], 1);
    EXPECT_TRUE(c->present[15]);
    EXPECT_EQ(c->params[15], 0);
    EXPECT_EQ(c->params[8], 2.5);
    EXPECT_EQ(c->params[10], 99);  // no range test
    // These are the indices of the skipped members above, for example 19 for "tuning.root" and 1
    // for "ir.decayScale".
    for (int i : {19, 12, 5, 4, 2, 1}) EXPECT_FALSE(c->present[i]) << i;  // skipped or not finite

    // The number is cut toward zero, so -0.5 gives 0 and -2.5 gives -2. A value too large for an
    // int is held at 2147483647, NaN gives 0, and the last of two members counts. In contrast to a
    // parameter, a wrong type here fails the whole document.
    struct Case { const char* text; bool ok; int variation; } cases[] = {
        {"{\"variation\":2.9}", true, 2},
        {"{\"variation\":-0.5}", true, 0},
        {"{\"variation\":-2.5}", true, -2},
        {"{\"variation\":nan}", true, 0},
        {"{\"variation\":1e30}", true, 2147483647},
        {"{\"variation\":4,\"variation\":7}", true, 7},
        {"{\"variation\":\"2\"}", false, 0},
        {"{\"variation\":true}", false, 0},
        {"{\"variation\":null}", false, 0},
    };
    for (const auto& k : cases) {
        auto v = read(k.text, k.ok);
        if (k.ok) {
            EXPECT_EQ(v->variation, k.variation) << k.text;
        }
    }
}

TEST(StateRead, FailingAndSkippedTypes) {
    // "params" must be an object, the fault and program must be strings, and "v" must be a number
    // where it appears. A "sampler", "bank", "authoredState" or "ccMap" that is a plain number or
    // string is just skipped. Broken syntax fails at any depth, even within a member that is
    // otherwise optional.
    struct Case { std::string text; bool ok; } cases[] = {
        {"{\"params\":5}", false},
        {"{\"params\":[]}", false},
        {"{\"params\":{\"ir.instrument\":tru}}", false},
        {"{\"params\":{\"ir.instrument\":truex}}", false},
        {"{\"params\":{\"ir.instrument\":fals}}", false},
        {"{\"samplerAssetFault\":5}", false},
        {"{\"samplerZoneProgram\":null}", false},
        {"{\"sampler\":{\"v\":\"1\"}}", false},
        {"{\"authoredState\":{\"v\":true}}", false},
        {"{\"bank\":{\"id\":\"a}}", false},
        {"{\"ccMap\":[{\"cc\":1,\"path\":3}]}", false},
        {"{\"sampler\":{\"v\":1,\"pads\":{\"a\":{\"gain\":}}}}", false},
        {"{}x", false},
        {"{},", false},
        {"{\"a\":1,}", false},
        {"[]", false},
        {"", false},
        {"{} \n\t\r", true},
        {"{\"sampler\":5,\"authoredState\":\"x\",\"bank\":[1],\"ccMap\":5,\"samplerZoneAbi\":{\"x\":[]},"
         "\"samplerZoneVersion\":\"1\",\"other\":null}", true},
        {"{\"sampler\":{\"pads\":7,\"x\":[[[]]]},\"authoredState\":{\"bytes\":5,\"y\":{}},\"bank\":{\"id\":5,\"version\":\"x\"}}", true},
        // Only top-level names are interpreted.
        {"{\"nested\":{\"variation\":\"x\",\"params\":5}}", true},
    };
    for (const auto& c : cases) read(c.text, c.ok);

    // Puts n arrays inside one another in an ignored member. 32 are accepted and 33 refused, so
    // the depth limit holds for skipped values too.
    auto nested = [](int n) {
        return "{\"unused\":" + std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']') + "}";
    };
    read(nested(32), true);
    read(nested(33), false);
}

TEST(StateRead, CcMapMember) {
    auto c = read("{\"ccMap\":{}}");
    // An object without "bindings" does not count as a map. The empty array below does, so an
    // intentionally empty map can be told from none at all.
    EXPECT_FALSE(c->hasCcMap);
    EXPECT_EQ(c->ccMap.count, 0u);
    c = read("{\"ccMap\":[]}");
    EXPECT_TRUE(c->hasCcMap);
    c = read("{\"ccMap\":5}");
    EXPECT_FALSE(c->hasCcMap);
    // The "version" that the writer adds is not needed for reading. The path "master.level" is
    // turned back into index 12.
    c = read("{\"ccMap\":{\"bindings\":[{\"cc\":7,\"path\":\"master.level\"}]}}");
    EXPECT_TRUE(c->hasCcMap);
    ASSERT_EQ(c->ccMap.count, 1u);
    EXPECT_EQ(c->ccMap.bindings[0].paramIndex, 12);
}

TEST(StateRead, SamplerMember) {
    const char* pads = "{\"kick\":{\"gain\":2}}";
    // The pads are adopted only if "v" ends up as 1. It may follow "pads", and a later "v"
    // overrides an earlier one, so the decision has to wait until the whole object is read.
    struct Case { std::string sampler; bool adopted; } cases[] = {
        {std::string("{\"pads\":") + pads + "}", false},
        {std::string("{\"v\":2,\"pads\":") + pads + "}", false},
        {std::string("{\"v\":1,\"pads\":") + pads + "}", true},
        {std::string("{\"pads\":") + pads + ",\"v\":1}", true},
        {std::string("{\"v\":1,\"pads\":") + pads + ",\"v\":3}", false},  // the last "v" counts
        {"{\"v\":1}", false},
        {"{\"v\":1,\"pads\":[]}", false},
    };
    for (const auto& k : cases) {
        auto c = read("{\"sampler\":" + k.sampler + "}");
        EXPECT_EQ(c->hasPads, k.adopted) << k.sampler;
        // Pads that were parsed but not adopted must not remain in the chunk, so the size is
        // checked as well as the flag.
        EXPECT_EQ(c->pads.size(), k.adopted ? 1u : 0u) << k.sampler;
    }
}

TEST(StateRead, AuthoredMember) {
    auto c = read("{\"authoredState\":{\"v\":3,\"bytes\":\"QUJD\"}}");
    EXPECT_TRUE(c->hasAuthored);
    EXPECT_EQ(c->authoredVersion, 3);
    EXPECT_EQ(c->authoredBytes, (std::vector<std::uint8_t>{0x41, 0x42, 0x43}));
    // Without "v" the version is 0, but the bytes are still taken.
    c = read("{\"authoredState\":{\"bytes\":\"QQ==\"}}");
    EXPECT_TRUE(c->hasAuthored);
    EXPECT_EQ(c->authoredVersion, 0);
    c = read("{\"authoredState\":{\"v\":inf,\"bytes\":\"QQ==\"}}");
    EXPECT_EQ(c->authoredVersion, 0);  // not finite: 0
    c = read("{\"authoredState\":{\"v\":2.7,\"bytes\":\"QQ==\"}}");
    EXPECT_EQ(c->authoredVersion, 2);
    // These are missing padding, an empty string, no bytes at all and a space within the text.
    // Each one drops the member, yet read still expects the document to parse.
    for (const char* bad : {"{\"v\":3,\"bytes\":\"QQ\"}", "{\"v\":3,\"bytes\":\"\"}", "{\"v\":3}", "{\"v\":3,\"bytes\":\"Q Q=\"}"}) {
        auto b = read(std::string("{\"authoredState\":") + bad + "}");
        EXPECT_FALSE(b->hasAuthored) << bad;
        EXPECT_TRUE(b->authoredBytes.empty()) << bad;
    }
    // Over the 1 MiB cap: dropped, the document still reads.
    const std::string big(1048576 / 3 * 4 + 4, 'A');
    auto b = read("{\"authoredState\":{\"v\":1,\"bytes\":\"" + big + "\"}}");
    EXPECT_FALSE(b->hasAuthored);
    // The largest run of whole groups under the cap, one byte short of it because 1048576 is not a
    // multiple of 3.
    const std::string exact(1048576 / 3 * 4, 'A');  // 1048575 bytes
    b = read("{\"authoredState\":{\"v\":1,\"bytes\":\"" + exact + "\"}}");
    EXPECT_TRUE(b->hasAuthored);
    EXPECT_EQ(b->authoredBytes.size(), 1048575u);
}

TEST(StateRead, BankMember) {
    auto c = read("{\"bank\":{\"version\":1,\"id\":\"b1\",\"bankVersion\":\"2\",\"sha256\":\"ff\",\"source\":\"user-folder\","
                  "\"presetId\":\"p\",\"instrument\":\"i\",\"locator\":\"/l\"}}");
    EXPECT_TRUE(c->hasBankRef);
    EXPECT_STREQ(c->bankId, "b1");
    EXPECT_STREQ(c->bankVersion, "2");
    EXPECT_STREQ(c->sha256, "ff");
    EXPECT_STREQ(c->source, "user-folder");
    EXPECT_STREQ(c->presetId, "p");
    EXPECT_TRUE(c->hasPresetId);
    EXPECT_STREQ(c->instrument, "i");
    EXPECT_STREQ(c->locator, "/l");
    EXPECT_TRUE(c->hasLocator);
    std::uint32_t index = 77;
    // With a bank reference that cannot be matched, the outcome is NotContained and the index
    // keeps its 77. A chunk without a reference gives NoBank instead.
    EXPECT_EQ(resolveBankStateRef(*c, index), BankRecallOutcome::NotContained);
    EXPECT_EQ(index, 77u);

    // The longest id accepted has 127 characters. One of 128 is not shortened but refuses the
    // reference as a whole, since a cut id could name another bank.
    const std::string id128(128, 'i');
    c = read("{\"bank\":{\"id\":\"" + id128 + "\"}}");
    EXPECT_FALSE(c->hasBankRef);
    EXPECT_STREQ(c->bankId, "");
    EXPECT_EQ(resolveBankStateRef(*c, index), BankRecallOutcome::NoBank);

    // An unknown source name is dropped to an empty text, while the reference itself stays.
    c = read("{\"bank\":{\"id\":\"" + std::string(127, 'i') + "\",\"source\":\"usb\"}}");
    EXPECT_TRUE(c->hasBankRef);
    EXPECT_EQ(std::strlen(c->bankId), 127u);
    EXPECT_STREQ(c->source, "");

    // Limits of the other texts.
    c = read("{\"bank\":{\"id\":\"b\",\"bankVersion\":\"" + std::string(32, 'v') + "\",\"sha256\":\"" +
             std::string(65, 's') + "\",\"presetId\":\"" + std::string(64, 'p') + "\",\"instrument\":\"" +
             std::string(64, 'n') + "\",\"locator\":\"" + std::string(1024, 'l') + "\"}}");
    // Each text here is one character too long and is left empty, not cut. Only the id is needed
    // for a reference, so hasBankRef remains true.
    EXPECT_TRUE(c->hasBankRef);
    EXPECT_STREQ(c->bankVersion, "");
    EXPECT_STREQ(c->sha256, "");
    EXPECT_STREQ(c->presetId, "");
    EXPECT_FALSE(c->hasPresetId);
    EXPECT_STREQ(c->instrument, "");
    EXPECT_STREQ(c->locator, "");
    EXPECT_FALSE(c->hasLocator);
    c = read("{\"bank\":{\"id\":\"b\",\"bankVersion\":\"" + std::string(31, 'v') + "\",\"sha256\":\"" +
             std::string(64, 's') + "\",\"presetId\":\"" + std::string(63, 'p') + "\",\"instrument\":\"" +
             std::string(63, 'n') + "\",\"locator\":\"" + std::string(1023, 'l') + "\"}}");
    // The same texts one character shorter all fit: 31, 64, 63, 63 and 1023.
    EXPECT_EQ(std::strlen(c->bankVersion), 31u);
    EXPECT_EQ(std::strlen(c->sha256), 64u);
    EXPECT_EQ(std::strlen(c->presetId), 63u);
    EXPECT_EQ(std::strlen(c->instrument), 63u);
    EXPECT_EQ(std::strlen(c->locator), 1023u);
    EXPECT_TRUE(c->hasLocator);

    // A later object: absent texts keep the earlier ones, a missing id changes nothing,
    // and an id too long leaves no trace of the reference it replaces.
    c = read("{\"bank\":{\"id\":\"a\",\"source\":\"hosted\",\"locator\":\"/a\",\"presetId\":\"pa\",\"bankVersion\":\"1\"},"
             "\"bank\":{\"id\":\"b\"}}");
    EXPECT_STREQ(c->bankId, "b");
    EXPECT_STREQ(c->source, "hosted");
    EXPECT_STREQ(c->locator, "/a");
    EXPECT_STREQ(c->presetId, "pa");
    EXPECT_STREQ(c->bankVersion, "");  // taken afresh from every accepted object
    c = read("{\"bank\":{\"id\":\"a\",\"locator\":\"/a\"},\"bank\":{\"locator\":\"/b\"}}");
    EXPECT_STREQ(c->bankId, "a");
    EXPECT_STREQ(c->locator, "/a");
    c = read("{\"bank\":{\"id\":\"a\",\"source\":\"hosted\",\"locator\":\"/a\",\"presetId\":\"pa\",\"instrument\":\"i\"},"
             "\"bank\":{\"id\":\"" + id128 + "\",\"locator\":\"/evil\"}}");
    // The second id has 128 characters, so its object is refused, but it still clears what the
    // first one stored. Keeping the old texts would pair them with a bank the document no longer
    // names.
    EXPECT_FALSE(c->hasBankRef);
    EXPECT_FALSE(c->hasLocator);
    EXPECT_FALSE(c->hasPresetId);
    // Covers "source" and "instrument" too, which the second object did not mention.
    for (const char* field : {c->bankId, c->source, c->locator, c->presetId, c->instrument}) EXPECT_STREQ(field, "");
}

TEST(StateRead, FaultAndProgramNames) {
    // The two members treat a repeat differently. A later "none" resets the fault to 0 and not
    // known, whereas an unknown program name is ignored and the earlier program 1 stays.
    // programPresent separates an explicit program 0 from no member at all.
    struct Case { const char* text; std::uint32_t fault; bool known; std::uint32_t program; bool programPresent; } cases[] = {
        {"{\"samplerAssetFault\":\"unsupported-stereo-source\"}", 0x53410005, true, 0, false},
        {"{\"samplerAssetFault\":\"missing-in-memory-asset\",\"samplerAssetFault\":\"none\"}", 0, false, 0, false},
        {"{\"samplerZoneProgram\":\"voice-limit-steal\"}", 0, false, 7, true},
        {"{\"samplerZoneProgram\":\"one-shot-drum\",\"samplerZoneProgram\":\"nope\"}", 0, false, 1, true},
        {"{\"samplerZoneProgram\":\"legacy-single-zone\"}", 0, false, 0, true},
    };
    for (const auto& k : cases) {
        auto c = read(k.text);
        EXPECT_EQ(c->samplerAssetFault, k.fault) << k.text;
        EXPECT_EQ(c->faultKnown, k.known) << k.text;
        EXPECT_EQ(c->samplerZoneProgram, k.program) << k.text;
        EXPECT_EQ(c->programPresent, k.programPresent) << k.text;
    }
    EXPECT_TRUE(bankSourceNameKnown("module-relative"));
    EXPECT_FALSE(bankSourceNameKnown("Hosted"));
    EXPECT_FALSE(bankSourceNameKnown(nullptr));
    EXPECT_TRUE(samplerZoneProgramNameKnown("key-zones-pitch"));
    EXPECT_FALSE(samplerZoneProgramNameKnown(nullptr));
    EXPECT_EQ(samplerZoneProgramFromName("choke-and-sustain"), 6u);
    // 0 is also the number of "legacy-single-zone", so this function alone cannot show whether a
    // name is known; samplerZoneProgramNameKnown answers that.
    EXPECT_EQ(samplerZoneProgramFromName("x"), 0u);
    EXPECT_EQ(samplerZoneProgramFromName(nullptr), 0u);
}

TEST(StateRoundTrip, WrittenDocumentsReadBack) {
    double v[HALVO_PARAM_COUNT];
    // Gives each parameter a value that is rarely a short decimal: 0.1 * 3, for one, is
    // 0.30000000000000004 as a double. The exact comparison below then requires the writer to
    // print enough digits to restore the same double.
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) v[i] = HALVO_PARAMS[i].minValue + 0.1 * (i + 1);
    CcMap map;
    map.bindings[0].paramIndex = 3;
    map.bindings[0].cc = 1;
    // The earlier write test leaves the channel alone, and its expected text has no such member.
    // Here it is set and must survive the trip.
    map.bindings[0].channel = 2;
    map.count = 1;
    SamplerPadOverrides pads(1);
    pads[0].name = "snare";
    pads[0].mask = 1u << 8;
    pads[0].values[8] = 880;
    BankStateRefOut bank;
    bank.id = "id";
    // The path is C:\banks\"q", so both backslashes and quotes have to be escaped on writing and
    // restored on reading.
    bank.locator = "C:\\banks\\\"q\"";
    bank.source = "module-relative";
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    AuthoredStateOut authored{bytes, 5, 9};
    const std::string text = write(v, 12, &map, kSamplerAssetCorruptInMemory, 3, &bank, &pads, &authored);
    auto c = read(text);
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
        EXPECT_TRUE(c->present[i]);
        EXPECT_EQ(c->params[i], v[i]);
    }
    EXPECT_EQ(c->variation, 12);
    EXPECT_TRUE(c->hasCcMap);
    EXPECT_EQ(c->ccMap.bindings[0].channel, 2);
    EXPECT_EQ(c->samplerAssetFault, kSamplerAssetCorruptInMemory);
    EXPECT_EQ(c->samplerZoneProgram, 3u);
    EXPECT_TRUE(c->hasPads);
    EXPECT_EQ(c->pads[0].values[8], 880);
    EXPECT_STREQ(c->locator, "C:\\banks\\\"q\"");
    EXPECT_STREQ(c->source, "module-relative");
    // Five bytes are not a multiple of three, so this also passes through Base64 padding.
    EXPECT_EQ(c->authoredBytes, std::vector<std::uint8_t>(bytes, bytes + 5));
    EXPECT_EQ(c->authoredVersion, 9);
}

}  // namespace
}  // namespace halvo
