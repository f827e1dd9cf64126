// The bank control against a recording host: the editor's bank messages, the
// processor's replies and the documents the page gets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/banks/bank_control.h"
#include "shell/banks/bank_texts.h"

namespace {

using halvo::BankControl;
using halvo::BridgeMessage;

struct Request {
    std::string source, path, sha256, instrument;
};

// Appends what the control asks for to vectors, so a test can check both how often a call came and
// with which arguments. The answers come from public fields that the test sets beforehand.
// readParam and pickFolder leave no record.
class RecordingHost : public halvo::BankControlHost {
public:
    void sendBankJson(const std::string& json) override { sent.push_back(json); }
    void editParam(std::uint32_t index, double plain) override { edits.emplace_back(index, plain); }
    double readParam(std::uint32_t) override { return 0; }
    void requestRuntimeBank(const std::string& source, const std::string& path, const std::string& sha256,
                            const std::string& instrument) override {
        requests.push_back({source, path, sha256, instrument});
        // The request is stored first, so it is on record even when the reply is adopted before
        // this call returns. With an empty replyWith nothing is answered here, and the test hands
        // a reply to the control itself.
        if (!replyWith.empty() && control) control->adoptRuntimeBankReply(replyWith);
    }
    bool applyPadOverrides(const halvo::SamplerPadOverrides& pads) override {
        // Stored before the verdict, so refused pads show up here too.
        padsSent.push_back(pads);
        return acceptPads;
    }
    bool pickFolder(std::string& path, std::string& error) override {
        path = pickPath;
        error = pickError;
        return pickOk;
    }
    void notePresetSelected(const std::string& id, const std::string& name) override {
        selected.emplace_back(id, name);
    }

    std::vector<std::string> sent;
    std::vector<std::pair<std::uint32_t, double>> edits;
    std::vector<Request> requests;
    std::vector<halvo::SamplerPadOverrides> padsSent;
    std::vector<std::pair<std::string, std::string>> selected;
    bool acceptPads = true;
    bool pickOk = false;
    std::string pickPath, pickError;
    // When set, a request is answered inside the call, as a direct connection does.
    std::string replyWith;
    BankControl* control = nullptr;
};

class BankControlTest : public testing::Test {
protected:
    // The two objects point at each other: the control gets the host in its constructor, the host
    // gets the control here, once both exist.
    void SetUp() override { host.control = &control; }

    BridgeMessage msg(const std::string& type) {
        // Sets the type alone; a test fills in just the further fields its message needs, and the
        // rest keep their defaults.
        BridgeMessage m;
        m.type = type;
        return m;
    }
    bool has(const std::string& doc, const std::string& part) { return doc.find(part) != std::string::npos; }

