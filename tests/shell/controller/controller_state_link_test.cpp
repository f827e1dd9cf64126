// The controller's state operations, the processor's messages and the bank bridge.

#include <chrono>
#include <cstring>
#include <thread>

#include "shell/documents/halvo_state_chunk.h"
#include "tests/shell/controller/controller_fixture.h"

namespace ctltest {
namespace {

// Copies the characters without a terminator, so the stream's length is exactly text.size().
Ref<vhost::MemoryStream> streamOf(const std::string& text) {
    return makeHost<vhost::MemoryStream>(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string bytesOf(const vhost::MemoryStream& s) { return std::string(s.bytes().begin(), s.bytes().end()); }

// Fields not set here keep their defaults. The tests compare against this map, so its values must
// stay in step with the cc 74 expected below.
halvo::CcMap oneBinding() {
    halvo::CcMap map;
    map.count = 1;
    map.bindings[0].cc = 74;
    map.bindings[0].paramIndex = 5;
    return map;
}

// Bit 0 of mask goes with values[0]: the JSON written from this pad holds one entry,
// "transpose":-2, and none for the other values.
halvo::SamplerPadOverrides onePad() {
    halvo::SamplerPadOverride pad;
    pad.name = "kick";
    pad.mask = 1;
    pad.values[0] = -2;
    return {pad};
}

// ---- state ----------------------------------------------------------------------

TEST_F(Controller, GetStateWritesOnlyWhatTheControllerHolds) {
    start();
    auto fresh = makeHost<vhost::MemoryStream>();
    ASSERT_EQ(ctl->getState(fresh.get()), kResultOk);
    // A controller with nothing to save still writes a valid, empty object rather than an empty
    // stream. setState treats these two differently.
    EXPECT_EQ(bytesOf(*fresh), "{}");

    ctl->adoptCcMap(oneBinding(), false);
    auto withMap = makeHost<vhost::MemoryStream>();
    ASSERT_EQ(ctl->getState(withMap.get()), kResultOk);
    std::string map;
    // The expected text comes from the same writer that the controller's map format is built on,
    // so this pins the wrapping around the map and not the map's own layout.
    halvo::writeCcMapJson(map, oneBinding());
    EXPECT_EQ(bytesOf(*withMap), "{\"ccMap\":" + map + "}");

    ctl->bankControl().adoptRestoredPadOverrides(onePad());
    auto both = makeHost<vhost::MemoryStream>();
    // The document is longer than 7 bytes, so getState has to go on writing from where the last
    // call stopped; the count of write calls below shows that it did.
    both->setWriteChunk(7);  // a stream that takes a few bytes per call
    ASSERT_EQ(ctl->getState(both.get()), kResultOk);
    EXPECT_EQ(bytesOf(*both), "{\"ccMap\":" + map + ",\"sampler\":{\"v\":1,\"pads\":{\"kick\":{\"transpose\":-2}}}}");
    EXPECT_GT(both->writeCalls(), 1);

    // Read back by a fresh controller: both survive.
    auto other = Ref<halvo::HalvoController>::adopt(new halvo::HalvoController());
    ASSERT_EQ(other->initialize(host.get()), kResultOk);
    // The stream still stands at the end of what was written.
    both->rewind();
    // Short reads on the way back: a piece of 5 bytes must not be taken for the end of the
    // document.
    both->setReadChunk(5);
    ASSERT_EQ(other->setState(both.get()), kResultOk);
    EXPECT_TRUE(other->hasCcMap());
    EXPECT_EQ(other->ccMap().bindings[0].cc, 74);
    ASSERT_EQ(other->bankControl().pads().size(), 1u);
    EXPECT_EQ(other->bankControl().pads()[0].name, "kick");
    // This controller was initialized here and TearDown looks after ctl alone, so it is ended by
    // hand.
    other->terminate();

    // Only pads, no CC map.
    auto pads = Ref<halvo::HalvoController>::adopt(new halvo::HalvoController());
    // Never initialized, so this also shows that getState needs no host, and there is nothing to
    // terminate.
    pads->bankControl().adoptRestoredPadOverrides(onePad());
    auto s = makeHost<vhost::MemoryStream>();
    ASSERT_EQ(pads->getState(s.get()), kResultOk);
    EXPECT_EQ(bytesOf(*s), "{\"sampler\":{\"v\":1,\"pads\":{\"kick\":{\"transpose\":-2}}}}");
}

TEST_F(Controller, GetStateFailsWhenTheStreamTakesTooFewBytes) {
    start();
    EXPECT_EQ(ctl->getState(nullptr), kResultFalse);
    auto full = makeHost<vhost::MemoryStream>();
    // Even the smallest document, "{}", has two bytes, so a capacity of 1 forces a partial write.
    // That must be reported as a failure, or the host would keep a cut-off state.
    full->setWriteCapacity(1);
    EXPECT_EQ(ctl->getState(full.get()), kResultFalse);
}

TEST_F(Controller, SetStateReadsBackTheDocumentAndRefusesBrokenOnes) {
    start();
    EXPECT_EQ(ctl->setState(nullptr), kResultFalse);
    auto empty = makeHost<vhost::MemoryStream>();
    // A stream without bytes counts as no state at all: it is accepted, and the page is told
    // nothing.
    EXPECT_EQ(ctl->setState(empty.get()), kResultOk);
    EXPECT_TRUE(pageOf("halvo.bankState").empty());

    // Gives the controller something to lose, so the next checks can show that a broken document
    // leaves it in place.
    ctl->bankControl().adoptRestoredPadOverrides(onePad());
    auto broken = streamOf("{\"ccMap\":");
    // The document has to be parsed completely before anything is applied. Applying as it goes
    // would leave the controller half restored on this input.
    EXPECT_EQ(ctl->setState(broken.get()), kResultFalse);
    EXPECT_FALSE(ctl->hasCcMap());
    EXPECT_EQ(ctl->bankControl().pads().size(), 1u);
    EXPECT_TRUE(page.empty());

    auto object = streamOf("{}");
    // An object without a "sampler" entry is a full document that says there are no pads, so the
    // pad set above is removed and the page hears of a restore.
    EXPECT_EQ(ctl->setState(object.get()), kResultOk);
    EXPECT_TRUE(ctl->bankControl().pads().empty());
    auto states = pageOf("halvo.bankState");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_NE(states[0].find("\"reason\":\"restore\""), std::string::npos);
}

TEST_F(Controller, ComponentStateMirrorsTheProcessorWithoutTellingTheHost) {
    start();
    ctl->setFeedSubscription(halvo::kFeedLifecycle, 0);
    const std::string doc = "{\"params\":{\"ir.instrument\":5}}";
    auto s = streamOf(doc);
    handler->clear();
    ASSERT_EQ(ctl->setComponentState(s.get()), kResultOk);
    // Parameter 0 has 10 steps, so the plain value 5 becomes 5 / 10 = 0.5.
    EXPECT_DOUBLE_EQ(ctl->getParamNormalized(0), 0.5);
    // Parameters that the document does not name stand at their defaults after the restore.
    for (ParamID i = 1; i < 20; ++i) EXPECT_EQ(ctl->getParamNormalized(i), halvo::HALVO_PARAMS[i].defaultNormalized);
    // The host gave this state itself; edits sent back would look like changes made by the user.
    EXPECT_TRUE(handler->edits().empty());
    auto changed = pageOf("halvo.paramChanged");
    // One text for the one parameter that moved. The others already had their default values and
    // are not announced.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_NE(changed[0].find("\"ir.instrument\""), std::string::npos);
    EXPECT_EQ(pageOf("halvo.bankState").size(), 1u);
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleStateRestored);
    EXPECT_STREQ(detail(lastEvent(), "source")->text, "component");
    // Event details hold numbers as double, hence the cast.
    EXPECT_EQ(detail(lastEvent(), "stateBytes")->number, static_cast<double>(doc.size()));
    EXPECT_EQ(ctl->presetState().lastStateBytes, static_cast<int64>(doc.size()));

    // A broken document changes nothing at all.
    page.clear();
    // Taken after the successful restore, so that any event from the two failing calls would show.
    const auto events = ctl->lifecycleLog().count();
    auto broken = streamOf("{\"params\":{\"ir.instrument\":");
    EXPECT_EQ(ctl->setComponentState(broken.get()), kResultFalse);
    EXPECT_EQ(ctl->setComponentState(nullptr), kResultFalse);
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(ctl->lifecycleLog().count(), events);
}

TEST_F(Controller, StateReadsGoOnUntilAReadDeliversNothing) {
    start();
    // A document of exactly 4,096 bytes and one just below, each behind a stream
    // that also delivers short pieces.
    for (std::size_t size : {std::size_t{4096}, std::size_t{4095}, std::size_t{9000}}) {
        // Pads with spaces between the two closing braces, where JSON allows them. The text so far
        // has 29 bytes, so for 4,096 it adds 4,066 spaces and then the brace. As the last byte
        // closes the object, a read that stops early cannot parse.
        std::string doc = "{\"params\":{\"ir.instrument\":2}";
        doc += std::string(size - doc.size() - 1, ' ');
        doc += '}';
        ASSERT_EQ(doc.size(), size);
        for (int32 chunk : {0, 1000}) {
            auto s = streamOf(doc);
            // With 1000, the 4,096 bytes arrive as four full pieces and one of 96. A reader that
            // stops at the first short piece would lose the rest.
            s->setReadChunk(chunk);
            ASSERT_EQ(ctl->setComponentState(s.get()), kResultOk) << size << " " << chunk;
            // The recorded size is the number of bytes read, so it shows directly whether the
            // whole stream was taken.
            EXPECT_EQ(ctl->presetState().lastStateBytes, static_cast<int64>(size));
        }
    }
}

// ---- processor messages -----------------------------------------------------------

TEST_F(Controller, HostFactsRecordTheirChangeAndKeepTheControllersIdentity) {
    start(true, u"pluginval");
    halvo::HostFacts facts;
    // A name that must lose: the controller knows its host from its own context and keeps that
    // name when facts arrive from the processor.
    std::strcpy(facts.hostName, "processor's idea");
    facts.sampleRate = 48000;
    ASSERT_EQ(deliver(message("halvo.diag.hostFacts", &facts, sizeof facts)), kResultOk);
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleSampleRateChanged);
    EXPECT_EQ(detail(lastEvent(), "sampleRate")->number, 48000);
    // No rate was known before this message, which the event shows as 0.
    EXPECT_EQ(detail(lastEvent(), "previous")->number, 0);
    EXPECT_EQ(ctl->hostFacts().sampleRate, 48000);
    EXPECT_STREQ(ctl->hostFacts().hostName, "pluginval");
    // Derived from the host name given to start, not from the message.
    EXPECT_EQ(ctl->hostFacts().validatorHost, halvo::kValidatorPluginval);
    // Before any hello the page hears nothing of it.
    EXPECT_TRUE(pageOf("halvo.hostChanged").empty());

    // A wrong size is ignored.
    const auto count = ctl->lifecycleLog().count();
    // Changed first, so that a message taken by mistake would be visible in the stored rate.
    facts.sampleRate = 96000;
    // The bytes are copied into a fixed structure, so the size has to match exactly. A mismatch,
    // like the missing attribute on the next line, is dropped while the call still returns
    // kResultOk.
    EXPECT_EQ(deliver(message("halvo.diag.hostFacts", &facts, sizeof facts - 1)), kResultOk);
    EXPECT_EQ(deliver(message("halvo.diag.hostFacts", nullptr, 0, false)), kResultOk);
    EXPECT_EQ(ctl->hostFacts().sampleRate, 48000);
    EXPECT_EQ(ctl->lifecycleLog().count(), count);
}

TEST_F(Controller, HostFactDetailsNameTheChange) {
    start();
    halvo::HostFacts facts;
    facts.sampleRate = 44100;
    facts.maxBlockFrames = 512;
    facts.addBus("out0", false, 2, true, "stereo");
    // Sets the starting point. The facts are sent whole, and the controller finds what changed by
    // comparing them with the previous ones.
    deliver(message("halvo.diag.hostFacts", &facts, sizeof facts));
    // One field changes per message from here on, so the newest event can be tied to that field.
    facts.latencySamples = 64;
    deliver(message("halvo.diag.hostFacts", &facts, sizeof facts));
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleLatencyChanged);
    EXPECT_EQ(detail(lastEvent(), "latencySamples")->number, 64);
    EXPECT_EQ(detail(lastEvent(), "reported")->flag, 1);
    facts.maxBlockFrames = 1024;
    deliver(message("halvo.diag.hostFacts", &facts, sizeof facts));
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleBlockSizeChanged);
    EXPECT_EQ(detail(lastEvent(), "previous")->number, 512);
}

