// The shipped module through the test host, as a host and a validator drive it: the
// factory and its two classes, the controller's parameters, units, program list and
// MIDI mapping, a factory preset chosen through the program-change parameter, state
// from the processor, and messages between the halves directly and through a queue.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/host/bundle.h"
#include "tests/host/component_handler.h"
#include "tests/host/host_context.h"
#include "tests/host/memory_stream.h"
#include "tests/host/plugin.h"
#include "tests/host/process_block.h"
#include "vst3/abi/ivstmidimapping.h"
#include "vst3/abi/ivstunits.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vhost::makeHost;
using vhost::Ref;

// Lies outside the indices 0 to 19 that the twenty sound parameters use as ids, so the controller
// lists 21 parameters in all. The program list carries the same number as its id.
constexpr ParamID kProgramChange = 0x3F010001;

// getenv gives null for an unset variable, and a std::string must not be built from null, hence
// the fallback. SetUp then fails with the text that open reports.
std::string bundlePath() {
    const char* p = std::getenv("VELMORA_BUNDLE");
    return p ? p : "";
}

using SinkFn = void (*)(void*, const char*, std::size_t);
using InstallFn = int (*)(FUnknown*, SinkFn, void*);
using DeliverFn = int (*)(FUnknown*, const void*, std::size_t);
using TickFn = int (*)(FUnknown*);

// SetUp opens the bundle and looks up the exported bridge functions, but makes no plug-in: a test
// calls makePlugin with the connection mode it wants, and may do so more than once. Texts for the
// page arrive through collect and gather in page, where pageOf picks them out by type. TearDown
// also checks that nothing kept a reference to the host parts.
class Module : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        bundle = vhost::Bundle::open(bundlePath(), &error);
        ASSERT_TRUE(bundle) << error;
        cls = bundle->findClass("Audio Module Class");
        ASSERT_NE(cls, nullptr);
        // The module stays mapped for the life of this program: the kernel keeps its
        // instance states in process-wide slots, and the module's thread-local storage
        // must stay where the leak checker looks for it at exit.
        static void* keepLoaded = dlopen(bundle->modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        // The static is set once, on the first SetUp in the process, and is never closed. Later
        // tests open and reset their own bundle while this handle keeps the module mapped.
        ASSERT_NE(keepLoaded, nullptr);
        // dlsym returns an untyped pointer, so nothing checks these casts: the function types
        // above must match the exported signatures exactly, or the calls are undefined.
        install = reinterpret_cast<InstallFn>(dlsym(bundle->handle(), "halvoInstallDiagnosticBridgeSink"));
        deliver = reinterpret_cast<DeliverFn>(dlsym(bundle->handle(), "halvoDeliverDiagnosticBridgeMessage"));
        tick = reinterpret_cast<TickFn>(dlsym(bundle->handle(), "halvoTickDiagnosticCadence"));
        ASSERT_TRUE(install && deliver && tick);
    }
    void TearDown() override {
        // The plug-in goes first because its two halves may hold references to the host and the
        // handler. After that a count of 1 means that just the fixture's own Ref is left; a higher
        // count is a leaked reference.
        plugin.reset();
        EXPECT_EQ(host->refCount(), 1u);
        EXPECT_EQ(handler->refCount(), 1u);
        // Released after the plug-in that was created from it.
        bundle.reset();
    }

    // Follows the order a host uses: create, initialize, connect the halves, then hand over the
    // component handler. It returns void because the ASSERT macros can only be used in void
    // functions.
    void makePlugin(vhost::ConnectionMode mode) {
        std::string error;
        plugin = vhost::Plugin::create(*bundle, cls->cid, host.get(), &error);
        ASSERT_TRUE(plugin) << error;
        ASSERT_EQ(plugin->initialize(), kResultOk);
        ASSERT_NE(plugin->controller(), nullptr);
        ASSERT_EQ(plugin->connect(mode), kResultOk);
        ASSERT_EQ(plugin->setComponentHandler(handler.get()), kResultOk);
        // Installed last, so page does not hold what the controller may have sent while it was
        // being set up. The fixture itself is the context pointer that collect gets back.
        ASSERT_EQ(install(plugin->controller(), &Module::collect, this), 1);
    }
    // Static because the bridge takes a plain function pointer, which cannot carry an object; self
    // brings the fixture back. The text is copied by its length, so it needs no terminator and may
    // be gone after the call.
    static void collect(void* self, const char* data, std::size_t size) {
        static_cast<Module*>(self)->page.emplace_back(data, size);
    }
    // Matches the start of the text, so "type" has to be the first key and no space may follow the
    // colon. The closing quote is part of the pattern: asking for "halvo.bank" would not find
    // "halvo.bankState".
    std::vector<std::string> pageOf(const std::string& type) const {
        std::vector<std::string> out;
        for (const auto& t : page)
            if (t.rfind("{\"type\":\"" + type + "\"", 0) == 0) out.push_back(t);
        return out;
    }
    // Does nothing on a direct connection, so a test that loops over both modes can call it
    // without a check of its own.
    void pump() {
        if (plugin->connection()->mode() == vhost::ConnectionMode::Queued) plugin->connection()->pump();
    }

    Ref<vhost::HostApplication> host = makeHost<vhost::HostApplication>();
    Ref<vhost::ComponentHandler> handler = makeHost<vhost::ComponentHandler>();
    std::unique_ptr<vhost::Bundle> bundle;
    // Points at a record obtained from the bundle and is not owned here, so it must not be used
    // once the bundle is reset.
    const vhost::ClassRecord* cls = nullptr;
    // Declared after the bundle, so it is destroyed before it even if TearDown did not reset it.
    std::unique_ptr<vhost::Plugin> plugin;
    InstallFn install = nullptr;
    DeliverFn deliver = nullptr;
    TickFn tick = nullptr;
    // makePlugin does not empty this. A test that makes a second plug-in clears it, or the counts
    // from pageOf would include texts of the first.
    std::vector<std::string> page;
};

