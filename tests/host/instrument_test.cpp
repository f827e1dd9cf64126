// The test host driving the test-only instrument through everything a host
// does: factory and class infos, the life cycle with a rendered note, state
// round trips over short streams, and messages through a queued connection.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/bundle.h"
#include "tests/host/component_handler.h"
#include "tests/host/host_context.h"
#include "tests/host/memory_stream.h"
#include "tests/host/plugin.h"
#include "tests/host/process_block.h"
#include "tests/support/alloc_counter.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vhost::makeHost;
using vhost::Ref;

constexpr ParamID kGain = 0;
constexpr int32 kBlock = 512;

std::string bundlePath() {
    const char* p = std::getenv("VELMORA_TEST_INSTRUMENT");
    return p ? p : "";
}

// The expected state: the gain's eight raw bytes and nothing else.
std::vector<std::uint8_t> gainBytes(double g) {
    std::vector<std::uint8_t> b(8);
    std::memcpy(b.data(), &g, 8);  // x86_64 is little-endian, as the state is
    return b;
}

// One loaded bundle, host context and handler per test; plug-ins made on demand.
class Instrument : public testing::Test {
protected:
    // A fatal failure here skips the test body but still runs TearDown, where bundle may be null.
    void SetUp() override {
        std::string error;
        bundle = vhost::Bundle::open(bundlePath(), &error);
        ASSERT_TRUE(bundle) << error;
        cls = bundle->findClass("Audio Module Class");
        ASSERT_NE(cls, nullptr);
    }
    void TearDown() override {
        // The plug-in goes before the counts are read and before the bundle, whose module holds
        // the code its references call into. A count of 1 is the fixture's own Ref.
        plugin.reset();
        // A plug-in that is gone holds nothing of the host's.
        EXPECT_EQ(host->refCount(), 1u);
        EXPECT_EQ(handler->refCount(), 1u);
        bundle.reset();
    }

    // A plug-in initialized, connected (mode), with the handler set.
    std::unique_ptr<vhost::Plugin> makePlugin(vhost::ConnectionMode mode = vhost::ConnectionMode::Direct) {
        std::string error;
        auto p = vhost::Plugin::create(*bundle, cls->cid, host.get(), &error);
        EXPECT_TRUE(p) << error;
        if (!p) return p;
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one. A failed step is recorded and the plug-in still comes back,
        // so callers check only for null.
        EXPECT_EQ(p->initialize(), kResultOk);
        EXPECT_EQ(p->connect(mode), kResultOk);
        EXPECT_EQ(p->setComponentHandler(handler.get()), kResultOk);
        return p;
    }

    Ref<vhost::HostApplication> host = makeHost<vhost::HostApplication>();
    Ref<vhost::ComponentHandler> handler = makeHost<vhost::ComponentHandler>();
    std::unique_ptr<vhost::Bundle> bundle;
    const vhost::ClassRecord* cls = nullptr;
    std::unique_ptr<vhost::Plugin> plugin;
};

// Checks the class records the bundle collected: the plain, the second and the wide-character
// forms must agree on the same instrument, and the controller must be a class with its own id.
TEST_F(Instrument, FactoryListsBothHalvesInEveryInfoForm) {
    EXPECT_EQ(bundle->factoryInfo().vendor, "Velmora Tests");
    ASSERT_EQ(bundle->classes().size(), 2u);
    EXPECT_EQ(cls->name, "Velmora Test Instrument");
    EXPECT_EQ(cls->cardinality, PClassInfo::kManyInstances);
    ASSERT_TRUE(cls->hasInfo2);
    EXPECT_EQ(cls->subCategories, "Instrument|Synth");
    ASSERT_TRUE(cls->hasInfoW);
    EXPECT_EQ(cls->nameW, u"Velmora Test Instrument");
    EXPECT_EQ(cls->vendorW, u"Velmora Tests");
    const vhost::ClassRecord* ctl = bundle->findClass("Component Controller Class");
    ASSERT_NE(ctl, nullptr);
    EXPECT_NE(ctl->cid, cls->cid);
    // Setting the context and then clearing it must both succeed; the null leaves the factory
    // without the fixture's host.
    EXPECT_EQ(bundle->setHostContext(host.get()), kResultOk);
    EXPECT_EQ(bundle->setHostContext(nullptr), kResultOk);

    // A controller class is not a component.
    std::string error;
    EXPECT_FALSE(vhost::Plugin::create(*bundle, ctl->cid, host.get(), &error));
    // A zero-filled id matches neither class, so the factory has to return nothing for it.
    vhost::ClassId unknown{};
    EXPECT_FALSE(bundle->create<IComponent>(unknown));
}