TEST_F(Controller, TransportFactsRecordTempoChangesAndReachASubscribedPage) {
    start();
    halvo::TransportFact fact;
    fact.capabilityTempo = 1;
    fact.tempo = 120;
    const auto before = ctl->lifecycleLog().count();
    deliver(message("halvo.diag.transport", &fact, sizeof fact));
    EXPECT_EQ(ctl->lifecycleLog().count(), before);  // the first fact records nothing
    EXPECT_TRUE(pageOf("halvo.transport").empty());  // no subscription
    // Now there is a tempo to compare with, and 120 to 90 makes an event even though no page has
    // subscribed to transport.
    fact.tempo = 90;
    deliver(message("halvo.diag.transport", &fact, sizeof fact));
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleTempoChanged);
    EXPECT_EQ(detail(lastEvent(), "tempo")->number, 90);
    EXPECT_EQ(detail(lastEvent(), "previous")->number, 120);

    ctl->setFeedSubscription(halvo::kFeedTransport, 0);
    fact.tempo = 100;  // changed: sent at once
    deliver(message("halvo.diag.transport", &fact, sizeof fact));
    EXPECT_EQ(pageOf("halvo.transport").size(), 1u);
    // Unchanged while stopped: not repeated.
    fact.atFrame = 512;
    deliver(message("halvo.diag.transport", &fact, sizeof fact));
    deliver(message("halvo.diag.transport", &fact, sizeof fact));
    EXPECT_EQ(pageOf("halvo.transport").size(), 1u);
    // A wrong size is ignored.
    unsigned char longer[sizeof fact + 1] = {};
    std::memcpy(longer, &fact, sizeof fact);
    deliver(message("halvo.diag.transport", longer, sizeof longer));
    EXPECT_EQ(pageOf("halvo.transport").size(), 1u);

    // Unchanged while playing: repeated, at most once per feed interval (100 ms at 10 Hz).
    ctl->setFeedSubscription(halvo::kFeedTransport, 10);
    fact.playing = 1;  // changed: sent at once
    deliver(message("halvo.diag.transport", &fact, sizeof fact));
    EXPECT_EQ(pageOf("halvo.transport").size(), 2u);
    // Arrives right after the text sent for the change to playing, well inside the 100 ms, so it
    // is held back.
    fact.atFrame = 1024;  // a running position only: unchanged
    deliver(message("halvo.diag.transport", &fact, sizeof fact));
    EXPECT_EQ(pageOf("halvo.transport").size(), 2u);
    // 120 ms leaves some margin over the 100 ms interval. The same fact is then sent again because
    // it is playing; when stopped it would stay silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    deliver(message("halvo.diag.transport", &fact, sizeof fact));
    EXPECT_EQ(pageOf("halvo.transport").size(), 3u);
}