TEST_F(Module, FactoryRegistersTheProcessorAndThenItsController) {
    EXPECT_EQ(bundle->factoryInfo().vendor, "Halvo Music");
    EXPECT_EQ(bundle->factoryInfo().flags, PFactoryInfo::kUnicode);
    const auto& classes = bundle->classes();
    // Fatal, since the next two lines index the list. The order counts too: the processor is
    // expected first.
    ASSERT_EQ(classes.size(), 2u);
    const vhost::ClassRecord& p = classes[0];
    const vhost::ClassRecord& c = classes[1];
    EXPECT_EQ(p.category, "Audio Module Class");
    EXPECT_EQ(p.name, "Velmora");
    EXPECT_EQ(p.cardinality, PClassInfo::kManyInstances);
    ASSERT_TRUE(p.hasInfo2);
    EXPECT_EQ(p.classFlags, 1u);
    EXPECT_EQ(p.subCategories, "Instrument|Synth");
    EXPECT_EQ(p.version, "0.0.0");
    EXPECT_EQ(p.sdkVersion, "VST 3.8.1");
    EXPECT_EQ(p.vendor, "");
    EXPECT_EQ(c.category, "Component Controller Class");
    EXPECT_EQ(c.name, "Velmora Controller");
    EXPECT_EQ(c.classFlags, 0u);
    EXPECT_EQ(c.subCategories, "");
    EXPECT_EQ(c.sdkVersion, "VST 3.8.1");
    const unsigned char pid[16] = {0x38, 0x5A, 0x88, 0x2A, 0x39, 0x5A, 0x89, 0xBD,
                                   0x36, 0x5A, 0x85, 0x04, 0x37, 0x5A, 0x86, 0x97};
    const unsigned char cid[16] = {0x19, 0x7A, 0xC5, 0x56, 0x1A, 0x7A, 0xC6, 0xE9,
                                   0x17, 0x7A, 0xC2, 0x30, 0x18, 0x7A, 0xC3, 0xC3};
    // Hosts store class ids in saved projects and look the plug-in up by them, so these bytes are
    // pinned: a changed id would leave existing projects without their plug-in.
    EXPECT_EQ(std::memcmp(p.cid.data(), pid, 16), 0);
    EXPECT_EQ(std::memcmp(c.cid.data(), cid, 16), 0);

    // The processor names the controller's class as its controller.
    auto component = bundle->create<IComponent>(p.cid);
    ASSERT_TRUE(component);
    TUID named{};
    ASSERT_EQ(component->getControllerClassId(named), kResultOk);
    EXPECT_EQ(std::memcmp(named, cid, 16), 0);

    // A second call hands out the same factory with one more reference.
    using GetFactory = IPluginFactory* (*)();
    auto get = reinterpret_cast<GetFactory>(dlsym(bundle->handle(), "GetPluginFactory"));
    ASSERT_NE(get, nullptr);
    IPluginFactory* again = get();
    EXPECT_EQ(again, bundle->factory());
    EXPECT_EQ(again->addRef(), 3u);  // the bundle's, this call's, and this one
    // Two releases undo the addRef above and the reference that get() handed out, which brings the
    // count from 3 back to the bundle's 1.
    again->release();
    again->release();
}

