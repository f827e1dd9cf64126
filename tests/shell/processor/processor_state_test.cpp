// The processor's state and messages: round trips, refused states, the messages it
// handles, bank requests and a restored state that names a bank.
#include <cstdlib>
#include <random>
#include <string>

#include "processor_fixture.h"
#include "shell/banks/bank_publication.h"
#include "tests/shell/processor/bank_folder.h"

namespace proctest {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace std::string_literals;

// One binding, for cc 74. The message tests check this count and number after storing it.
const std::string kCcMap = "{\"version\":1,\"bindings\":[{\"cc\":74,\"path\":\"ombak.rate\"}]}";
const std::string kPads = "{\"kick\":{\"transpose\":-2,\"muted\":1}}";
// The reply's form is a code, a newline, then a text for people.
const std::string kRefusedBank = "bank-too-large\nthe engine refused the staged bank (arena capacity)";

// Builds an object of n distinct pads, p0 to p(n-1), each with a gain. The comma goes in front of
// all but the first, so n = 2 gives {"p0":{"gain":2},"p1":{"gain":2}}.
std::string manyPads(int n) {
    std::string text = "{";
    for (int i = 0; i < n; ++i) text += (i ? ",\"p" : "\"p") + std::to_string(i) + "\":{\"gain\":2}";
    return text + "}";
}

class ProcessorStateTest : public ProcessorTest {
protected:
    // A processor with something in every part of its state.
    void fill() {
        vhost::ProcessBlock block(processor, 128);
        activate(block);
        // Parameter 12 is saved as "master.level". The change takes effect when the block below is
        // run, and it survives the restore after that, because that state has no "params".
        block.inputChanges().add(12, 0, 0.25);
        block.inputChanges().add(3, 7, 0.75);
        ASSERT_EQ(block.run(processor, 128), kResultOk);
        ASSERT_EQ(restore("{\"variation\":3}"), kResultOk);  // a state without pads clears them
        ASSERT_EQ(send("halvo.ccMap", kCcMap), kResultOk);
        ASSERT_EQ(send("halvo.padOverrides", kPads), kResultOk);
    }
};

// Saves a filled state, loads it elsewhere and saves again. Comparing the text byte for byte also
// catches a change in key order or number formatting, which a comparison of values would miss.
TEST_F(ProcessorStateTest, RoundTripIsByteIdentical) {
    fill();
    const std::string saved = state();
    EXPECT_NE(saved.find("\"master.level\":0.25"), std::string::npos);
    EXPECT_NE(saved.find("\"variation\":3"), std::string::npos);
    EXPECT_NE(saved.find("\"ccMap\""), std::string::npos);
    EXPECT_NE(saved.find("\"kick\""), std::string::npos);
    EXPECT_EQ(saved.find("\"bank\""), std::string::npos);  // no live bank, no reference

    // Into a fresh processor, through streams that move a few bytes per call.
    for (int32 chunk : {0, 1, 7, 4095, 4096, 5000}) {
        // This processor is never initialized or connected: setState and getState must work
        // without either. That is also why it is released without terminate().
        halvo::HalvoProcessor* other = new halvo::HalvoProcessor(fake::api());
        vhost::Ref<vhost::MemoryStream> in =
            vhost::makeHost<vhost::MemoryStream>(std::vector<std::uint8_t>(saved.begin(), saved.end()));
        in->setReadChunk(chunk);
        EXPECT_EQ(other->setState(in.get()), kResultOk) << chunk;
        if (chunk == 1) {
            // At one byte per call, reading takes a call for each byte and at least one more to
            // learn that the stream has ended.
            EXPECT_GT(in->readCalls(), static_cast<int>(saved.size()));
        }
        vhost::Ref<vhost::MemoryStream> out = vhost::makeHost<vhost::MemoryStream>();
        EXPECT_EQ(other->getState(out.get()), kResultOk);
        EXPECT_EQ(std::string(out->bytes().begin(), out->bytes().end()), saved) << chunk;
        other->release();
    }
    // The filled processor must also take its own state back and come out unchanged.
    ASSERT_EQ(restore(saved), kResultOk);
    EXPECT_EQ(state(), saved);
}

TEST_F(ProcessorStateTest, StreamsThatFailOrFallShort) {
    fill();
    EXPECT_EQ(processor->getState(nullptr), kResultFalse);
    EXPECT_EQ(processor->setState(nullptr), kResultFalse);

    vhost::Ref<vhost::MemoryStream> shortWrites = vhost::makeHost<vhost::MemoryStream>();
    // The stream takes at most 10 bytes per call. A short write counts as failure and is not
    // continued, whereas short reads are continued, as the round trip shows.
    shortWrites->setWriteChunk(10);
    EXPECT_EQ(processor->getState(shortWrites.get()), kResultFalse);
    vhost::Ref<vhost::MemoryStream> full = vhost::makeHost<vhost::MemoryStream>();
    // Here the stream itself runs full after 5 bytes, well short of the state's length.
    full->setWriteCapacity(5);
    EXPECT_EQ(processor->getState(full.get()), kResultFalse);
}

TEST_F(ProcessorStateTest, RefusedStatesApplyNothing) {
    fill();
    const std::string saved = state();
    // Covers empty input, valid JSON that is not an object, an unclosed object, and a good
    // document with one byte too many after or before it. The s suffix keeps the leading NUL,
    // which a plain literal would end at.
    std::vector<std::string> refused = {"", " ", "null", "[]", "{", "\"params\"", saved + "x", "\0"s + saved};
    // Each cut loses at least the closing brace. The step grows with n (1, 2, ... 8, 10, 12, 14,
    // 16, 19), so short prefixes are tried densely and long ones sparsely.
    for (std::size_t n = 1; n < saved.size(); n += 1 + n / 8) refused.push_back(saved.substr(0, n));
    // The fixed seed makes the same texts come up on each run, so a failure can be repeated.
    std::mt19937 rng(20261218);
    for (int i = 0; i < 300; ++i) {
        std::string bytes(rng() % 200, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        // Every third text opens like an object, so that it is not turned away at its first byte.
        if (i % 3 == 0 && !bytes.empty()) bytes[0] = '{';
        refused.push_back(bytes);
    }
    for (const std::string& text : refused) {
        const tresult r = restore(text);
        if (r == kResultOk) {
            // A random text that happens to be a state document is fine; only the
            // refused ones must leave everything as it was.
            ASSERT_EQ(restore(saved), kResultOk);
            continue;
        }
        EXPECT_EQ(r, kResultFalse);
        // Comparing the whole saved text shows that no part was applied before the refusal. Only
        // the length is printed, since the text may hold arbitrary bytes.
        EXPECT_EQ(state(), saved) << text.size();
    }
}

TEST_F(ProcessorStateTest, StateWithoutPadsClearsThem) {
    fill();
    ASSERT_EQ(restore("{\"params\":{}}"), kResultOk);
    const std::string saved = state();
    EXPECT_EQ(saved.find("\"kick\""), std::string::npos);
    EXPECT_NE(saved.find("\"ccMap\""), std::string::npos);  // a map once held is kept
    // Clearing publishes an empty list, not a null pointer, so the two checks are separate.
    ASSERT_NE(processor->engineBanks().publishedPadOverrides(), nullptr);
    EXPECT_TRUE(processor->engineBanks().publishedPadOverrides()->empty());
}

TEST_F(ProcessorStateTest, MessagesItHandles) {
    // An empty payload and a missing one are different messages: this string sends a "json"
    // attribute of length 0, while nullptr sends none.
    const std::string nothing;
    EXPECT_EQ(send("halvo.diag.transportPoll", nullptr), kResultOk);
    EXPECT_EQ(send("halvo.diag.feedDrain", nullptr), kResultOk);
    EXPECT_EQ(send("halvo.diag.resetCounters", nullptr), kResultOk);
    EXPECT_EQ(send("halvo.stageResourceSlot", "x"), kResultFalse);
    EXPECT_EQ(send("halvo.unknown", "x"), kResultFalse);        // the SDK's notify
    EXPECT_EQ(send("halvo.ccmap", kCcMap), kResultFalse);       // ids are case-sensitive
    EXPECT_EQ(processor->notify(nullptr), kInvalidArgument);
    // The misspelled id above carried a good map, so this shows that it was not stored.
    EXPECT_FALSE(processor->holdsCcMap());

    EXPECT_EQ(send("halvo.diag.presetLoaded", "preset-7"), kResultOk);
    EXPECT_EQ(processor->currentPresetId(), "preset-7");
    EXPECT_EQ(send("halvo.diag.presetLoaded", nothing), kResultOk);
    EXPECT_EQ(processor->currentPresetId(), "");
    // Sets an id again, so that the message without a payload has something to clear.
    send("halvo.diag.presetLoaded", "p");
    EXPECT_EQ(send("halvo.diag.presetLoaded", nullptr), kResultOk);
    EXPECT_EQ(processor->currentPresetId(), "");

    // kResultOk says only that the id is handled, not that the map was good. Whether it was stored
    // has to be read from the processor.
    EXPECT_EQ(send("halvo.ccMap", "{\"bindings\":[{\"cc\":"), kResultOk);
    EXPECT_FALSE(processor->holdsCcMap());
    EXPECT_EQ(send("halvo.ccMap", kCcMap), kResultOk);
    ASSERT_TRUE(processor->holdsCcMap());
    EXPECT_EQ(processor->currentCcMap().count, 1u);
    // A bad or missing map leaves the earlier one in place, so the count stays 1 and the binding
    // stays cc 74.
    EXPECT_EQ(send("halvo.ccMap", "not json"), kResultOk);
    EXPECT_EQ(send("halvo.ccMap", nullptr), kResultOk);
    EXPECT_EQ(processor->currentCcMap().count, 1u);
    EXPECT_EQ(processor->currentCcMap().bindings[0].cc, 74);
}

TEST_F(ProcessorStateTest, PadOverrideMessages) {
    const halvo::EngineBanks& banks = processor->engineBanks();
    ASSERT_EQ(send("halvo.padOverrides", kPads), kResultOk);
    // The generation tells an untouched list from one replaced by equal content, which a look at
    // the pads alone could not.
    const std::uint32_t generation = banks.padOverridesGeneration();
    ASSERT_EQ(banks.padOverrides()->size(), 1u);

    // Malformed, missing, or more pads than the engine takes: nothing changes.
    for (const std::string& text : {"{\"kick\":"s, "[]"s, manyPads(257)}) {
        EXPECT_EQ(send("halvo.padOverrides", text), kResultOk);
    }
    EXPECT_EQ(send("halvo.padOverrides", nullptr), kResultOk);
    EXPECT_EQ(banks.padOverridesGeneration(), generation);
    ASSERT_EQ(banks.padOverrides()->size(), 1u);
    EXPECT_EQ((*banks.padOverrides())[0].name, "kick");

    // 256 pads is the largest list taken, and 257 was refused above. An empty object is a valid
    // request that removes all pads.
    EXPECT_EQ(send("halvo.padOverrides", manyPads(256)), kResultOk);
    EXPECT_EQ(banks.padOverrides()->size(), 256u);
    EXPECT_EQ(send("halvo.padOverrides", "{}"), kResultOk);
    EXPECT_TRUE(banks.padOverrides()->empty());
}

// The payload is a source on the first line and a folder on the second. Replies and health reports
// are counted separately, because a request can be answered without a load having been tried.
TEST_F(ProcessorStateTest, BankRequests) {
    banktest::TempFolder folder;
    writeValidBank(folder);

    EXPECT_EQ(send("halvo.loadRuntimeBank", nullptr), kResultOk);  // no payload: no reply
    EXPECT_EQ(peer->count("halvo.runtimeBankResult"), 0);

    EXPECT_EQ(send("halvo.loadRuntimeBank", "user-folder"), kResultOk);  // one line: no path
    // The code's newline is there even when no text follows.
    EXPECT_EQ(peer->last("halvo.runtimeBankResult"), "bank-missing\n");
    EXPECT_EQ(peer->count("halvo.runtimeDiagnostics"), 0);  // nothing was loaded

    // The first line is empty, so the source is missing, and the newlines after the path must not
    // become part of it. The bank is read from disk and refused only when the engine stages it.
    EXPECT_EQ(send("halvo.loadRuntimeBank", "\n" + folder.path() + "\n\n"), kResultOk);
    EXPECT_EQ(peer->last("halvo.runtimeBankResult"), kRefusedBank);
    ASSERT_EQ(peer->count("halvo.runtimeDiagnostics"), 1);
    std::string health = peer->last("halvo.runtimeDiagnostics");
    EXPECT_NE(health.find("runtime bank load refused (bank-too-large)"), std::string::npos);
    EXPECT_NE(health.find("user-folder"), std::string::npos);  // the empty source became the default
    EXPECT_EQ(processor->currentBankSource(), "");             // nothing was adopted

    EXPECT_EQ(send("halvo.loadRuntimeBank", "hosted\n" + folder.path() + "/missing"), kResultOk);
    const std::string missing = peer->last("halvo.runtimeBankResult");
    // 13 is the length of "bank-missing" plus its newline, so anything longer carries a text.
    EXPECT_EQ(missing.substr(0, 13), "bank-missing\n");
    EXPECT_GT(missing.size(), 13u);  // the loader's text
    EXPECT_EQ(peer->count("halvo.runtimeDiagnostics"), 2);

    // A NUL would cut the path short at the file system: refused before loading.
    EXPECT_EQ(send("halvo.loadRuntimeBank", "user-folder\n"s + folder.path() + "\0/elsewhere"s), kResultOk);
    EXPECT_EQ(peer->last("halvo.runtimeBankResult"), "bank-missing\nthe bank request holds a NUL byte");
    EXPECT_EQ(peer->count("halvo.runtimeDiagnostics"), 3);
    // Four replies but three reports: the one-line request was answered without a report, and the
    // message without a payload got neither.
    EXPECT_EQ(peer->count("halvo.runtimeBankResult"), 4);
}

// Builds a state with a bank reference, leaving out "sha256" when none is given. The parts are
// joined without JSON escaping, so source and locator must not contain quotes or backslashes. The
// master level of 0.5 lets a test see that the parameters were applied even if the bank was not.
std::string bankState(const std::string& source, const std::string& locator, const std::string& sha256 = "") {
    std::string text = "{\"params\":{\"master.level\":0.5},\"bank\":{\"version\":1,\"id\":\"bank-1\",\"source\":\"" +
                       source + "\"";
    if (!sha256.empty()) text += ",\"sha256\":\"" + sha256 + "\"";
    return text + ",\"instrument\":\"inst-1\",\"locator\":\"" + locator + "\"}}";
}

TEST_F(ProcessorStateTest, RestoredBankReferenceIsReportedNotFatal) {
    banktest::TempFolder folder;
    writeValidBank(folder);
    // The restore succeeds although the bank is refused, so a project keeps its parameters when
    // its bank cannot be loaded.
    ASSERT_EQ(restore(bankState("user-folder", folder.path())), kResultOk);
    EXPECT_NE(state().find("\"master.level\":0.5"), std::string::npos);  // parameters applied
    ASSERT_EQ(peer->count("halvo.runtimeDiagnostics"), 1);                // the refusal, at once
    EXPECT_NE(peer->last("halvo.runtimeDiagnostics").find("bank-too-large"), std::string::npos);
    // The report sent during the restore covers the load only. The recall record is not in it yet.
    EXPECT_EQ(peer->last("halvo.runtimeDiagnostics").find("state recall named"), std::string::npos);
    EXPECT_EQ(processor->currentBankLocator(), "");

    // The recall record goes with the next report.
    send("halvo.loadRuntimeBank", "user-folder");
    // The one-line request before this yields no report, so this one, which tries a folder, is
    // needed to bring the record out.
    send("halvo.loadRuntimeBank", "user-folder\n/nowhere");
    const std::string health = peer->last("halvo.runtimeDiagnostics");
    EXPECT_NE(health.find("state recall named a bank this build does not contain"), std::string::npos);

    // "embedded" references load nothing; they are only recalled.
    const int before = peer->count("halvo.runtimeDiagnostics");
    // The locator names a folder with a valid bank, so an attempt to load it would have raised the
    // report count.
    ASSERT_EQ(restore(bankState("embedded", folder.path())), kResultOk);
    EXPECT_EQ(peer->count("halvo.runtimeDiagnostics"), before);
}

TEST_F(ProcessorStateTest, HostedReferenceLoadsFromTheCache) {
    banktest::TempFolder data;
    // 32 letters and 32 digits make the 64 lowercase hexadecimal characters that a digest must
    // have.
    const std::string digest = std::string(32, 'a') + std::string(32, '0');
    writeValidBank(data, "Halvo/banks/" + digest);
    // A second valid bank beside the cache, there to be found if a bad digest or the locator were
    // ever used as a path.
    writeValidBank(data, "outside");
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);

    // The locator names nothing on disk; the folder named by the digest loads.
    ASSERT_EQ(restore(bankState("hosted", "https://banks.invalid/a.zip", digest)), kResultOk);
    // This refusal comes from the engine, after the files were read, so it proves that the cache
    // folder was found.
    EXPECT_NE(peer->last("halvo.runtimeDiagnostics").find("bank-too-large"), std::string::npos);

    // A digest that is not 64 lowercase hexadecimal digits never names a folder.
    for (const std::string& bad : {"../../outside"s, std::string(64, 'A'), "abc"s}) {
        const int before = peer->count("halvo.runtimeDiagnostics");
        ASSERT_EQ(restore(bankState("hosted", data.path() + "/outside", bad)), kResultOk);
        ASSERT_EQ(peer->count("halvo.runtimeDiagnostics"), before + 1) << bad;
        const std::string health = peer->last("halvo.runtimeDiagnostics");
        // The locator also names the second bank, so a fallback to it would show a different error
        // here.
        EXPECT_NE(health.find(halvo::kBankDigestRefusedError), std::string::npos) << bad;
    }

    // Tests the pointer, not the copied text, so that a variable once set to an empty string is
    // set again and one that was absent is removed. Later tests in this process would otherwise
    // see the temporary folder.
    if (previous != nullptr) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

}  // namespace
}  // namespace proctest