TEST_F(Controller, RuntimeReportsAreTakenOnlyAsOneBoundedJsonObject) {
    start();
    const std::string good = "{\"schema\":\"halvo-runtime-health/v1\",\"failed\":false}";
    ASSERT_EQ(deliver(message("halvo.runtimeDiagnostics", good)), kResultOk);
    EXPECT_EQ(ctl->runtimeReport(), good);
    ASSERT_EQ(pageOf("halvo.runtimeDiagnostics").size(), 1u);
    // The report is placed in the envelope as it came, not as a quoted string. That is why
    // anything but one complete object has to be refused: it would break the text around it.
    EXPECT_EQ(pageOf("halvo.runtimeDiagnostics")[0], "{\"type\":\"halvo.runtimeDiagnostics\",\"report\":" + good + "}");
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleRuntimeDiagnostic);

    // The opening {"pad":" has 8 characters and the closing "} has 2, so 65,526 letters bring the
    // text to exactly 65,536 bytes, the largest size taken.
    std::string largest = "{\"pad\":\"" + std::string(65536 - 10, 'x') + "\"}";
    ASSERT_EQ(largest.size(), 65536u);
    deliver(message("halvo.runtimeDiagnostics", largest));
    EXPECT_EQ(ctl->runtimeReport(), largest);

    std::string deep32, deep33;
    // Builds 32 nested objects around the number 1. One more level gives deep33, so the two texts
    // stand on either side of the depth limit.
    for (int i = 0; i < 32; ++i) deep32 += "{\"a\":";
    deep32 += "1" + std::string(32, '}');
    deep33 = "{\"a\":" + deep32 + "}";
    const std::string refused[] = {
        largest + " ",  // 65,537 bytes
        "",
        "[1,2]",
        "\"text\"",
        "{} x",
        "{};alert(1)",
        "{\"a\":1",
        deep33,
    };
    for (const std::string& text : refused) {
        page.clear();
        deliver(message("halvo.runtimeDiagnostics", text));
        // A refused report does not clear the last good one, and the page gets no text about it.
        EXPECT_EQ(ctl->runtimeReport(), largest) << text.substr(0, 40);
        EXPECT_TRUE(page.empty());
    }
    // Depth 32 is still accepted, and so is white space around the object. The report is kept byte
    // for byte, white space included.
    deliver(message("halvo.runtimeDiagnostics", " " + deep32 + "\n"));
    EXPECT_EQ(ctl->runtimeReport(), " " + deep32 + "\n");
}