    // Must stay declared before control: members are built in this order and destroyed in reverse,
    // so the host is there for the control's whole life.
    RecordingHost host;
    BankControl control{&host};
};

// A reply the processor would write for a bank it took, with two presets.
std::string okReply() {
    // The bank is loaded for gamelan. The soft preset belongs to that instrument and carries one
    // parameter the control knows and one it does not. The other preset belongs to bonang, so
    // choosing it needs a reload.
    halvo::StagedBank bank;
    bank.instrumentId = "gamelan";
    bank.instrumentName = "Gamelan";
    bank.instrumentKind = "instruments";
    bank.positionings.push_back({"close", "Close", "instruments"});
    bank.presets.push_back({"soft", "Soft", "gamelan", {{"master.level", 0.5}, {"nothing.here", 3}}});
    bank.presets.push_back({"other", "Other", "bonang", {{"ir.decayScale", 2}}});
    // Written by the control's own encoder, so a test that adopts this text checks that encoding
    // and reading agree.
    return BankControl::encodeRuntimeBankReply("ok", "", &bank);
}

TEST_F(BankControlTest, AFreshQueryListsTheFactoryPresets) {
    ASSERT_TRUE(control.handleMessage(msg("halvo.getBankState")));
    ASSERT_EQ(host.sent.size(), 1u);
    const std::string& doc = host.sent[0];
    // rfind with start position 0 can match nowhere but at the beginning, so a result of 0 means
    // the document starts with exactly this text, key order included.
    EXPECT_EQ(doc.rfind(R"({"type":"halvo.bankState","reason":"query","stateVersion":1,"pads":{},"banks":[],)"
                        R"("presets":{"bankScoped":false,"items":[{"id":"factory-1","name":"Gender Barung"},)",
                        0),
              0u)
        << doc;
    // The closing brackets are part of the match: factory-13 has to be the last preset, and
    // presets the last key of the document.
    EXPECT_TRUE(has(doc, R"({"id":"factory-13","name":"Kempul Rim"}]}})"));
    EXPECT_FALSE(has(doc, "\"runtime\""));
    EXPECT_FALSE(has(doc, "\"error\""));
}

TEST_F(BankControlTest, LoadBankMessagesRouteByTheirSource) {
    struct Case {
        const char* source;
        const char* id;
        const char* path;
        bool handled;
        const char* error;  // null: no document or a request
    } cases[] = {
        {"embedded", "x", "", true, R"("error":{"code":"bank-missing","requestedId":"x"})"},
        {"", "y", "", true, R"("error":{"code":"bank-missing","requestedId":"y"})"},
        {"embedded", "", "", false, nullptr},
        {"user-folder", "", "", true, R"("error":{"code":"bank-missing","requestedId":"user-folder"})"},
        {"user-folder", "", "/banks/a", true, nullptr},
    };
    // An embedded or empty source with an id is answered at once with bank-missing for that id;
    // embedded without an id is not handled. A user-folder message without a path is also
    // bank-missing, and since there is no path to name, the source becomes the requested id. Only
    // user-folder with a path reaches the host.
    for (const Case& c : cases) {
        // One control and one host serve all rows, so the records are emptied to keep the counts
        // per row.
        host.sent.clear();
        host.requests.clear();
        BridgeMessage m = msg("halvo.loadBank");
        m.source = c.source;
        m.id = c.id;
        m.bankPath = c.path;
        EXPECT_EQ(control.handleMessage(m), c.handled) << c.source << "/" << c.id;
        if (c.error) {
            ASSERT_EQ(host.sent.size(), 1u);
            EXPECT_TRUE(has(host.sent[0], c.error)) << host.sent[0];
            EXPECT_TRUE(has(host.sent[0], R"("reason":"loadBank")"));
            EXPECT_TRUE(host.requests.empty());
        } else if (c.handled) {
            ASSERT_EQ(host.requests.size(), 1u);
            EXPECT_EQ(host.requests[0].path, "/banks/a");
            EXPECT_TRUE(host.sent.empty());  // the reply comes later
        }
    }
}

TEST_F(BankControlTest, AFailedReplyNamesTheRequestAndForgetsIt) {
    control.handleRuntimeBank("user-folder", "/banks/a", "", "", "");
    // The locator is set when the request goes out, not when the reply arrives; that is how a
    // later refusal can name what was asked for.
    EXPECT_EQ(control.locator(), "/banks/a");
    const std::string refused =
        BankControl::encodeRuntimeBankReply("bank-too-large", "the engine refused the staged bank (arena capacity)",
                                            nullptr);
    // A refusal is the code, a newline, then the detail. The error object the page gets holds the
    // code and the requested id, but not the detail.
    EXPECT_EQ(refused, "bank-too-large\nthe engine refused the staged bank (arena capacity)");
    control.adoptRuntimeBankReply(refused);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_TRUE(has(host.sent[0], R"("error":{"code":"bank-too-large","requestedId":"/banks/a"})"));
    EXPECT_EQ(control.locator(), "");
    EXPECT_FALSE(control.runtimeLoaded());

    // With an instrument asked for, the instrument is the requested id.
    host.sent.clear();
    control.handleRuntimeBank("user-folder", "/banks/b", "kenong", "", "");
    // Nothing follows the newline: a refusal with an empty detail is still read by its code.
    control.adoptRuntimeBankReply("bank-instrument-unknown\n");
    EXPECT_TRUE(has(host.sent[0], R"("requestedId":"kenong")"));
}

TEST_F(BankControlTest, AnOkReplyMakesTheBanksPresetsTheList) {
    control.handleRuntimeBank("user-folder", "/banks/g", "", "", "");
    control.adoptRuntimeBankReply(okReply());
    ASSERT_TRUE(control.runtimeLoaded());
    ASSERT_EQ(host.sent.size(), 1u);
    const std::string& doc = host.sent[0];
    EXPECT_TRUE(has(doc, R"("runtime":{"source":"user-folder","locator":"/banks/g",)"
                         R"("instrument":{"id":"gamelan","name":"Gamelan","list":"instruments"},)"
                         R"("positionings":[{"id":"close","name":"Close","list":"instruments"}]})"))
        << doc;
    EXPECT_TRUE(has(doc, R"("bankScoped":true)"));
    EXPECT_TRUE(has(doc, R"({"id":"soft","name":"Soft","instrument":"gamelan",)"
                         R"("params":{"master.level":0.5,"nothing.here":3}})"))
        << doc;

    // A preset of the loaded instrument: its known parameters are edited, the unknown
    // one skipped, the selection recorded, one bank state sent.
    host.sent.clear();
    BridgeMessage m = msg("halvo.loadBankPreset");
    m.id = "soft";
    ASSERT_TRUE(control.handleMessage(m));
    ASSERT_EQ(host.edits.size(), 1u);
    // 12 is the index master.level resolves to, and 0.5 arrives as the plain value. nothing.here
    // resolves to no index, which is why there is one edit and not two.
    EXPECT_EQ(host.edits[0], (std::pair<std::uint32_t, double>{12, 0.5}));
    ASSERT_EQ(host.selected.size(), 1u);
    EXPECT_EQ(host.selected[0].first, "soft");
    EXPECT_EQ(control.selectedPresetId(), "soft");
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_FALSE(has(host.sent[0], "\"error\""));

    // A preset of another instrument reloads the bank for it first; the reply sends
    // the bank state, the preset itself sends none.
    host.sent.clear();
    host.edits.clear();
    m.id = "other";
    ASSERT_TRUE(control.handleMessage(m));
    // The requests were not cleared: entry 0 is the load at the top of the test, entry 1 the
    // reload.
    ASSERT_EQ(host.requests.size(), 2u);
    // The reload takes its path from the bank already loaded and its instrument from the preset.
    EXPECT_EQ(host.requests[1].path, "/banks/g");
    EXPECT_EQ(host.requests[1].instrument, "bonang");
    // ir.decayScale is edited without waiting for the reload's reply, which this host does not
    // give because replyWith is empty.
    EXPECT_EQ(host.edits.size(), 1u);
    EXPECT_TRUE(host.sent.empty());

    // An unknown preset id.
    m.id = "nope";
    ASSERT_TRUE(control.handleMessage(m));
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_TRUE(has(host.sent[0], R"("error":{"code":"bank-missing","requestedId":"nope"})"));
}

TEST_F(BankControlTest, AReplyInsideTheRequestIsReadBeforeThePresetsAreUsed) {
    // A direct connection answers the reload within the call that asked for it.
    control.handleRuntimeBank("user-folder", "/banks/g", "", "", "");
    control.adoptRuntimeBankReply(okReply());
    // Set after the first reply, so only the reload is answered inside the request. The refusal
    // empties the preset list while handleMessage is still busy with a preset from it; a reference
    // into the list would dangle by the time the edit is made.
    host.replyWith = "bank-too-large\nrefused";
    BridgeMessage m = msg("halvo.loadBankPreset");
    m.id = "other";
    ASSERT_TRUE(control.handleMessage(m));
    EXPECT_EQ(host.edits.size(), 1u);  // the copy of the preset, though the list is gone
    EXPECT_TRUE(control.presets().empty());
}

TEST_F(BankControlTest, PadOverridesAreKeptOnlyWhenTheProcessorGotThem) {
    BridgeMessage m = msg("halvo.setPadOverrides");
    // False means not handled: without hasPads the message is turned down before the host is
    // asked.
    EXPECT_FALSE(control.handleMessage(m));  // no pads in it
    m.hasPads = true;
    halvo::SamplerPadOverride pad;
    pad.name = "snare";
    // 4 is bit 2, the slot that values[2] fills. The document calls that slot gain, so the pad
    // reads {"gain":2} below, and slots outside the mask are left out.
    pad.mask = 4;
    pad.values[2] = 2;
    m.pads.push_back(pad);
    host.acceptPads = false;
    // A refusal by the host still counts as handled, but the pads are not kept and the page gets
    // no document.
    EXPECT_TRUE(control.handleMessage(m));
    EXPECT_TRUE(control.pads().empty());
    EXPECT_TRUE(host.sent.empty());
    host.acceptPads = true;
    EXPECT_TRUE(control.handleMessage(m));
    ASSERT_EQ(control.pads().size(), 1u);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_TRUE(has(host.sent[0], R"("reason":"setPadOverrides","stateVersion":1,"pads":{"snare":{"gain":2}})"));
}

TEST_F(BankControlTest, FolderPickingAnswersEachOutcome) {
    struct Case {
        bool ok;
        const char* path;
        const char* error;
        const char* doc;
    } cases[] = {
        {false, "", "this build has no folder picker",
         R"({"type":"halvo.folderPicked","ok":false,"error":"this build has no folder picker"})"},
        {false, "", "", R"({"type":"halvo.folderPicked","ok":false,"cancelled":true})"},
        {true, "/banks/\"q\"", "", R"({"type":"halvo.folderPicked","ok":true,"path":"/banks/\"q\""})"},
    };
    // When picking fails, the error text decides: with text the page gets the error, without it
    // the document says cancelled. The third row has quotes in the path, which must come out
    // escaped to keep the document valid JSON.
    for (const Case& c : cases) {
        host.sent.clear();
        host.pickOk = c.ok;
        host.pickPath = c.path;
        host.pickError = c.error;
        ASSERT_TRUE(control.handleMessage(msg("halvo.pickFolder")));
        ASSERT_EQ(host.sent.size(), 1u);
        EXPECT_EQ(host.sent[0], c.doc);
    }
    // A message type that is not the control's own comes back as false, so the caller can tell it
    // was not taken.
    EXPECT_FALSE(control.handleMessage(msg("halvo.setParam")));
}

}  // namespace