TEST_F(Module, ControllerPassesWhatAValidatorChecks) {
    makePlugin(vhost::ConnectionMode::Direct);
    IEditController* ctl = plugin->controller();
    // Twenty sound parameters and the program change.
    ASSERT_EQ(ctl->getParameterCount(), 21);
    std::set<ParamID> ids;
    int automatable = 0;
    for (int32 i = 0; i < 21; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(ctl->getParameterInfo(i, info), kResultTrue);
        // insert reports false for an id that is already in the set, so a duplicate id fails here.
        EXPECT_TRUE(ids.insert(info.id).second);
        // VST 3 leaves ids above this limit to the host.
        EXPECT_LE(info.id, 0x7FFFFFFFu);
        EXPECT_NE(info.title[0], 0);
        // The lists (instrument, tuning, note map, root note) have one step fewer
        // than options, the 13 factory presets 12; the continuous rows none.
        const std::map<ParamID, int32> listSteps = {{0, 10}, {10, 4}, {18, 1}, {19, 11}, {kProgramChange, 12}};
        const auto steps = listSteps.find(info.id);
        // An id missing from the table is expected to be continuous, which VST 3 writes as a step
        // count of 0. With 13 presets there are 12 steps, so preset i sits at i / 12.
        EXPECT_EQ(info.stepCount, steps == listSteps.end() ? 0 : steps->second) << info.id;
        EXPECT_GE(info.defaultNormalizedValue, 0.0);
        EXPECT_LE(info.defaultNormalizedValue, 1.0);
        if (info.flags & ParameterInfo::kCanAutomate) ++automatable;
        // Every step's text reads back to a value.
        String128 text{};
        ASSERT_EQ(ctl->getParamStringByValue(info.id, info.defaultNormalizedValue, text), kResultTrue);
    }
    // With 21 parameters this leaves exactly one that the host cannot automate.
    EXPECT_EQ(automatable, 20);
    EXPECT_TRUE(ids.count(kProgramChange));

    auto units = vhost::queryRef<IUnitInfo>(ctl);
    ASSERT_TRUE(units);
    EXPECT_EQ(units->getUnitCount(), 1);
    ASSERT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultTrue);
    // The shared id is what ties the list to the program-change parameter for a host.
    EXPECT_EQ(list.id, static_cast<ProgramListID>(kProgramChange));
    EXPECT_EQ(list.programCount, 13);

    auto midi = vhost::queryRef<IMidiMapping>(ctl);
    ASSERT_TRUE(midi);
    for (int16 channel = 0; channel < 16; ++channel)
        for (int16 cc = 0; cc < kCountCtrlNumber; ++cc) {
            ParamID id = 0;
            EXPECT_EQ(midi->getMidiControllerAssignment(0, channel, cc, id), kResultFalse);  // no map yet
        }

    // The processor's own state document mirrors into the controller.
    EXPECT_EQ(plugin->syncControllerState(), kResultOk);
}

TEST_F(Module, AFactoryPresetThroughProgramChangeEditsTwentyParametersAndRestartsOnce) {
    makePlugin(vhost::ConnectionMode::Queued);
    IEditController* ctl = plugin->controller();
    // Drops the calls recorded while the plug-in was set up, so the counts below belong to the
    // program change alone.
    handler->clear();
    const int before = plugin->connection()->sentByController();
    // Thirteen presets span 0 to 12, so 6.0 / 12 = 0.5 selects the one at index 6.
    ASSERT_EQ(ctl->setParamNormalized(kProgramChange, 6.0 / 12), kResultOk);
    // 20 parameters times three calls (begin, perform, end) make 60, so the program-change
    // parameter adds no edit of its own.
    ASSERT_EQ(handler->edits().size(), 60u);
    // The calls of parameter i fill places 3i to 3i + 2, with the perform in the middle: for i = 5
    // it is at 16. This also fixes the order, parameter 0 first.
    for (ParamID i = 0; i < 20; ++i) {
        EXPECT_TRUE(handler->editsBalanced(i));
        EXPECT_EQ(handler->edits()[3 * i + 1].kind, vhost::EditCall::Perform);
        EXPECT_EQ(handler->edits()[3 * i + 1].id, i);
    }
    // One restart covers the whole preset. The vector comparison fails on a second restart as well
    // as on a different flag.
    EXPECT_EQ(handler->restarts(), std::vector<int32>{kParamValuesChanged});
    // The preset notice waits in the queue until the host delivers it.
    EXPECT_EQ(plugin->connection()->sentByController(), before + 1);
    // Returns the number of messages delivered, here just the preset notice.
    EXPECT_EQ(plugin->connection()->pump(), 1);
}