TEST_F(Controller, LifecycleNamesFromAPeerAreCheckedAgainstTheVocabulary) {
    start();
    deliver(message("halvo.diag.lifecycle", std::string("stateSaved")));
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleStateSaved);
    const auto count = ctl->lifecycleLog().count();
    // A name that is too long, an empty one, an unknown one, and a known one followed by a zero
    // byte. The explicit length 12 keeps that zero and the x; a comparison that stopped at the
    // zero would take the last for "stateSaved".
    for (const std::string& name : {std::string(64, 'a'), std::string(""), std::string("noSuchKind"),
                                    std::string("stateSaved\0x", 12)}) {
        // Refused names still return kResultOk: the message id is known, and just its content is
        // dropped.
        EXPECT_EQ(deliver(message("halvo.diag.lifecycle", name)), kResultOk);
    }
    // This id is accepted too, but it adds nothing to the log.
    EXPECT_EQ(deliver(message("halvo.diag.signal", std::string("anything"))), kResultOk);
    EXPECT_EQ(ctl->lifecycleLog().count(), count);
    // Anything else is the base class's: an unknown id is refused, a null message invalid.
    EXPECT_EQ(deliver(message("halvo.somethingElse", std::string("x"))), kResultFalse);
    EXPECT_EQ(ctl->notify(nullptr), kInvalidArgument);
}

