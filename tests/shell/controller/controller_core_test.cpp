// The controller's start and end, parameters, factory presets, MIDI assignment,
// editor gate and cadence clock, against the test host's parts.

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/controller/halvo_web_view_gate.h"
#include "tests/shell/controller/controller_fixture.h"
#include "vst3/sdk/ustring.h"

namespace ctltest {
namespace {

using halvo::kFactoryPresetListId;

// A needle may sit anywhere in the name, as in "my auval run". Order matters where a name holds
// two of them, and case matters too: "Pluginval" matches while "PLUGINVAL" does not.
TEST(HostIdentity, NeedlesAreTestedInOrderAndCaseSensitively) {
    struct Case {
        const char* name;
        halvo::DiagnosticValidatorHost kind;
    } cases[] = {
        {"pluginval", halvo::kValidatorPluginval},
        {"Pluginval 1.0", halvo::kValidatorPluginval},
        {"my auval run", halvo::kValidatorAuval},
        {"Validator with auval", halvo::kValidatorAuval},  // "auval" comes first
        {"clap_validator", halvo::kValidatorClapValidator},
        {"clap-validator", halvo::kValidatorClapValidator},
        {"VST3 Validator", halvo::kValidatorSteinberg},
        {"halvo-probe", halvo::kValidatorHalvoProbe},
        {"PLUGINVAL", halvo::kValidatorNone},
        {"", halvo::kValidatorNone},
        {"Ardour", halvo::kValidatorNone},
    };
    for (const Case& c : cases) EXPECT_EQ(halvo::classifyHostName(c.name), c.kind) << c.name;
}

// The host hands over its name as UTF-16; the controller keeps it as narrow text and classifies it
// during initialize.
TEST_F(Controller, InitializeCapturesTheHostNameAndItsKind) {
    start(true, u"pluginval");
    EXPECT_STREQ(ctl->hostFacts().hostName, "pluginval");
    EXPECT_EQ(ctl->hostFacts().validatorHost, halvo::kValidatorPluginval);
}

// A context that cannot name itself must not make initialize fail. The 21 parameters are the 20
// table rows and the preset list.
TEST(ControllerWithoutHostApplication, KeepsAnEmptyNameAndKindNone) {
    auto loop = makeHost<vhost::RunLoop>();  // any FUnknown that is not a host application
    auto ctl = Ref<halvo::HalvoController>::adopt(new halvo::HalvoController());
    ASSERT_EQ(ctl->initialize(loop.get()), kResultOk);
    EXPECT_STREQ(ctl->hostFacts().hostName, "");
    EXPECT_EQ(ctl->hostFacts().validatorHost, halvo::kValidatorNone);
    EXPECT_EQ(ctl->getParameterCount(), 21);
    ctl->terminate();
}

TEST_F(Controller, ParametersUnitsAndProgramListPassWhatAValidatorChecks) {
    start();
    ASSERT_EQ(ctl->getParameterCount(), 21);
    std::set<ParamID> ids;
    for (int32 i = 0; i < ctl->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(ctl->getParameterInfo(i, info), kResultTrue);
        // insert reports false in second when the id is already in the set.
        EXPECT_TRUE(ids.insert(info.id).second) << "duplicate id " << info.id;
        EXPECT_LT(info.id, 0x80000000u) << "ids must be non-negative as int32";
        EXPECT_GT(strlen16(info.title), 0);
        // A list of n options has n - 1 steps, a continuous row none, and the
        // preset list one per preset after the first.
        const int32 steps = i >= 20 ? halvo::HALVO_FACTORY_PRESET_COUNT - 1
                            : halvo::HALVO_PARAMS[i].kind == halvo::HALVO_PARAM_LIST
                                ? halvo::HALVO_PARAMS[i].optionCount - 1
                                : 0;
        EXPECT_EQ(info.stepCount, steps) << info.id;
        EXPECT_GE(info.defaultNormalizedValue, 0.0);
        EXPECT_LE(info.defaultNormalizedValue, 1.0);
        if (i < 20) {
            // For the table rows, id and index are the same number. Presets, CC bindings and page
            // messages rely on this when they use one as the other.
            EXPECT_EQ(info.id, static_cast<ParamID>(i));
            EXPECT_TRUE(info.flags & ParameterInfo::kCanAutomate);
        }
        // Every step has a text the host can show and read back.
        String128 text{};
        EXPECT_EQ(ctl->getParamStringByValue(info.id, info.defaultNormalizedValue, text), kResultTrue);
    }
    // The preset list is found by its index, 20, but answers to the id of the program list, so
    // host code must take the id from the info.
    ParameterInfo pc{};
    ASSERT_EQ(ctl->getParameterInfo(20, pc), kResultTrue);
    EXPECT_EQ(pc.id, static_cast<ParamID>(kFactoryPresetListId));
    // Thirteen presets make twelve steps, matching programCount below.
    EXPECT_EQ(pc.stepCount, 12);
    EXPECT_FALSE(pc.flags & ParameterInfo::kCanAutomate);
    EXPECT_TRUE(pc.flags & ParameterInfo::kIsList);
    EXPECT_TRUE(pc.flags & ParameterInfo::kIsProgramChange);

    ASSERT_EQ(ctl->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(ctl->getUnitInfo(0, unit), kResultTrue);
    EXPECT_EQ(unit.id, kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    // This link ties the program list to the root unit, and the list id is also the id of the
    // program change parameter.
    EXPECT_EQ(unit.programListId, kFactoryPresetListId);
    EXPECT_EQ(std::u16string(unit.name), u"Root");

    ASSERT_EQ(ctl->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(ctl->getProgramListInfo(0, list), kResultTrue);
    EXPECT_EQ(list.id, kFactoryPresetListId);
    EXPECT_EQ(list.programCount, 13);
    EXPECT_EQ(std::u16string(list.name), u"Factory Presets");
    const char16_t* names[] = {u"Gender Barung", u"Bonang Panerus", u"Gong Ageng", u"Saron Barung", u"Kenong",
                               u"Peking", u"Kempul Suwuk", u"Bell Tower", u"Vibraphone Dream", u"Gender Panerus",
                               u"Demung", u"Gong Suwukan", u"Kempul Rim"};
    for (int32 i = 0; i < 13; ++i) {
        String128 name{};
        ASSERT_EQ(ctl->getProgramName(kFactoryPresetListId, i, name), kResultTrue);
        EXPECT_EQ(std::u16string(name), names[i]);
    }
    // The controller answers both of its own interfaces.
    EXPECT_TRUE(vhost::queryRef<IMidiMapping>(static_cast<IEditController*>(ctl.get())));
    EXPECT_TRUE(vhost::queryRef<IUnitInfo>(static_cast<IEditController*>(ctl.get())));
    EXPECT_TRUE(ctl->isTypeOf("EditControllerEx1"));
    EXPECT_TRUE(ctl->isTypeOf("FObject"));
    // isTypeOf climbs through the base classes, while isA compares only the object's own class, so
    // a base class name is refused.
    EXPECT_FALSE(ctl->isA("EditController"));
}

// The row is the value times 12, rounded: 0.04 gives 0.48 and row 0, 0.96 gives 11.52 and row 12,
// and 0.4583333333333333 gives 5.5 and row 6. The host sees one edit gesture for each table
// parameter, then a single restart.
TEST_F(Controller, ProgramChangeAppliesTheNearestPresetWithTwentyEditsAndOneRestart) {
    start();
    struct Case {
        double value;
        uint32 row;
    } cases[] = {{0.5, 6}, {1.0, 12}, {0.04, 0}, {0.0, 0}, {0.96, 12}, {0.4583333333333333, 6}};
    for (const Case& c : cases) {
        // The recorders add up across calls, so they are emptied for each case to make the counts
        // below belong to one preset change.
        handler->clear();
        peer->sent.clear();
        page.clear();
        ASSERT_EQ(ctl->setParamNormalized(kFactoryPresetListId, c.value), kResultOk);
        const auto& preset = halvo::HALVO_FACTORY_PRESETS[c.row];
        EXPECT_STREQ(ctl->presetState().currentId, preset.id) << c.value;
        // Twenty parameters with a begin, a perform and an end each make 60 calls, so parameter i
        // owns entries 3i to 3i + 2.
        ASSERT_EQ(handler->edits().size(), 60u);
        for (int i = 0; i < 20; ++i) {
            const auto id = static_cast<ParamID>(i);
            EXPECT_EQ(handler->edits()[3 * i], (vhost::EditCall{vhost::EditCall::Begin, id, 0}));
            EXPECT_EQ(handler->edits()[3 * i + 1], (vhost::EditCall{vhost::EditCall::Perform, id, preset.normalized[i]}));
            EXPECT_EQ(handler->edits()[3 * i + 2], (vhost::EditCall{vhost::EditCall::End, id, 0}));
            EXPECT_EQ(ctl->getParamNormalized(id), preset.normalized[i]);
        }
        // One notice covers the whole change, so the host rereads its values once and not twenty
        // times.
        EXPECT_EQ(handler->restarts(), std::vector<int32>{kParamValuesChanged});
        auto loaded = peer->withId("halvo.diag.presetLoaded");
        ASSERT_EQ(loaded.size(), 1u);
        // The message must carry its JSON attribute even when the text is empty; a missing
        // attribute would be a different message.
        EXPECT_TRUE(loaded[0].hasJson);
        EXPECT_EQ(loaded[0].json, "");
        EXPECT_EQ(pageOf("halvo.paramChanged").size(), 20u);
        EXPECT_FALSE(ctl->presetDirty());
    }
    const auto& e = lastEvent();
    EXPECT_EQ(e.kind, halvo::kLifecyclePresetLoaded);
    EXPECT_STREQ(detail(e, "origin")->text, "factory");
    // The last case in the table, 0.4583333333333333, selected row 6.
    EXPECT_EQ(detail(e, "index")->number, 6);
}

// Turning NaN or a double out of range into an integer is undefined in C++, so such values have to
// be settled before any conversion. NaN and negatives end on row 0, huge values and infinity on
// the last row, 12.
TEST_F(Controller, ProgramChangeValuesThatAreNoNumberSaturate) {
    EXPECT_EQ(halvo::programChangeRow(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(halvo::programChangeRow(-5), 0u);
    EXPECT_EQ(halvo::programChangeRow(1e300), 12u);
    EXPECT_EQ(halvo::programChangeRow(std::numeric_limits<double>::infinity()), 12u);
    EXPECT_EQ(halvo::programChangeRow(0.04), 0u);
    // 1/24 times 12 is 0.5, which goes up to row 1, while 0.04 on the line above gives 0.48 and
    // stays at 0.
    EXPECT_EQ(halvo::programChangeRow(1.0 / 24), 1u);  // a half goes away from zero
}

// Dirty is a matter of values, not of whether an edit took place: putting parameter 5 back to its
// exact earlier value makes the preset clean again.
TEST_F(Controller, PresetDirtyFollowsTheParametersExactly) {
    start();
    EXPECT_FALSE(ctl->presetDirty());
    ctl->applyFactoryPreset(2);
    EXPECT_FALSE(ctl->presetDirty());
    const double before = ctl->getParamNormalized(5);
    ctl->setParamNormalized(5, 0.9);
    EXPECT_TRUE(ctl->presetDirty());
    ctl->setParamNormalized(5, before);
    EXPECT_FALSE(ctl->presetDirty());
    handler->clear();
    // Rows run from 0 to 12, so 13 is the first one past the end.
    ctl->applyFactoryPreset(13);  // no such row: nothing
    EXPECT_TRUE(handler->edits().empty());
}

// The page gets the plain value next to the normalized one, which is passed on as given and not
// snapped: 0.4 and 0.6 on the fixed velocity row become 0 and 1 but are still sent as 0.4 and 0.6.
TEST_F(Controller, ParamChangedReportsPlainValuesByTheRowsRules) {
    start();
    struct Case {
        ParamID id;
        double normalized;
        const char* text;
    } cases[] = {
        {0, 0.55, R"({"type":"halvo.paramChanged","path":"ir.instrument","value":6,"normalized":0.55})"},
        {5, 0.15, R"({"type":"halvo.paramChanged","path":"ombak.rate","value":3,"normalized":0.15})"},
        {16, 0.4, R"({"type":"halvo.paramChanged","path":"performance.fixedVelocity","value":0,"normalized":0.4})"},
        {16, 0.6, R"({"type":"halvo.paramChanged","path":"performance.fixedVelocity","value":1,"normalized":0.6})"},
        {11, 1.0, R"({"type":"halvo.paramChanged","path":"tuning.baseFreq","value":880,"normalized":1})"},
    };
    for (const Case& c : cases) {
        page.clear();
        ctl->sendParamChanged(c.id, c.normalized);
        ASSERT_EQ(page.size(), 1u);
        // Whole strings are compared, so key order and number format count too: 880 and 1 go out
        // without a decimal point.
        EXPECT_EQ(page[0], c.text);
    }
    page.clear();
    // Table ids end at 19. Neither 20 nor the preset list has a path to report, so nothing is
    // sent.
    ctl->sendParamChanged(20, 0.5);
    ctl->sendParamChanged(kFactoryPresetListId, 0.5);
    EXPECT_TRUE(page.empty());
}

TEST_F(Controller, ThePagesOwnEditIsNotEchoedButTheHostsNextOneIs) {
    start();
    // The mark set here is used up by the first matching change. The second call has the same id
    // and value but no mark left, so it counts as the host's and reaches the page.
    ctl->setPendingEdit(10, 0.5);
    ASSERT_EQ(ctl->setParamNormalized(10, 0.5), kResultOk);
    EXPECT_TRUE(page.empty());
    ASSERT_EQ(ctl->setParamNormalized(10, 0.5), kResultOk);
    EXPECT_EQ(page.size(), 1u);
    // An unknown id is refused before anything is sent, so the page count stays at 1.
    EXPECT_EQ(ctl->setParamNormalized(999, 0.5), kResultFalse);
    EXPECT_EQ(page.size(), 1u);
}

// The lookup takes the first usable binding in map order. Binding 0 therefore wins for its own
// channel, and binding 1, which leaves its channel at the default, catches cc 7 on the others.
TEST_F(Controller, MidiAssignmentAnswersFromTheCcMap) {
    start();
    halvo::CcMap map;
    map.count = 5;
    map.bindings[0] = {};  // cc 7 on channel 3 -> param 4
    map.bindings[0].cc = 7;
    map.bindings[0].channel = 3;
    map.bindings[0].paramIndex = 4;
    map.bindings[1].cc = 7;  // cc 7 on any channel -> param 5
    map.bindings[1].paramIndex = 5;
    map.bindings[2].cc = 1;  // disabled
    map.bindings[2].paramIndex = 6;
    map.bindings[2].enabled = 0;
    // Bindings 3 and 4 share cc 2, so the search must go on past the unusable one to reach
    // parameter 9.
    map.bindings[3].cc = 2;  // a parameter outside the table is passed over
    map.bindings[3].paramIndex = 20;
    map.bindings[4].cc = 2;
    map.bindings[4].paramIndex = 9;
    handler->clear();
    ctl->adoptCcMap(map, true);
    // This restart tells the host to ask for its MIDI assignments again; without it, a host could
    // keep using the old ones.
    EXPECT_EQ(handler->restarts(), std::vector<int32>{kMidiCCAssignmentChanged});
    EXPECT_EQ(peer->withId("halvo.ccMap").size(), 1u);
    EXPECT_EQ(pageOf("halvo.ccMapChanged").size(), 1u);
    // The event counts all the bindings in the map, the disabled one and the out-of-table one
    // included.
    EXPECT_EQ(detail(lastEvent(), "bindings")->number, 5);

    // Hosts number channels from 0 and bindings from 1, so host channel 2 is looked up as 3.
    struct Case {
        int32 bus;
        int16 channel;
        int16 cc;
        tresult result;
        ParamID id;
    } cases[] = {
        {0, 2, 7, kResultTrue, 4},   // host channel 2 is binding channel 3
        {0, 0, 7, kResultTrue, 5},   // any channel
        {0, 15, 7, kResultTrue, 5},
        {1, 2, 7, kResultFalse, 0},  // only bus 0
        {0, 0, 128, kResultFalse, 0},
        {0, 0, -1, kResultFalse, 0},
        {0, 0, 1, kResultFalse, 0},  // disabled
        {0, 0, 2, kResultTrue, 9},   // the out-of-table binding is skipped
        {0, 0, 3, kResultFalse, 0},
    };
    for (const Case& c : cases) {
        // The id starts at a value no case expects, so a success that leaves it unset fails the
        // comparison below.
        ParamID id = 12345;
        EXPECT_EQ(ctl->getMidiControllerAssignment(c.bus, c.channel, c.cc, id), c.result)
            << c.bus << " " << c.channel << " " << c.cc;
        if (c.result == kResultTrue) {
            EXPECT_EQ(id, c.id);
        }
    }
}

TEST_F(Controller, EditorWithoutABundleIsRefusedAndRecorded) {
    start();
    // The lifecycle feed is subscribed first so that the refusal also reaches the page as a
    // message, not just the log.
    ctl->setFeedSubscription(halvo::kFeedLifecycle, 30);
    EXPECT_EQ(ctl->createView("editor"), nullptr);
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleEditorError);
    EXPECT_STREQ(detail(lastEvent(), "reason")->text, "no ui bundle in plugin");
    EXPECT_EQ(pageOf("halvo.lifecycle").size(), 1u);
    // Only a request for "editor" counts as a failed opening. Another view name or a null one
    // returns nothing and leaves the log as it was.
    const auto count = ctl->lifecycleLog().count();
    EXPECT_EQ(ctl->createView("other"), nullptr);
    EXPECT_EQ(ctl->createView(nullptr), nullptr);
    EXPECT_EQ(ctl->lifecycleLog().count(), count);
}

// What the editor factory below was asked for: the controller and the root of each call.
std::vector<std::pair<halvo::HalvoController*, std::string>> gViewRequests;

// It returns null, so the result of createWebViewEditor looks the same with and without a factory.
// The recorded calls are what tell the two apart.
IPlugView* recordViewRequest(halvo::HalvoController* controller, const std::string& uiRoot) {
    gViewRequests.emplace_back(controller, uiRoot);
    return nullptr;
}

TEST(ControllerEditorFactory, TheViewComesFromTheFactoryTheControllerWasCreatedWith) {
    // The controller keeps a pointer to the factory, not a copy, as the address check below shows,
    // so the factory has to outlive it.
    static const halvo::EditorFactory factory{&recordViewRequest};
    gViewRequests.clear();
    // As the module creates it: the factory is the create function's context.
    FUnknown* made = halvo::HalvoController::createInstance(const_cast<halvo::EditorFactory*>(&factory));
    ASSERT_NE(made, nullptr);
    // The create function hands over a reference, and adopt takes it without adding another.
    auto with = Ref<halvo::HalvoController>::adopt(FCast<halvo::HalvoController>(made));
    ASSERT_TRUE(with);
    EXPECT_EQ(with->editorFactory(), &factory);
    EXPECT_EQ(halvo::createWebViewEditor(with.get(), "/ui/root"), nullptr);
    ASSERT_EQ(gViewRequests.size(), 1u);
    EXPECT_EQ(gViewRequests[0].first, with.get());
    EXPECT_EQ(gViewRequests[0].second, "/ui/root");

    // Without a factory there is no editor, whatever the root.
    auto without = Ref<halvo::HalvoController>::adopt(new halvo::HalvoController());
    EXPECT_EQ(without->editorFactory(), nullptr);
    EXPECT_EQ(halvo::createWebViewEditor(without.get(), "/ui/root"), nullptr);
    // Still one request, the one made through the first controller.
    EXPECT_EQ(gViewRequests.size(), 1u);
}

// Closing the editor drops the feed mask, the rate and the hello mark, so a page opened later has
// to introduce itself and subscribe afresh.
TEST_F(Controller, EditorNotificationsRecordAndCloseTheSubscription) {
    start();
    ctl->onEditorOpened();
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleEditorOpened);
    ctl->setFeedSubscription(halvo::kFeedLifecycle | halvo::kFeedTransport, 120);
    // The rate asked for was 120; the controller grants at most 30.
    EXPECT_EQ(ctl->feedHz(), 30);
    // A null reason is accepted and logged as "unknown".
    ctl->onEditorError(nullptr);
    EXPECT_STREQ(detail(lastEvent(), "reason")->text, "unknown");
    ctl->onEditorClosed();
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleEditorClosed);
    EXPECT_EQ(ctl->feedMask(), 0u);
    EXPECT_EQ(ctl->feedHz(), 0);
    EXPECT_FALSE(ctl->helloSent());
}

// Ticks fall at 33, 66 and 99 ms, so advancing by 100 gives three. Each one sends the peer a
// transport poll and a feed drain.
TEST_F(Controller, CadenceClockRunsOnTheHostsLoopUntilTerminate) {
    start(true);
    EXPECT_TRUE(ctl->cadenceClockRunning());
    EXPECT_EQ(loop->timerCount(), 1u);
    EXPECT_EQ(loop->advance(100), 3);  // every 33 ms
    auto polls = peer->withId("halvo.diag.transportPoll");
    ASSERT_EQ(polls.size(), 3u);
    // The reset field is present even when no reset is asked for, and then holds 0.
    EXPECT_TRUE(polls[0].hasReset);
    EXPECT_EQ(polls[0].reset, 0);
    EXPECT_EQ(peer->withId("halvo.diag.feedDrain").size(), 3u);

    EXPECT_EQ(ctl->terminate(), kResultOk);
    EXPECT_FALSE(ctl->cadenceClockRunning());
    // The timer has to leave the loop during terminate, since the host's loop may go on running
    // afterwards.
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_EQ(loop->advance(100), 0);
    // A second terminate records another "destroyed" and finds no clock to stop.
    const auto count = ctl->lifecycleLog().count();
    EXPECT_EQ(ctl->terminate(), kResultOk);
    EXPECT_EQ(ctl->lifecycleLog().count(), count + 1);
    EXPECT_EQ(lastEvent().kind, halvo::kLifecycleDestroyed);
}

// A host may offer its loop only when the editor's frame arrives. The first offer starts the
// clock; starting another on the second offer would double the polling.
TEST_F(Controller, WithoutALoopInTheContextTheClockWaitsForAPlugFrame) {
    start(false);
    EXPECT_FALSE(ctl->cadenceClockRunning());
    ctl->offerRunLoop(loop.get());
    EXPECT_TRUE(ctl->cadenceClockRunning());
    ctl->offerRunLoop(loop.get());  // a second offer changes nothing
    EXPECT_EQ(loop->timerCount(), 1u);
    EXPECT_EQ(loop->advance(34), 1);
}

// terminate is never called here. The destructor must take the timer off the loop, or the later
// advance would call into a controller that no longer exists.
TEST(ControllerLifetime, DestroyingARunningControllerStopsItsClock) {
    auto loop = makeHost<vhost::RunLoop>();
    auto host = makeHost<vhost::HostApplication>();
    host->setRunLoop(loop.get());
    {
        auto ctl = Ref<halvo::HalvoController>::adopt(new halvo::HalvoController());
        ASSERT_EQ(ctl->initialize(host.get()), kResultOk);
        EXPECT_EQ(loop->timerCount(), 1u);
    }
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_EQ(loop->advance(100), 0);
}

TEST(CadenceClock, StartsOnlyWithACallbackAndARunLoop) {
    int fired = 0;
    // A lambda without captures converts to the plain function pointer the clock takes, so the
    // counter travels through the context pointer.
    auto tick = [](void* c) { ++*static_cast<int*>(c); };
    auto loop = makeHost<vhost::RunLoop>();
    EXPECT_EQ(halvoStartCadenceClock(tick, &fired, 0), nullptr);  // no loop on this thread
    // The clock finds its loop through this scope, which sets it for the current thread. The call
    // above fails only because no scope was open yet.
    halvo::CadenceRunLoopScope scope(loop.get());
    EXPECT_EQ(halvoStartCadenceClock(nullptr, &fired, 0), nullptr);
    EXPECT_EQ(loop->timerCount(), 0u);
    halvo::HalvoCadenceClock* clock = halvoStartCadenceClock(tick, &fired, 0);  // 0 means 1/30 s
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(loop->advance(33), 1);
    EXPECT_EQ(fired, 1);
    halvoStopCadenceClock(clock);
    // Stopping a null clock does nothing, so a caller may pass on the result of a failed start.
    halvoStopCadenceClock(nullptr);
    EXPECT_EQ(loop->advance(100), 0);
    EXPECT_EQ(fired, 1);

    // Seconds become whole milliseconds. Zero, negative and NaN intervals fall back to 1/30 s,
    // which is 33 ms; tiny ones are raised to 1 ms, and huge ones are held at 86400000 ms so that
    // the result fits its integer type.
    EXPECT_EQ(halvo::cadenceIntervalMs(0), 33u);
    EXPECT_EQ(halvo::cadenceIntervalMs(-1), 33u);
    EXPECT_EQ(halvo::cadenceIntervalMs(std::numeric_limits<double>::quiet_NaN()), 33u);
    EXPECT_EQ(halvo::cadenceIntervalMs(0.25), 250u);
    EXPECT_EQ(halvo::cadenceIntervalMs(1e-9), 1u);
    EXPECT_EQ(halvo::cadenceIntervalMs(1e300), 86400000u);
}

}  // namespace
}  // namespace ctltest