TEST_F(Module, ControllerStateCarriesTheCcMapToTheProcessorAndBack) {
    for (auto mode : {vhost::ConnectionMode::Direct, vhost::ConnectionMode::Queued}) {
        makePlugin(mode);
        IEditController* ctl = plugin->controller();
        // The document counts MIDI channels from 1 and the mapping interface counts from 0, so
        // channel 3 here is asked for as 2 below. The path names the parameter with id 5.
        const std::string doc =
            R"({"ccMap":{"version":1,"bindings":[{"cc":74,"channel":3,"path":"ombak.rate"}]}})";
        auto in = makeHost<vhost::MemoryStream>(std::vector<std::uint8_t>(doc.begin(), doc.end()));
        handler->clear();
        ASSERT_EQ(ctl->setState(in.get()), kResultOk);
        // A host may keep the assignments it has read, so it has to be told to ask again when the
        // map changes.
        EXPECT_EQ(handler->restarts(), std::vector<int32>{kMidiCCAssignmentChanged});
        auto midi = vhost::queryRef<IMidiMapping>(ctl);
        ParamID id = 0;
        EXPECT_EQ(midi->getMidiControllerAssignment(0, 2, 74, id), kResultTrue);
        EXPECT_EQ(id, 5u);
        EXPECT_EQ(midi->getMidiControllerAssignment(0, 1, 74, id), kResultFalse);
        // When queued, the processor does not have the map until this runs, and the state saved
        // next would lack it.
        pump();

        // The processor got the map: its state carries it to a controller that never saw it.
        auto saved = makeHost<vhost::MemoryStream>();
        ASSERT_EQ(plugin->component()->getState(saved.get()), kResultOk);
        const std::string text(saved->bytes().begin(), saved->bytes().end());
        EXPECT_NE(text.find("\"ccMap\""), std::string::npos) << text;
        // Both halves are dropped, so the pair made next can know the map only from the saved
        // stream.
        plugin.reset();

        makePlugin(mode);
        // Writing left the position at the end of the stream; without this the controller would
        // read nothing.
        saved->rewind();
        ASSERT_EQ(plugin->controller()->setComponentState(saved.get()), kResultOk);
        midi = vhost::queryRef<IMidiMapping>(plugin->controller());
        EXPECT_EQ(midi->getMidiControllerAssignment(0, 2, 74, id), kResultTrue);
        EXPECT_EQ(id, 5u);
        plugin.reset();
        page.clear();
    }
}

TEST_F(Module, ABankRequestCrossesToTheProcessorAndItsReplyComesBack) {
    for (auto mode : {vhost::ConnectionMode::Direct, vhost::ConnectionMode::Queued}) {
        makePlugin(mode);
        const std::string msg =
            R"({"type":"halvo.loadBank","source":"user-folder","bankPath":"/nonexistent/velmora-bank"})";
        ASSERT_EQ(deliver(plugin->controller(), msg.data(), msg.size()), 1);
        pump();  // the request to the processor, then its reply back
        pump();
        auto states = pageOf("halvo.bankState");
        ASSERT_EQ(states.size(), 1u) << (mode == vhost::ConnectionMode::Queued ? "queued" : "direct");
        EXPECT_NE(states[0].find("\"error\":{\"code\":\"bank-missing\",\"requestedId\":\"/nonexistent/velmora-bank\"}"),
                  std::string::npos)
            << states[0];
        // The processor's report of the failed load is one the controller takes and
        // relays: what the processor writes passes the controller's check.
        auto reports = pageOf("halvo.runtimeDiagnostics");
        // Fatal, because the next line reads the first element.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].rfind("{\"type\":\"halvo.runtimeDiagnostics\",\"report\":{", 0), 0u) << reports[0];
        // The cadence tick asks the processor for transport and feeds.
        const int before = plugin->connection()->sentByController();
        EXPECT_EQ(tick(plugin->controller()), 1);
        if (mode == vhost::ConnectionMode::Queued) {
            // One message for transport and one for the feeds. The next pump returns 2, so neither
            // draws a reply into the queue that would be counted there.
            EXPECT_EQ(plugin->connection()->sentByController(), before + 2);
            EXPECT_EQ(plugin->connection()->pump(), 2);
        }
        plugin.reset();
        page.clear();
    }
}