TEST_F(Controller, BankRepliesReachThePageAsBankState) {
    start();
    // The reply is the error code up to the line break, then a readable message. The code has to
    // reach the page without the rest.
    deliver(message("halvo.runtimeBankResult", std::string("bank-too-large\nthe engine refused")));
    auto states = pageOf("halvo.bankState");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_NE(states[0].find("\"error\":{\"code\":\"bank-too-large\""), std::string::npos);
}

TEST(ControllerAlone, TicksWithoutAHostSendNothing) {
    auto ctl = Ref<halvo::HalvoController>::adopt(new halvo::HalvoController());
    // initialize was never called, so there is no host to make a message with. The tick must
    // return quietly and leave no transport reset pending.
    ctl->tickCadence();  // no host context: no messages can be made
    EXPECT_FALSE(ctl->transportResetPending());
    // With no feed subscribed the cadence is 30 ticks a second.
    EXPECT_DOUBLE_EQ(ctl->cadenceIntervalSeconds(), 1.0 / 30);
}

// ---- bank bridge -------------------------------------------------------------------

TEST_F(Controller, BankBridgeEditsParametersAsOneUserEditEach) {
    start();
    halvo::HalvoController::BankBridge bridge(ctl.get());
    // Parameter 10 has 4 steps, so 2 becomes 2 / 4 = 0.5, while 7 and -1 are held to the ends, 1
    // and 0. The value 2.5 gives 0.625, so the bridge does not round to a step. Parameter 11 has
    // its low end at 100 and its middle at 550.
    struct Case {
        uint32 index;
        double plain;
        double normalized;
    } cases[] = {
        {10, 2, 0.5}, {10, 7, 1.0}, {10, -1, 0.0}, {10, 2.5, 0.625}, {11, 100, 0.0}, {11, 550, 0.5},
    };
    for (const Case& c : cases) {
        handler->clear();
        page.clear();
        bridge.editParam(c.index, c.plain);
        EXPECT_DOUBLE_EQ(ctl->getParamNormalized(c.index), c.normalized) << c.index << " " << c.plain;
        // Begin, perform and end, which a host takes as one complete gesture.
        ASSERT_EQ(handler->edits().size(), 3u);
        EXPECT_EQ(handler->edits()[1].value, ctl->getParamNormalized(c.index));
        EXPECT_EQ(pageOf("halvo.paramChanged").size(), 1u);  // once, not twice
    }
    // Converts back to the plain value: the last case left parameter 11 at 0.5, which reads as
    // 550.
    EXPECT_DOUBLE_EQ(bridge.readParam(11), 550);
    handler->clear();
    page.clear();
    // The valid indices end at 19. An edit beyond them does nothing, and a read gives 0.
    bridge.editParam(20, 1);
    EXPECT_TRUE(handler->edits().empty());
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(bridge.readParam(20), 0);
}

