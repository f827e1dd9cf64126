// Engine banks: refused banks, recall records, pad-override publication; and the
// shared bank steps (load and publish, recall, state reference) acting on them.
#include "shell/processor/engine_banks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>

#include "shell/banks/bank_publication.h"
#include "shell/banks/bank_texts.h"
#include "tests/shell/processor/bank_folder.h"
#include "tests/shell/processor/engine/fake_kernel.h"

namespace halvo {
namespace {

using O = RuntimeBankOutcome;

// Each test gets a fresh engine on the fake kernel and banks that work on that engine. GoogleTest
// builds the fixture's members before it calls SetUp, so the fake is reset after the engine is
// constructed and before the test body runs.
class EngineBanksTest : public ::testing::Test {
protected:
    void SetUp() override { fake::resetAll(); }
    const halvo_runtime_diagnostic_ring& ring() const { return engine.diagnostics(); }
    // Needs at least one recorded entry, because the index is count - 1. Tests that expect an
    // empty ring check the count instead.
    const halvo_runtime_diagnostic& last() const { return ring().entries[ring().count - 1]; }

    KernelEngine engine{fake::api()};
    // Declared after the engine because members are built in declaration order and destroyed in
    // reverse: the engine must exist first and outlive the banks that refer to it.
    EngineBanks banks{engine};
};

SamplerPadOverride pad(const std::string& name, std::uint32_t mask = 1) {
    SamplerPadOverride p;
    p.name = name;
    p.mask = mask;
    return p;
}

// A valid set goes in first, so that a refusal has something to damage: pointer, generation and
// content must all stay those of "kick".
TEST_F(EngineBanksTest, PadOverridesRefusedSetsChangeNothing) {
    ASSERT_TRUE(banks.publishSamplerPadOverrides({pad("kick")}));
    const SamplerPadOverrides* before = banks.publishedPadOverrides();
    const std::uint32_t generation = banks.padOverridesGeneration();

    SamplerPadOverrides tooMany;
    // Names run from p0 to p256, which makes 257 distinct valid entries. The number of entries is
    // therefore the only ground for refusal.
    for (int i = 0; i < 257; ++i) tooMany.push_back(pad(std::string("p").append(std::to_string(i))));
    SamplerPadOverrides exactly256(tooMany.begin(), tooMany.begin() + 256);
    // One rule is broken per set: too many entries, an empty name, a name of 161 bytes, a zero
    // mask. The last set has a valid first entry and a bad second one, so a set must be refused
    // whole and not published up to the bad entry.
    const SamplerPadOverrides refused[] = {
        tooMany, {pad("")}, {pad(std::string(161, 'n'))}, {pad("snare", 0)}, {pad("ok"), pad("", 3)},
    };
    for (const SamplerPadOverrides& set : refused) {
        EXPECT_FALSE(banks.publishSamplerPadOverrides(set)) << set.size();
        EXPECT_EQ(banks.publishedPadOverrides(), before);
        EXPECT_EQ(banks.padOverridesGeneration(), generation);
        ASSERT_EQ(banks.padOverrides()->size(), 1u);
        EXPECT_EQ((*banks.padOverrides())[0].name, "kick");
    }
    // The largest accepted sizes, 256 entries and a 160-byte name, each sit one below a refused
    // case above and so pin both limits exactly.
    EXPECT_TRUE(banks.publishSamplerPadOverrides(exactly256));
    EXPECT_TRUE(banks.publishSamplerPadOverrides({pad(std::string(160, 'n'))}));
}

TEST_F(EngineBanksTest, PublicationReplacesAndReleasesTheOldSet) {
    EXPECT_EQ(banks.publishedPadOverrides(), nullptr);
    EXPECT_EQ(banks.padOverridesGeneration(), 0u);

    SamplerPadOverrides first{pad("kick", 5)};
    first[0].values[0] = -2;
    ASSERT_TRUE(banks.publishSamplerPadOverrides(first));
    // Held weakly on purpose: the temporary shared pointer dies with this statement. A strong copy
    // here would keep the old set alive and make the expiry check below fail.
    std::weak_ptr<const SamplerPadOverrides> firstCopy = banks.padOverrides();
    EXPECT_EQ(banks.publishedPadOverrides(), firstCopy.lock().get());
    EXPECT_NE(banks.publishedPadOverrides(), &first);  // an immutable copy, not the caller's set
    EXPECT_EQ((*banks.publishedPadOverrides())[0].values[0], -2);

    ASSERT_TRUE(banks.publishSamplerPadOverrides({}));  // the empty set is published too
    EXPECT_TRUE(firstCopy.expired());                 // no reader holds it: released at once
    EXPECT_EQ(banks.retiredPadOverrideCount(), 0u);
    ASSERT_NE(banks.publishedPadOverrides(), nullptr);
    EXPECT_TRUE(banks.publishedPadOverrides()->empty());
    // The generation counts publications, not entries: 0 before the first, 1 after "kick", 2 after
    // the empty set. A published empty set is thus distinct from the initial null pointer.
    EXPECT_EQ(banks.padOverridesGeneration(), 2u);
}

TEST_F(EngineBanksTest, BanksAreRefusedAndRecallsRecorded) {
    auto bank = std::make_shared<const StagedBank>();
    std::weak_ptr<const StagedBank> weak = bank;
    // Moving the bank in leaves the test without an owner, so the expired weak pointer shows that
    // nothing kept the refused bank.
    EXPECT_FALSE(banks.publishRuntimeBank(std::move(bank)));
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(banks.liveBank());
    EXPECT_FALSE(banks.requestSampleBankIndex(0));

    StateChunk none;
    EXPECT_EQ(banks.recallSampleBank(none), BankRecallOutcome::NoBank);
    none.hasBankRef = true;  // a reference without an id names no bank
    EXPECT_EQ(banks.recallSampleBank(none), BankRecallOutcome::NoBank);
    // Having no bank to recall is an ordinary state, not a failure, so neither call above leaves a
    // diagnostic.
    EXPECT_EQ(ring().count, 0u);

    StateChunk named;
    named.hasBankRef = true;
    std::strcpy(named.bankId, "gamelan-1");
    EXPECT_EQ(banks.recallSampleBank(named), BankRecallOutcome::NotContained);
    ASSERT_EQ(ring().count, 1u);
    EXPECT_EQ(last().code, DIAG_BANK_MISSING);
    EXPECT_EQ(last().severity, SEVERITY_ERROR);
    EXPECT_EQ(last().phase, PHASE_STATE);
    EXPECT_STREQ(last().detail, "{\"bank\":\"gamelan-1\",\"banks\":0}");
    EXPECT_NE(std::strstr(last().message, "does not contain"), nullptr);

    // The ring already holds one entry. The digest mismatch makes two, under its own code, and the
    // NoBank call adds none, so the final count is 2.
    banks.recordBankRecallFailure(BankRecallOutcome::DigestMismatch, "b");
    EXPECT_EQ(last().code, DIAG_BANK_HASH_MISMATCH);
    banks.recordBankRecallFailure(BankRecallOutcome::NoBank, "b");
    EXPECT_EQ(ring().count, 2u);
}

TEST_F(EngineBanksTest, LoadFailureCodes) {
    // Walks the failure outcomes by number. Only a hash mismatch has a code of its own; the others
    // share the missing-bank code and are told apart by the outcome name in message and detail.
    for (int i = 1; i <= 6; ++i) {
        const O outcome = static_cast<O>(i);
        banks.recordRuntimeBankFailure(outcome, "why", "hosted");
        EXPECT_EQ(last().code, outcome == O::bankHashMismatch ? DIAG_BANK_HASH_MISMATCH : DIAG_BANK_MISSING) << i;
        EXPECT_EQ(last().phase, PHASE_LOAD);
        EXPECT_EQ(std::string(last().message),
                  std::string("runtime bank load refused (") + runtimeBankOutcomeName(outcome) + "): why");
        EXPECT_EQ(std::string(last().detail),
                  std::string("{\"reason\":\"") + runtimeBankOutcomeName(outcome) + "\",\"source\":\"hosted\"}");
    }
    // Recording ok is a no-op: the count stays at the six entries from the loop.
    banks.recordRuntimeBankFailure(O::ok, "", "");
    EXPECT_EQ(ring().count, 6u);
}

// Whether `detail` ends on a unit boundary: no partial escape, no partial UTF-8.
bool cutCleanly(const std::string& detail) {
    std::size_t i = 0;
    while (i < detail.size()) {
        const unsigned char c = static_cast<unsigned char>(detail[i]);
        if (c == '\\') {
            if (i + 1 >= detail.size()) return false;
            const std::size_t n = detail[i + 1] == 'u' ? 6 : 2;
            if (i + n > detail.size()) return false;
            i += n;
        } else if (c >= 0xC0) {
            // The lead byte gives the length of the UTF-8 sequence: two bytes from 0xC0, three
            // from 0xE0, four from 0xF0. Skipping the whole sequence keeps its continuation bytes
            // from being examined on their own.
            const std::size_t n = c >= 0xF0 ? 4 : (c >= 0xE0 ? 3 : 2);
            if (i + n > detail.size()) return false;
            i += n;
        } else {
            if (c < 0x20) return false;  // a raw control byte
            ++i;
        }
    }
    return true;
}

TEST_F(EngineBanksTest, DetailIsEscapedJsonCutOnABoundary) {
    banks.recordRuntimeBankFailure(O::bankMissing, "e", "a\"b\\c\nd\x01");
    EXPECT_STREQ(last().detail, "{\"reason\":\"bank-missing\",\"source\":\"a\\\"b\\\\c\\u000ad\\u0001\"}");

    // Long sources of every kind of unit: the cut never splits one, at any alignment.
    const std::string units[] = {"\"", "\\", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB5", "x"};
    for (const std::string& unit : units) {
        // The longest escaped unit is six bytes, so shifting the start by 0 to 5 bytes moves the
        // cut through every position inside it.
        for (int pad = 0; pad < 6; ++pad) {
            std::string source(static_cast<std::size_t>(pad), 'p');
            while (source.size() < 200) source += unit;
            // A new engine for each case starts with an empty ring, so entry 0 belongs to this
            // source.
            auto fresh = std::make_unique<KernelEngine>(fake::api());
            EngineBanks freshBanks(*fresh);
            freshBanks.recordRuntimeBankFailure(O::bankMissing, "e", source);
            const std::string detail = fresh->diagnostics().entries[0].detail;
            EXPECT_LE(detail.size(), 127u);
            // When a unit does not fit, at most five of its six bytes could have fitted, so the
            // shortest correct cut is 127 - 5 = 122 bytes.
            EXPECT_GE(detail.size(), 122u);  // nothing is lost beyond the last whole unit
            EXPECT_TRUE(cutCleanly(detail)) << detail;
        }
    }
}

// Runs without the fixture, so it has to reset the fake kernel itself before building an engine.
TEST(EngineBanksDetail, RecallDetailIsEscaped) {
    fake::resetAll();
    KernelEngine engine(fake::api());
    EngineBanks banks(engine);
    banks.recordBankRecallFailure(BankRecallOutcome::NotContained, "x\"y\\");
    EXPECT_STREQ(engine.diagnostics().entries[0].detail, "{\"bank\":\"x\\\"y\\\\\",\"banks\":0}");
}

// ---- the shared steps ----

// A target that takes every bank, to show the success paths the engine never takes.
class TakingTarget final : public RuntimeBankTarget {
public:
    bool publishRuntimeBank(std::shared_ptr<const StagedBank> bank) override {
        live = std::move(bank);
        return true;
    }
    // The error is copied into a string because the view need not outlive the call. The source is
    // dropped, as no test reads it here.
    void recordRuntimeBankFailure(O outcome, std::string_view error, std::string_view) override {
        failures.emplace_back(outcome, std::string(error));
    }
    std::shared_ptr<const StagedBank> liveBank() const override { return live; }

    // Public so that a test can also place a bank directly, without going through a load.
    std::shared_ptr<const StagedBank> live;
    std::vector<std::pair<O, std::string>> failures;
};

TEST_F(EngineBanksTest, LoadAndPublishAnswersWithAReply) {
    banktest::TempFolder folder;
    proctest::writeValidBank(folder);

    // A bank that loads and stages correctly is refused by the engine.
    EXPECT_EQ(loadAndPublishRuntimeBank(banks, folder.path(), "user-folder", ""),
              "bank-too-large\nthe engine refused the staged bank (arena capacity)");
    // The refusal is recorded as well as answered: the reply goes to the caller, the diagnostic
    // stays in the engine's ring.
    ASSERT_EQ(ring().count, 1u);
    EXPECT_EQ(last().code, DIAG_BANK_MISSING);
    EXPECT_STREQ(last().message,
                 "runtime bank load refused (bank-too-large): the engine refused the staged bank (arena capacity)");

    // A folder that is not there: the loader's outcome and text.
    const std::string reply = loadAndPublishRuntimeBank(banks, folder.path() + "/absent", "user-folder", "");
    // The reply's first line is the outcome name and the second the error text. Only the name and
    // the single newline are checked, which leaves the loader free in its wording.
    EXPECT_EQ(reply.substr(0, reply.find('\n')), "bank-missing");
    EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 1);
    EXPECT_EQ(ring().count, 2u);

    // A target that takes the bank gets the full reply.
    TakingTarget taking;
    // The same folder that the engine refused now succeeds, so the earlier refusal came from the
    // target and not from loading or staging.
    const RuntimeBankReply ok = readRuntimeBankReply(loadAndPublishRuntimeBank(taking, folder.path(), "s", ""));
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.instrumentId, "inst-1");
    ASSERT_TRUE(taking.live);
    EXPECT_EQ(taking.live->id, "bank-1");
    EXPECT_TRUE(taking.failures.empty());
}

// Builds a saved reference with the ids that the valid test bank carries, bank-1 and inst-1. The
// callers vary source, locator and digest.
StateChunk reference(const char* source, const std::string& locator, const char* sha256 = "") {
    StateChunk chunk;
    chunk.hasBankRef = true;
    std::strcpy(chunk.bankId, "bank-1");
    std::strcpy(chunk.source, source);
    std::strcpy(chunk.sha256, sha256);
    std::strcpy(chunk.instrument, "inst-1");
    // A temporary folder's path has no fixed length, so the locator is written with a bound and
    // cut if too long. The strcpy calls above have no such bound: their texts must fit the fields.
    std::snprintf(chunk.locator, sizeof chunk.locator, "%s", locator.c_str());
    chunk.hasLocator = true;
    return chunk;
}

TEST_F(EngineBanksTest, WhichReferencesAskForALoad) {
    EXPECT_TRUE(chunkNamesBankFolder(reference("user-folder", "/x")));
    EXPECT_FALSE(chunkNamesBankFolder(reference("embedded", "/x")));
    // The locator flag is set here, yet the empty text still means there is no folder to load.
    EXPECT_FALSE(chunkNamesBankFolder(reference("user-folder", "")));
    StateChunk noLocator = reference("hosted", "/x");
    noLocator.hasLocator = false;
    EXPECT_FALSE(chunkNamesBankFolder(noLocator));
    StateChunk noRef = reference("hosted", "/x");
    noRef.hasBankRef = false;
    EXPECT_FALSE(chunkNamesBankFolder(noRef));

    // Marker values show whether the call writes to its outputs. A reference that asks for no load
    // leaves them alone, unlike a load that was tried and failed, which empties them.
    std::string s = "s", l = "l", d = "d", i = "i";
    EXPECT_FALSE(recallRuntimeBankFromChunk(banks, reference("embedded", "/x"), s, l, d, i));
    EXPECT_EQ(s + l + d + i, "sldi");  // untouched
    EXPECT_EQ(ring().count, 0u);
}

TEST_F(EngineBanksTest, HostedRecallJoinsOnlyADigestToTheCache) {
    banktest::TempFolder root;
    const std::string digest(64, 'c');
    proctest::writeValidBank(root, "cache/" + digest);
    proctest::writeValidBank(root, "outside");
    const std::string cache = root.path() + "/cache";

    TakingTarget taking;
    // The locator cannot be loaded, so success is only possible through the cache folder named by
    // the digest.
    RuntimeBankPublication r = recallRuntimeBankFolder(taking, reference("hosted", "/nowhere", digest.c_str()), cache);
    EXPECT_EQ(r.outcome, O::ok);  // found in the cache, not at the locator

    // A digest that could climb out of the cache never reaches the file system,
    // even though the folder it points at would load.
    for (const char* bad : {"../outside", "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", "cc", "/etc"}) {
        // A new target per digest, so the single failure counted below belongs to this case.
        TakingTarget t;
        // The locator names a loadable folder, so a missing-bank outcome also shows that a refused
        // digest does not fall back to the locator.
        r = recallRuntimeBankFolder(t, reference("hosted", root.path() + "/outside", bad), cache);
        EXPECT_EQ(r.outcome, O::bankMissing) << bad;
        // An absent folder gives the same outcome, so the error text is what identifies the digest
        // check as the cause.
        EXPECT_EQ(r.error, kBankDigestRefusedError);
        EXPECT_FALSE(t.live);
        ASSERT_EQ(t.failures.size(), 1u);
    }

    // No cache root, or no digest: the locator is loaded.
    TakingTarget t;
    EXPECT_EQ(recallRuntimeBankFolder(t, reference("hosted", root.path() + "/outside", digest.c_str()), "").outcome,
              O::ok);
    EXPECT_EQ(recallRuntimeBankFolder(t, reference("hosted", root.path() + "/outside"), cache).outcome, O::ok);
    // Other sources never use the cache.
    EXPECT_EQ(recallRuntimeBankFolder(t, reference("user-folder", "/nowhere", digest.c_str()), cache).outcome,
              O::bankMissing);
}

TEST_F(EngineBanksTest, RecallFromChunkAdoptsOnlyOnSuccess) {
    banktest::TempFolder folder;
    proctest::writeValidBank(folder);
    const StateChunk chunk = reference("user-folder", folder.path(), "abc");

    std::string s = "s", l = "l", d = "d", i = "i";
    EXPECT_FALSE(recallRuntimeBankFromChunk(banks, chunk, s, l, d, i));  // the engine refuses
    // The failed load clears the earlier values, so they cannot go on describing a bank that is
    // not live.
    EXPECT_EQ(s + l + d + i, "");
    EXPECT_EQ(last().code, DIAG_BANK_MISSING);

    TakingTarget taking;
    // Same chunk and same strings, now with a target that accepts: source, locator and digest come
    // back as the chunk gave them.
    EXPECT_TRUE(recallRuntimeBankFromChunk(taking, chunk, s, l, d, i));
    EXPECT_EQ(s, "user-folder");
    EXPECT_EQ(l, folder.path());
    EXPECT_EQ(d, "abc");
    EXPECT_EQ(i, "inst-1");
}

TEST_F(EngineBanksTest, StateReferenceDescribesOnlyALiveBank) {
    BankStateRefOut out;
    std::string instrument = "kept";
    // The engine has no live bank, so both outputs must keep what they held before the call.
    EXPECT_FALSE(fillBankStateRef(banks, "hosted", "/x", "p", out, instrument));
    EXPECT_EQ(out.id, nullptr);
    EXPECT_EQ(instrument, "kept");

    TakingTarget taking;
    // The test keeps a mutable handle while the target sees the same object as const. The
    // instrument id set further down is therefore visible through the target without publishing
    // again.
    auto bank = std::make_shared<StagedBank>();
    bank->id = "bank-1";
    bank->version = "2.0";
    bank->manifestSha256 = std::string(64, 'e');
    taking.live = bank;
    // Named strings rather than temporaries, because the filled reference holds character pointers
    // that are read after the call returns.
    const std::string source = "hosted", locator = "https://x", preset = "";
    EXPECT_FALSE(fillBankStateRef(taking, "", locator, preset, out, instrument));  // no source
    ASSERT_TRUE(fillBankStateRef(taking, source, locator, preset, out, instrument));
    EXPECT_STREQ(out.id, "bank-1");
    EXPECT_STREQ(out.bankVersion, "2.0");
    EXPECT_STREQ(out.sha256, bank->manifestSha256.c_str());
    EXPECT_STREQ(out.source, "hosted");
    EXPECT_STREQ(out.locator, "https://x");
    EXPECT_EQ(out.instrument, nullptr);  // the bank has no instrument id
    EXPECT_EQ(out.presetId, nullptr);    // empty preset id

    bank->instrumentId = "inst-1";
    const std::string preset2 = "p7";
    // A fresh output, so values from the first fill cannot satisfy the checks.
    BankStateRefOut out2;
    ASSERT_TRUE(fillBankStateRef(taking, source, locator, preset2, out2, instrument));
    EXPECT_EQ(instrument, "inst-1");
    // Compares addresses, not text: the reference points into the caller's instrument string. That
    // string must stay alive and unchanged for as long as the reference is in use.
    EXPECT_EQ(out2.instrument, instrument.c_str());
    EXPECT_STREQ(out2.presetId, "p7");
}

}  // namespace
}  // namespace halvo