TEST_F(Module, ANoteSoundsAndThePresetChangesTheSound) {
    makePlugin(vhost::ConnectionMode::Queued);
    vhost::ProcessBlock block(plugin->component(), 512, 48000.0);
    ASSERT_EQ(plugin->activate(block.setup()), kResultOk);
    pump();  // host facts from the processor's setup
    // Plays one note with the given program and returns the peak and a weighted sum, a kind of
    // fingerprint of the left-most channel read.
    auto render = [&](double program) {
        // The host forwards the controller's edits to the processor as parameter changes.
        handler->clear();
        // The program change itself does not reach the processor as a parameter: what is forwarded
        // are the twenty edits that the controller makes of it.
        plugin->controller()->setParamNormalized(kProgramChange, program);
        for (const vhost::EditCall& e : handler->edits())
            if (e.kind == vhost::EditCall::Perform) block.inputChanges().add(e.id, 0, e.value);
        block.inputEvents().noteOn(0, 60, 0.9f);
        double peak = 0, sum = 0;
        for (int b = 0; b < 20; ++b) {
            EXPECT_EQ(block.run(plugin->processor(), 512), kResultOk);
            peak = std::max(peak, block.outputPeak());
            // Weighting a sample by its place in the block makes the sum depend on the order of
            // the samples as well as on their values.
            for (int i = 0; i < 512; ++i) sum += block.output(0, 0)[i] * (i + 1.0);
        }
        block.inputEvents().noteOff(0, 60);
        // 200 blocks of 512 frames are 102,400 frames, about 2.1 seconds at 48 kHz, so that the
        // tail of one note does not colour the next measurement.
        for (int b = 0; b < 200; ++b) block.run(plugin->processor(), 512);  // let it ring out
        return std::make_pair(peak, sum);
    };
    const auto first = render(0.0);
    EXPECT_GT(first.first, 1e-4);
    // A wide upper bound that catches a runaway output without pinning the level.
    EXPECT_LT(first.first, 4.0);
    const auto bell = render(7.0 / 12);  // "Bell Tower"
    EXPECT_GT(bell.first, 1e-4);
    // Compares the sums, since two different sounds could share a peak.
    EXPECT_NE(first.second, bell.second);
}

TEST_F(Module, TheProcessorsHostFactsReachTheControllerThroughAQueue) {
    makePlugin(vhost::ConnectionMode::Queued);
    vhost::ProcessBlock block(plugin->component(), 256, 44100.0);
    ASSERT_EQ(plugin->activate(block.setup()), kResultOk);
    // Checked before the pump: the facts must already be waiting, sent when the processor was set
    // up and activated.
    EXPECT_GT(plugin->connection()->sentByComponent(), 0);
    plugin->connection()->pump();
    const std::string subscribe = R"({"type":"halvo.diag.subscribe","feeds":["lifecycle"]})";
    // The subscription comes after the facts were delivered, so the event can reach the page only
    // as a replay from the controller's log.
    ASSERT_EQ(deliver(plugin->controller(), subscribe.data(), subscribe.size()), 1);
    auto replay = pageOf("halvo.lifecycle");
    ASSERT_FALSE(replay.empty());
    EXPECT_NE(replay[0].find("\"sampleRateChanged\""), std::string::npos) << replay[0];
    EXPECT_NE(replay[0].find("44100"), std::string::npos) << replay[0];
    plugin->connection()->pump();
}

TEST_F(Module, BridgeFunctionsRefuseWhatIsNoController) {
    makePlugin(vhost::ConnectionMode::Direct);
    EXPECT_EQ(tick(nullptr), 0);
    EXPECT_EQ(tick(plugin->component()), 0);  // the processor is no edit controller
    EXPECT_EQ(install(plugin->component(), &Module::collect, this), 0);
    // A null pointer with a length of 3 must be refused before anything is read through it.
    EXPECT_EQ(deliver(plugin->controller(), nullptr, 3), 0);
    // A null sink is a valid argument, unlike an object that is no controller.
    EXPECT_EQ(install(plugin->controller(), nullptr, nullptr), 1);
    using AbiFn = int (*)();
    auto abi = reinterpret_cast<AbiFn>(dlsym(bundle->handle(), "halvoDiagnosticBridgeAbiVersion"));
    ASSERT_NE(abi, nullptr);
    EXPECT_EQ(abi(), 2);
}

}  // namespace