TEST_F(Controller, BankBridgeSendsRequestsAndPadsToTheProcessor) {
    start();
    halvo::HalvoController::BankBridge bridge(ctl.get());
    bridge.requestRuntimeBank("user-folder", "/banks/a", "", "marimba");
    auto requests = peer->withId("halvo.loadRuntimeBank");
    ASSERT_EQ(requests.size(), 1u);
    // The four fields are joined by line breaks, and an empty one keeps its place as an empty
    // line, so the receiver can tell them apart by position.
    EXPECT_EQ(requests[0].json, "user-folder\n/banks/a\n\nmarimba");

    // A field that would split the request differently never leaves.
    page.clear();
    // The line break inside the path would make five fields of four and push "hosted" into the
    // third place. The bridge answers the page itself instead of sending.
    bridge.requestRuntimeBank("user-folder", "/banks/a\nhosted", "", "");
    EXPECT_EQ(peer->withId("halvo.loadRuntimeBank").size(), 1u);
    auto states = pageOf("halvo.bankState");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_NE(states[0].find("\"code\":\"bank-missing\""), std::string::npos);

    EXPECT_TRUE(bridge.applyPadOverrides(onePad()));
    auto pads = peer->withId("halvo.padOverrides");
    ASSERT_EQ(pads.size(), 1u);
    // The message carries the bare pads object, without the "sampler" wrapper and version that the
    // saved state has.
    EXPECT_EQ(pads[0].json, "{\"kick\":{\"transpose\":-2}}");

    std::string path, error;
    // Reports failure through the return value and gives the reason in error.
    EXPECT_FALSE(bridge.pickFolder(path, error));
    EXPECT_EQ(error, "this build has no folder picker");
}

TEST(BankBridgeWithoutHost, ARequestThatCannotBeSentIsAnsweredMissing) {
    auto ctl = Ref<halvo::HalvoController>::adopt(new halvo::HalvoController());
    std::vector<std::string> page;
    ctl->setBridgeSink([&](const std::string& t) { page.push_back(t); });
    halvo::HalvoController::BankBridge bridge(ctl.get());
    // Goes through the bank control rather than the bridge made above, to show that the page still
    // gets an answer, with the path as the requested id, when no request can leave.
    ctl->bankControl().handleRuntimeBank("user-folder", "/banks/a", "", "", "");
    ASSERT_EQ(page.size(), 1u);
    EXPECT_NE(page[0].find("\"error\":{\"code\":\"missing\",\"requestedId\":\"/banks/a\"}"), std::string::npos);
    // No message can be made at all, so "missing" answers before the fields are looked at.
    page.clear();
    bridge.requestRuntimeBank("user-folder", "/banks/b\nhosted", "", "");
    ASSERT_EQ(page.size(), 1u);
    EXPECT_NE(page[0].find("\"code\":\"missing\""), std::string::npos);
    // The return value tells the caller that the pads did not reach the processor.
    EXPECT_FALSE(bridge.applyPadOverrides(onePad()));
}

TEST_F(Controller, ABankPresetSelectionIsCutForTheFactsButSentWhole) {
    start();
    halvo::HalvoController::BankBridge bridge(ctl.get());
    const std::string id(200, 'p');
    bridge.notePresetSelected(id, "Bank preset");
    // The facts hold the id in a fixed buffer, so of the 200 characters 95 and a terminator are
    // kept.
    EXPECT_EQ(std::strlen(ctl->presetState().currentId), 95u);
    EXPECT_STREQ(ctl->presetState().currentName, "Bank preset");
    EXPECT_EQ(lastEvent().kind, halvo::kLifecyclePresetLoaded);
    EXPECT_STREQ(detail(lastEvent(), "origin")->text, "bank");
    auto loaded = peer->withId("halvo.diag.presetLoaded");
    ASSERT_EQ(loaded.size(), 1u);
    // The message is made from the full id, not from the shortened copy, so the processor can
    // still tell apart ids that share their first 95 characters.
    EXPECT_EQ(loaded[0].json, id);
}

}  // namespace
}  // namespace ctltest
