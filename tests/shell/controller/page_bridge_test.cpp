// The page bridge through the exported functions: every row of the dispatch, the
// hello document, subscriptions, state to and from the page, the editor's own sink.

#include <cmath>

#include "shell/controller/page_bridge.h"
#include "shell/documents/halvo_lifecycle_log.h"
#include "shell/documents/halvo_transport_feed.h"
#include "tests/shell/controller/editor_fixture.h"

namespace edtest {
namespace {

using halvo::PageBridge;
using vhost::EditCall;

// The chosen factory preset reaches the host as an edit of one more parameter, so this id is
// compared directly with the ids in the recorded edits.
constexpr ParamID kProgram = static_cast<ParamID>(halvo::kFactoryPresetListId);
// The id is the row's place in HALVO_PARAMS. That row has five options, so plain 0 to 4 is
// normalized in steps of 0.25.
constexpr ParamID kTuningMode = 10;

// The expected keys are searched one after another, so other members may stand between two of
// them. Inside a single key nothing may move: the plugin block and the start of the first
// parameter must match byte for byte.
TEST_F(Editor, HelloMembersInOrderWithoutOptionalBlocks) {
    capture();
    ASSERT_EQ(post(R"({"type":"halvo.ready"})"), 1);
    auto hello = pageOf("halvo.hello");
    ASSERT_EQ(hello.size(), 1u);
    const std::string& h = hello[0];
    EXPECT_TRUE((inOrder(h, {R"({"type":"halvo.hello","plugin":{"id":"com.halvomusic.velmora","name":"Velmora",)"
                            R"("vendor":"Halvo Music","version":"0.0.0"},"params":[{"path":"ir.instrument",)",
                            "\"path\":\"tuning.root\"", "],\"factoryPresets\":[{\"id\":\"factory-1\"",
                            "\"id\":\"factory-13\",\"name\":\"Kempul Rim\",\"values\":{\"ir.instrument\":",
                            "\"identity\":", "\"diagnostics\":", "\"presetState\":"})));
    // The CC map and the runtime health are left out altogether rather than written as null or as
    // an empty object.
    EXPECT_EQ(h.find("\"ccMap\""), std::string::npos);
    EXPECT_EQ(h.find("\"runtimeHealth\""), std::string::npos);
    EXPECT_EQ(h.back(), '}');
    EXPECT_TRUE(ctl->helloSent());

    // tuning.mode sits at its default 0.5: plain 2 ("slendro" of five), written plainly.
    EXPECT_NE(h.find(R"({"path":"tuning.mode","value":2,"normalized":0.5})"), std::string::npos);

    // After the page's CC map the next hello carries it, right after the presets.
    ASSERT_EQ(post(R"({"type":"halvo.setCcMap","map":{"bindings":[{"cc":1,"param":"master.level"}]}})"), 1);
    page.clear();
    post(R"({"type":"halvo.ready"})");
    // The reference h points into the vector that is replaced here, so nothing below may read h
    // again.
    hello = pageOf("halvo.hello");
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_TRUE((inOrder(hello[0], {"\"factoryPresets\":[", "]", ",\"ccMap\":{", "\"identity\":"})));
}

// No sink is installed in this test. The message is still handled and the controller records the
// hello as sent, though nothing reaches the page.
TEST_F(Editor, ReadyWithoutASinkStillCountsAsHello) {
    post(R"({"type":"halvo.ready"})");
    EXPECT_TRUE(ctl->helloSent());
    EXPECT_TRUE(page.empty());
}

// A page edit arrives in plain units and is stored normalized: 4 is the last of the options 0 to
// 4, so it becomes 1.0. The host sees a lone Perform, because begin and end are separate messages
// that the page sends itself.
TEST_F(Editor, SetParamEditsWithoutEchoAndIgnoresWhatItCannotUse) {
    capture();
    handler->clear();
    post(R"({"type":"halvo.setParam","path":"tuning.mode","value":4})");
    EXPECT_EQ(ctl->getParamNormalized(kTuningMode), 1.0);
    EXPECT_EQ(handler->edits(), (std::vector<EditCall>{{EditCall::Perform, kTuningMode, 1.0}}));
    EXPECT_TRUE(pageOf("halvo.paramChanged").empty());

    // A change the page did not make is echoed.
    ctl->setParamNormalized(kTuningMode, 0.25);
    EXPECT_EQ(pageOf("halvo.paramChanged").size(), 1u);

    handler->clear();
    page.clear();
    // In turn: an unknown path, a missing value, a number too large for a double, and a path that
    // is only the beginning of a real one. The parameter must keep the 0.25 set above, and neither
    // host nor page may hear of it.
    for (const char* text : {
             R"({"type":"halvo.setParam","path":"tuning.nothing","value":1})",
             R"({"type":"halvo.setParam","path":"tuning.mode"})",
             R"({"type":"halvo.setParam","path":"tuning.mode","value":1e999})",
             R"({"type":"halvo.setParam","path":"tuning.mod","value":1})",
         }) {
        post(text);
        EXPECT_EQ(ctl->getParamNormalized(kTuningMode), 0.25) << text;
    }
    EXPECT_TRUE(handler->edits().empty());
    EXPECT_TRUE(page.empty());
}

// The path master.level resolves to id 12. A path that merely begins like a parameter's, such as
// master, matches nothing, so the third message adds no edit.
TEST_F(Editor, BeginAndEndEditByPath) {
    handler->clear();
    post(R"({"type":"halvo.beginEdit","path":"master.level"})");
    post(R"({"type":"halvo.endEdit","path":"master.level"})");
    post(R"({"type":"halvo.beginEdit","path":"master"})");
    EXPECT_EQ(handler->edits(), (std::vector<EditCall>{{EditCall::Begin, 12, 0}, {EditCall::End, 12, 0}}));
}

TEST_F(Editor, FactoryPresetsByExactId) {
    capture();
    // These ids miss by range, letter case, a leading zero, a trailing character or an absent
    // number. Matching is on the exact text, so none may start an edit.
    for (const char* id : {"factory-0", "factory-14", "Factory-1", "factory-01", "factory-1x", "factory-"}) {
        handler->clear();
        post(std::string(R"({"type":"halvo.loadFactoryPreset","id":")") + id + "\"}");
        EXPECT_TRUE(handler->edits().empty()) << id;
    }
    handler->clear();
    post(R"({"type":"halvo.loadFactoryPreset","id":"factory-13"})");
    const auto& e = handler->edits();
    // At least three entries are needed before indexing, since size() - 2 is unsigned and would
    // wrap on a shorter list.
    ASSERT_GE(e.size(), 3u);
    // The program parameter's gesture encloses the whole load: its Begin comes first, and its
    // Perform and End come last, after any edits in between. Row 12 of the 13 presets is the last,
    // hence the value 12 / 12 = 1.0.
    EXPECT_EQ(e.front(), (EditCall{EditCall::Begin, kProgram, 0}));
    EXPECT_EQ(e[e.size() - 2], (EditCall{EditCall::Perform, kProgram, 1.0}));
    EXPECT_EQ(e.back(), (EditCall{EditCall::End, kProgram, 0}));
    EXPECT_STREQ(ctl->presetState().currentId, "factory-13");
    EXPECT_FALSE(handler->restarts().empty());

    // The row is the number in the id minus one, and -1 means no such preset. Two-digit ids are
    // included so that factory-10 is not taken for factory-1.
    for (const auto& [id, row] : std::vector<std::pair<std::string, int>>{
             {"factory-1", 0}, {"factory-9", 8}, {"factory-10", 9}, {"factory-13", 12}, {"factory-00", -1}}) {
        EXPECT_EQ(PageBridge::factoryPresetRow(id), row) << id;
    }
}

// One subscribe message sets the feed mask and the rate, replays the lifecycle log to the page and
// polls the peer for transport. The requested 120 Hz is held to 30, while the 12 Hz asked for
// later is below the cap and kept.
TEST_F(Editor, SubscribeCapsTheRateReplaysTheLogAndAsksForAFreshTransport) {
    capture();
    peer->sent.clear();
    post(R"({"type":"halvo.diag.subscribe","feeds":["lifecycle","transport"],"hz":120})");
    EXPECT_EQ(ctl->feedMask(), halvo::kFeedLifecycle | halvo::kFeedTransport);
    EXPECT_EQ(ctl->feedHz(), 30);
    ASSERT_FALSE(page.empty());
    // The log replay must be the first message after subscribing, and it reaches back to the
    // controller's creation.
    EXPECT_NE(page[0].find("\"created\""), std::string::npos) << page[0];
    auto polls = peer->withId("halvo.diag.transportPoll");
    ASSERT_EQ(polls.size(), 1u);
    // The poll carries the reset flag, and once it is sent the controller no longer holds a reset
    // as pending.
    EXPECT_TRUE(polls[0].hasReset);
    EXPECT_EQ(polls[0].reset, 1);
    EXPECT_FALSE(ctl->transportResetPending());

    post(R"({"type":"halvo.diag.subscribe","feeds":["meters"],"hz":12})");
    EXPECT_EQ(ctl->feedHz(), 12);
    post(R"({"type":"halvo.diag.unsubscribe"})");
    EXPECT_EQ(ctl->feedMask(), 0u);
    EXPECT_EQ(ctl->feedHz(), 0);

    // Lifecycle events flow only while subscribed.
    post(R"({"type":"halvo.diag.subscribe","feeds":["lifecycle"]})");
    // Subscribing has just replayed the log, so the page is emptied here; otherwise the size check
    // below would count that replay as well.
    page.clear();
    // An editor error without a text is still logged, with "unknown" in its place.
    ctl->onEditorError(nullptr);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_NE(page[0].find("\"unknown\""), std::string::npos);
}

// The controller holds the latest fact even when nobody listens. Subscribing sends it at once and
// also makes the next fact count as changed, so the messages number 0, 1, 2 and then stay at 2,
// because a stopped transport with an equal fact sends nothing.
TEST_F(Editor, AfterASubscriptionTheNextTransportFactCountsAsChanged) {
    capture();
    halvo::TransportFact fact;
    fact.playing = 0;
    ctl->adoptTransportFact(fact);
    EXPECT_TRUE(pageOf("halvo.transport").empty()) << "no feed yet";

    post(R"({"type":"halvo.diag.subscribe","feeds":["transport"],"hz":30})");
    EXPECT_EQ(pageOf("halvo.transport").size(), 1u) << "the held fact at once";
    ctl->adoptTransportFact(fact);
    EXPECT_EQ(pageOf("halvo.transport").size(), 2u) << "the same fact again, yet new to the page";
    ctl->adoptTransportFact(fact);
    EXPECT_EQ(pageOf("halvo.transport").size(), 2u) << "stopped and unchanged: nothing";
}

TEST_F(Editor, BankMessagesGoToTheBankControlAfterThePresetRow) {
    capture();
    post(R"({"type":"halvo.getBankState"})");
    EXPECT_EQ(pageOf("halvo.bankState").size(), 1u);
    // An empty preset id falls through every row and ends with no effect.
    handler->clear();
    // The bank state answer from above is still recorded, so it must go before the page can be
    // checked for silence.
    page.clear();
    post(R"({"type":"halvo.loadFactoryPreset","id":""})");
    EXPECT_TRUE(handler->edits().empty());
    EXPECT_TRUE(page.empty());
}

TEST_F(Editor, GetStateAnswersWithTheStateAndLogsItsSize) {
    capture();
    post(R"({"type":"halvo.getState"})");
    auto state = pageOf("halvo.state");
    ASSERT_EQ(state.size(), 1u);
    const std::string prefix = R"({"type":"halvo.state","state":{)";
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix. It also ensures that the subtraction below cannot wrap.
    ASSERT_EQ(state[0].rfind(prefix, 0), 0u) << state[0];
    // The prefix already contains the state object's opening brace, so one is added back, and one
    // is taken off for the message's closing brace. For an empty state the message has 33 bytes
    // and the prefix 31: 33 - 31 + 1 - 1 = 2, the length of "{}".
    const std::size_t stateBytes = state[0].size() - prefix.size() + 1 - 1;  // the object minus the outer "}"
    EXPECT_EQ(ctl->presetState().lastStateBytes, static_cast<int64>(stateBytes));
    const auto& e = lastEvent();
    EXPECT_EQ(e.kind, halvo::kLifecycleStateSaved);
    ASSERT_NE(detail(e, "stateBytes"), nullptr);
    EXPECT_EQ(detail(e, "stateBytes")->number, static_cast<double>(stateBytes));
    EXPECT_STREQ(detail(e, "source")->text, "ui");
}

// Each parameter in the state gets a full gesture of Begin, Perform and End. Unlike a setParam,
// each is also reported back to the page, followed by one bank state that names the restore.
TEST_F(Editor, SetStateEditsEachHeldParameterAndTellsThePage) {
    capture();
    handler->clear();
    const std::string text =
        R"({"type":"halvo.setState","state":{"params":{"master.level":0.5,"tuning.mode":1,"ombak.rate":10}}})";
    post(text);
    EXPECT_EQ(pageOf("halvo.paramChanged").size(), 3u);
    int begins = 0;
    int performs = 0;
    int ends = 0;
    for (const EditCall& c : handler->edits()) {
        begins += c.kind == EditCall::Begin;
        performs += c.kind == EditCall::Perform;
        ends += c.kind == EditCall::End;
    }
    EXPECT_EQ(begins, 3);
    EXPECT_EQ(performs, 3);
    EXPECT_EQ(ends, 3);
    EXPECT_DOUBLE_EQ(ctl->getParamNormalized(12), 0.5);
    // The document holds plain values: tuning.mode 1 out of 0 to 4 gives 0.25, and ombak.rate 10
    // gives 0.5.
    EXPECT_DOUBLE_EQ(ctl->getParamNormalized(kTuningMode), 0.25);
    EXPECT_DOUBLE_EQ(ctl->getParamNormalized(5), 0.5);
    auto bank = pageOf("halvo.bankState");
    ASSERT_EQ(bank.size(), 1u);
    EXPECT_NE(bank[0].find("\"restore\""), std::string::npos);
    const auto& e = lastEvent();
    EXPECT_EQ(e.kind, halvo::kLifecycleStateRestored);
    // On restore the logged size is that of the whole message text, whereas getState logs only the
    // state object.
    EXPECT_EQ(detail(e, "stateBytes")->number, static_cast<double>(text.size()));
}

// Note numbers are cut toward zero, so 61.9 becomes 61 and -3.5 becomes -3, and 1e300 is held at
// the largest 32-bit integer. The whole error output is compared, which also proves that the
// unknown type and the stimulus print nothing.
TEST_F(Editor, NotesMalformedTextsAndUnknownTypesOnlyReport) {
    capture();
    peer->sent.clear();
    handler->clear();
    testing::internal::CaptureStderr();
    post(R"({"type":"halvo.noteOn","note":61.9,"velocity":1})");
    post(R"({"type":"halvo.noteOff","note":-3.5})");
    post(R"({"type":"halvo.noteOn","note":1e300})");
    post("{\"type\":");
    post(R"({"type":"halvo.somethingElse","path":"master.level","value":1})");
    post(R"({"type":"halvo.diag.stimulus","stimulus":{"kind":"click"}})");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "halvo-plugin-shell: bridge halvo.noteOn note=61\n"
              "halvo-plugin-shell: bridge halvo.noteOff note=-3\n"
              "halvo-plugin-shell: bridge halvo.noteOn note=2147483647\n"
              "halvo-plugin-shell: malformed bridge message (8 bytes)\n");
    EXPECT_TRUE(peer->sent.empty());
    EXPECT_TRUE(handler->edits().empty());
    EXPECT_TRUE(page.empty());
}

TEST_F(Editor, ExportedFunctionsRefuseWhatIsNoControllerOfOurs) {
    EXPECT_EQ(halvoDiagnosticBridgeAbiVersion(), 2);
    EXPECT_EQ(halvoTickDiagnosticCadence(nullptr), 0);
    EXPECT_EQ(halvoDeliverDiagnosticBridgeMessage(nullptr, "{}", 2), 0);
    EXPECT_EQ(halvoDeliverDiagnosticBridgeMessage(unknown(), nullptr, 2), 0);
    // The component handler is a valid object but not a controller, so the install must return 0
    // instead of treating it as one.
    EXPECT_EQ(halvoInstallDiagnosticBridgeSink(handler.get(), &Editor::record, this), 0);
    EXPECT_EQ(halvoTickDiagnosticCadence(unknown()), 1);

    capture();
    // Installing a null function removes the sink and still counts as success. The ready message
    // that follows is handled without output.
    EXPECT_EQ(halvoInstallDiagnosticBridgeSink(unknown(), nullptr, this), 1);
    post(R"({"type":"halvo.ready"})");
    EXPECT_TRUE(page.empty());
    EXPECT_FALSE(PageBridge::hasSink(*ctl));
}

// The addresses of the two counters serve as owner keys and are only compared. A second install
// replaces the first sink, so the ready message raises only the second counter.
TEST_F(Editor, AnOwnerClearsOnlyItsOwnSink) {
    int first = 0;
    int second = 0;
    PageBridge::installOwnedSink(*ctl, &first, [&](const std::string&) { ++first; });
    EXPECT_TRUE(PageBridge::sinkOwnedBy(*ctl, &first));
    PageBridge::installOwnedSink(*ctl, &second, [&](const std::string&) { ++second; });
    EXPECT_FALSE(PageBridge::sinkOwnedBy(*ctl, &first));
    EXPECT_TRUE(PageBridge::sinkOwnedBy(*ctl, &second));
    post(R"({"type":"halvo.ready"})");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // This also replaces the lambda that refers to the local counter before that counter goes out
    // of scope.
    capture();  // a harness's sink belongs to no view
    EXPECT_FALSE(PageBridge::sinkOwnedBy(*ctl, &second));
}

}  // namespace
}  // namespace edtest