// Reads the module's dynamic symbol table with nm, so a helper symbol leaking out of the shared
// object fails the test. No fixture is needed because no plug-in is made.
TEST(InstrumentBundle, ExportsOnlyTheModuleEntryFunctions) {
    std::string error;
    auto bundle = vhost::Bundle::open(bundlePath(), &error);
    ASSERT_TRUE(bundle) << error;
    std::string cmd = "nm -D --defined-only --format=posix '" + bundle->modulePath() + "'";
    // The deleter is pclose, so the child process is reaped on an early return too.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::vector<std::string> names;
    char line[1024];
    while (fgets(line, sizeof line, pipe.get())) {
        std::string s(line);
        // In posix format the symbol name comes first, so the text up to the first space is the
        // name.
        names.push_back(s.substr(0, s.find(' ')));
    }
    // Sorted so that the comparison does not depend on the order nm prints.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

TEST(InstrumentBundle, MissingModuleIsReportedNotLoaded) {
    std::string error;
    EXPECT_FALSE(vhost::Bundle::open("/nonexistent/Nothing.vst3", &error));
    // The error must name the module file looked for inside the bundle, not just say that opening
    // failed.
    EXPECT_NE(error.find("Nothing.so"), std::string::npos) << error;
}

// Follows one instance through four consecutive blocks: silence, note-on, gain change and
// note-off. The order matters, because the voice started in the second block is still held in the
// third and is what the fourth ends.
TEST_F(Instrument, LifeCycleRendersANoteAndTearsDownInOrder) {
    plugin = makePlugin();
    ASSERT_TRUE(plugin && plugin->processor() && plugin->controller());
    IComponent* comp = plugin->component();
    EXPECT_EQ(plugin->initialize(), kResultFalse) << "a second initialize is refused";

    ASSERT_EQ(comp->getBusCount(kAudio, kOutput), 1);
    ASSERT_EQ(comp->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(comp->getBusCount(kAudio, kInput), 0);
    BusInfo bus{};
    ASSERT_EQ(comp->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    // Index 1 is one past the only output bus.
    EXPECT_EQ(comp->getBusInfo(kAudio, kOutput, 1, bus), kInvalidArgument);

    IEditController* ctl = plugin->controller();
    ASSERT_EQ(ctl->getParameterCount(), 1);
    ParameterInfo info{};
    ASSERT_EQ(ctl->getParameterInfo(0, info), kResultOk);
    EXPECT_EQ(info.id, kGain);
    EXPECT_EQ(std::u16string(info.title), u"Gain");
    EXPECT_EQ(ctl->getParamNormalized(kGain), 0.5);

    auto block = std::make_unique<vhost::ProcessBlock>(comp, kBlock, 48000.0);
    ASSERT_EQ(block->outputBusCount(), 1);
    ASSERT_EQ(plugin->activate(block->setup()), kResultOk);
    ASSERT_TRUE(plugin->active());

    // Silence before any note, and said so.
    ASSERT_EQ(block->run(plugin->processor(), kBlock), kResultOk);
    // outputPeak gives infinity for a frame left unwritten, so 0.0 also shows that the plug-in
    // wrote the whole block.
    EXPECT_EQ(block->outputPeak(), 0.0);
    // Bits 0 and 1, one for each stereo channel.
    EXPECT_EQ(block->data().outputs[0].silenceFlags, 3u);

    // A note at frame 100: nothing before it, the sine after it on both channels.
    ASSERT_TRUE(block->inputEvents().noteOn(100, 69, 0.8f));
    // Opened after the note is queued and read right after run, so the count covers the block's
    // own preparation and the plug-in's process, not the assertions.
    testsupport::AllocScope scope;
    ASSERT_EQ(block->run(plugin->processor(), kBlock), kResultOk);
    const std::size_t heapCalls = scope.allocations() + scope.frees();
    const float* left = block->output(0, 0);
    const float* right = block->output(0, 1);
    // Frame 100 is included: the sine starts at phase 0, so its first sample is 0 as well.
    for (int i = 0; i <= 100; ++i) ASSERT_EQ(left[i], 0.0f) << i;
    double peak = 0;
    // The remaining 412 frames hold almost four cycles of 440 Hz at about 109 frames each, enough
    // for the peak to come close to the full amplitude of 0.4.
    for (int i = 100; i < kBlock; ++i) {
        ASSERT_EQ(left[i], right[i]);
        peak = std::max(peak, std::fabs(static_cast<double>(left[i])));
    }
    EXPECT_NEAR(peak, 0.8 * 0.5, 0.01) << "velocity times gain";
    EXPECT_EQ(block->data().outputs[0].silenceFlags, 0u);
    EXPECT_EQ(heapCalls, 0u) << "process touches no heap";

    // A gain change in the block's parameter queue scales the sound.
    ASSERT_TRUE(block->inputChanges().add(kGain, 0, 0.25));
    // The note from the last block is still held, so the peak falls from 0.4 to 0.2 without a new
    // note-on.
    ASSERT_EQ(block->run(plugin->processor(), kBlock), kResultOk);
    EXPECT_NEAR(block->outputPeak(), 0.8 * 0.25, 0.01);

    // The note-off ends it.
    ASSERT_TRUE(block->inputEvents().noteOff(0, 69));
    // The note-off sits at frame 0 and applies before a single frame is rendered, so the whole
    // block is zero.
    ASSERT_EQ(block->run(plugin->processor(), kBlock), kResultOk);
    EXPECT_EQ(block->outputPeak(), 0.0);

    EXPECT_EQ(plugin->deactivate(), kResultOk);
    EXPECT_FALSE(plugin->active());
    plugin->teardown();
    EXPECT_EQ(plugin->component(), nullptr);
}

// Sets the gain through a processed block, saves it, and loads it into fresh instances, with
// streams that move the eight bytes in pieces. A plug-in that took one read or write for the whole
// transfer would fail at chunk 1 or 3.
TEST_F(Instrument, StateRoundTripsOverShortStreams) {
    plugin = makePlugin();
    ASSERT_TRUE(plugin);
    auto block = std::make_unique<vhost::ProcessBlock>(plugin->component(), kBlock);
    ASSERT_EQ(plugin->activate(block->setup()), kResultOk);
    ASSERT_TRUE(block->inputChanges().add(kGain, 0, 0.125));
    ASSERT_EQ(block->run(plugin->processor(), kBlock), kResultOk);
    // The state is saved after deactivation, so the gain has to outlive the active period.
    plugin->deactivate();

    struct Case {
        int32 chunk;
    };
    // 0 sets no limit, 1 moves a byte per call, and 3 splits the eight bytes into 3, 3 and 2.
    for (Case c : {Case{0}, Case{1}, Case{3}}) {
        SCOPED_TRACE(testing::Message() << "chunk " << c.chunk);
        auto out = makeHost<vhost::MemoryStream>();
        out->setWriteChunk(c.chunk);
        ASSERT_EQ(plugin->component()->getState(out.get()), kResultOk);
        // 0.125 is exact in binary, so the bytes can be compared without a tolerance.
        EXPECT_EQ(out->bytes(), gainBytes(0.125));

        // A fresh instance takes the state in and hands the same bytes back.
        auto other = makePlugin();
        ASSERT_TRUE(other);
        auto in = makeHost<vhost::MemoryStream>(out->bytes());
        in->setReadChunk(c.chunk);
        ASSERT_EQ(other->component()->setState(in.get()), kResultOk);
        if (c.chunk == 1) {
            // Exactly 8 also means the plug-in stops once it has its bytes and does not probe for
            // the end of the stream.
            EXPECT_EQ(in->readCalls(), 8) << "one call per byte";
        }
        auto again = makeHost<vhost::MemoryStream>();
        ASSERT_EQ(other->component()->getState(again.get()), kResultOk);
        EXPECT_EQ(again->bytes(), out->bytes());

        // The controller follows the component state and asks the host to re-read values.
        handler->clear();
        // A separate stream, because the component has already read the first one to its end.
        auto forController = makeHost<vhost::MemoryStream>(out->bytes());
        forController->setReadChunk(c.chunk);
        ASSERT_EQ(other->controller()->setComponentState(forController.get()), kResultOk);
        EXPECT_EQ(other->controller()->getParamNormalized(kGain), 0.125);
        // One restart call, carrying this flag alone. The handler is shared with the first
        // plug-in, so it was cleared just before.
        EXPECT_EQ(handler->restarts(), std::vector<int32>{kParamValuesChanged});
    }
}

// Feeds damaged streams to both halves and then checks that the gain is still the default, so a
// refusal must come before a value is stored.
TEST_F(Instrument, BrokenStreamsAndStatesAreRefusedAndChangeNothing) {
    plugin = makePlugin();
    ASSERT_TRUE(plugin);
    IComponent* comp = plugin->component();

    auto full = makeHost<vhost::MemoryStream>();
    // Room for five of the eight bytes, so the save gets a partial write and then writes that move
    // nothing.
    full->setWriteCapacity(5);
    EXPECT_EQ(comp->getState(full.get()), kResultFalse) << "a stream that fills up is a failed save";

    const double nan = std::nan("");
    // No data, a state cut short, and four full-length states whose value is not a number from 0
    // to 1.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {}, {1, 2, 3, 4, 5}, gainBytes(nan), gainBytes(-0.5), gainBytes(1.5), gainBytes(INFINITY)};
    for (const auto& bytes : bad) {
        SCOPED_TRACE(testing::Message() << bytes.size() << " bytes");
        auto in = makeHost<vhost::MemoryStream>(bytes);
        EXPECT_EQ(comp->setState(in.get()), kResultFalse);
        // Each half gets its own stream, since the first reader moves the position.
        auto in2 = makeHost<vhost::MemoryStream>(bytes);
        EXPECT_EQ(plugin->controller()->setComponentState(in2.get()), kResultFalse);
    }
    EXPECT_EQ(comp->setState(nullptr), kInvalidArgument);
    auto out = makeHost<vhost::MemoryStream>();
    ASSERT_EQ(comp->getState(out.get()), kResultOk);
    EXPECT_EQ(out->bytes(), gainBytes(0.5)) << "the default survived every refusal";
    EXPECT_EQ(plugin->controller()->getParamNormalized(kGain), 0.5);
}

// Loading a state makes the processor send its gain to the controller, which reports it to the
// host as an edit. Both connection modes must end the same way; they differ in when the message
// arrives.
TEST_F(Instrument, ProcessorMessagesReachTheControllerAsEditsDirectOrQueued) {
    for (auto mode : {vhost::ConnectionMode::Direct, vhost::ConnectionMode::Queued}) {
        const bool queued = mode == vhost::ConnectionMode::Queued;
        SCOPED_TRACE(queued ? "queued" : "direct");
        handler->clear();
        plugin = makePlugin(mode);
        ASSERT_TRUE(plugin);
        auto in = makeHost<vhost::MemoryStream>(gainBytes(0.75));
        ASSERT_EQ(plugin->component()->setState(in.get()), kResultOk);

        vhost::Connection* c = plugin->connection();
        // A queued message waits until pump is called, so here the controller still has the
        // default and the handler has seen nothing.
        if (queued) {
            EXPECT_EQ(c->pending(), 1u);
            EXPECT_EQ(plugin->controller()->getParamNormalized(kGain), 0.5) << "not delivered yet";
            EXPECT_TRUE(handler->edits().empty());
            EXPECT_EQ(c->pump(), 1);
            EXPECT_EQ(c->sentByComponent(), 1);
        }
        EXPECT_EQ(c->pending(), 0u);
        EXPECT_EQ(plugin->controller()->getParamNormalized(kGain), 0.75);
        // The value must arrive as a complete gesture: begin, one perform with 0.75, end. Begin
        // and end carry 0 because they have no value.
        const std::vector<vhost::EditCall> expected = {
            {vhost::EditCall::Begin, kGain, 0}, {vhost::EditCall::Perform, kGain, 0.75}, {vhost::EditCall::End, kGain, 0}};
        EXPECT_EQ(handler->edits(), expected);
        EXPECT_TRUE(handler->editsBalanced(kGain));
        // Torn down here so that the first mode's plug-in is gone before the handler is cleared
        // for the next.
        plugin.reset();
    }
    // At least one message object for each of the two modes.
    EXPECT_GE(host->createdInstances(), 2) << "the processor asked the host for its messages";
}

}  // namespace
