// The processor component as a host drives it: buses, arrangements, setup,
// activation, latency, host facts and process calls of every shape.
#include <cmath>
#include <cstring>

#include "processor_fixture.h"
#include "shell/documents/halvo_host_facts.h"
#include "shell/processor/halvo_class_ids.h"
#include "tests/support/alloc_counter.h"

namespace proctest {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Drives the processor through its plug-in interface and checks three records: return codes with
// output buffers, messages collected by the peer, and kernel calls logged by the fake. A
// processing test builds a ProcessBlock, activates it, queues events and parameter changes, then
// runs it. pushes(1), pushes(2) and pushes(3) count the parameter changes, note-ons and note-offs
// that reached the kernel. The fake's switches and log are global, so a switch must be set before
// the call it should affect. The lifecycle tests at the end build their own host and processor and
// reset the fake themselves.
constexpr ParamID kLevel = 12;

TEST_F(ProcessorTest, DeclaresItsBusesAndController) {
    EXPECT_EQ(processor->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(processor->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(processor->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(processor->getBusCount(kEvent, kOutput), 0);
    BusInfo info{};
    ASSERT_EQ(processor->getBusInfo(kAudio, kOutput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(info.busType, kMain);
    // The name is a zero-terminated UTF-16 array; the cast lets std::u16string read it up to the
    // terminator and compare by value.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.name)), u"Stereo Out");
    ASSERT_EQ(processor->getBusInfo(kEvent, kInput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.name)), u"Event In");

    TUID cid;
    ASSERT_EQ(processor->getControllerClassId(cid), kResultOk);
    // Spelled out as bytes, so a change to the id fails here. The host uses this id to create the
    // matching controller.
    const unsigned char expected[16] = {0x19, 0x7A, 0xC5, 0x56, 0x1A, 0x7A, 0xC6, 0xE9,
                                        0x17, 0x7A, 0xC2, 0x30, 0x18, 0x7A, 0xC3, 0xC3};
    EXPECT_EQ(std::memcmp(cid, expected, 16), 0);
    EXPECT_EQ(processor->getProcessContextRequirements(), 0u);
    EXPECT_EQ(processor->initialize(host.get()), kResultFalse);  // a second initialize

    // The factory hands over one reference, which the release at the end of the test gives back.
    FUnknown* made = halvo::HalvoProcessor::createInstance(nullptr);
    ASSERT_NE(made, nullptr);
    vhost::Ref<IAudioProcessor> audio = vhost::queryRef<IAudioProcessor>(made);
    EXPECT_TRUE(audio);
    made->release();
}

TEST_F(ProcessorTest, AcceptsOnlyOneStereoOutput) {
    SpeakerArrangement stereo = SpeakerArr::kStereo, mono = SpeakerArr::kMono;
    SpeakerArrangement two[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    struct Case {
        SpeakerArrangement* in;
        int32 numIns;
        SpeakerArrangement* out;
        int32 numOuts;
    };
    // Refused in turn: a mono output, two outputs, an added input, a count of one with a null
    // array, no output at all, and an input without an output. The fourth case needs the pointer
    // checked before the array is read.
    const Case refused[] = {
        {nullptr, 0, &mono, 1}, {nullptr, 0, two, 2},    {&stereo, 1, &stereo, 1},
        {nullptr, 0, nullptr, 1}, {nullptr, 0, nullptr, 0}, {&stereo, 1, nullptr, 0},
    };
    const int factsBefore = peer->count("halvo.diag.hostFacts");
    for (const Case& c : refused) EXPECT_EQ(processor->setBusArrangements(c.in, c.numIns, c.out, c.numOuts), kResultFalse);
    // A refused arrangement changes nothing, so it must not refresh the host facts either.
    EXPECT_EQ(peer->count("halvo.diag.hostFacts"), factsBefore);
    // Starts at a value other than stereo, so the check below proves that the call filled it in.
    SpeakerArrangement arr = 0;
    ASSERT_EQ(processor->getBusArrangement(kOutput, 0, arr), kResultOk);
    EXPECT_EQ(arr, SpeakerArr::kStereo);

    EXPECT_EQ(processor->setBusArrangements(nullptr, 0, &stereo, 1), kResultOk);
    // An accepted call sends the facts once, even though stereo was already the arrangement in
    // force.
    EXPECT_EQ(peer->count("halvo.diag.hostFacts"), factsBefore + 1);

    EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
}

TEST_F(ProcessorTest, HostFactsFollowSetupAndActivation) {
    vhost::ProcessBlock block(processor, 256, 44100.0, kOffline);
    activate(block);
    ASSERT_GE(peer->count("halvo.diag.hostFacts"), 2);  // setup and activation
    const std::string raw = peer->last("halvo.diag.hostFacts");
    // The size has to be checked before the copy below, which reads sizeof facts bytes from the
    // string whatever its length.
    ASSERT_EQ(raw.size(), halvo::kHostFactsBytes);
    halvo::HostFacts facts;
    std::memcpy(&facts, raw.data(), sizeof facts);
    EXPECT_EQ(facts.sampleRate, 44100.0);
    EXPECT_EQ(facts.maxBlockFrames, 256);
    // This is not the SDK's number: kOffline is 2 there, while the facts carry 1 for it. The
    // sample size is likewise given in bits, not as the kSample32 constant.
    EXPECT_EQ(facts.processMode, 1);
    EXPECT_EQ(facts.sampleSize, 32);
    EXPECT_EQ(facts.latencySamples, 0);
    ASSERT_EQ(facts.busCount, 1u);
    EXPECT_STREQ(facts.buses[0].id, "out0");
    EXPECT_EQ(facts.buses[0].isInput, 0);
    EXPECT_EQ(facts.buses[0].channels, 2);
    EXPECT_STREQ(facts.buses[0].layout, "stereo");
    EXPECT_EQ(facts.hostName[0], '\0');
    // The comparison covers the whole struct, including unused array tails, so the message must
    // carry the same bytes that the processor keeps.
    EXPECT_EQ(std::memcmp(&facts, &processor->currentHostFacts(), sizeof facts), 0);
}

TEST_F(ProcessorTest, LatencyOnlyBehindTheRateAdapter) {
    struct Case {
        double rate;
        bool refuseNon48k;
        uint32 latency;
    };
    // The adapter delays by 16 host frames plus 20 kernel frames at 48 kHz. Adding 0.999999 before
    // truncation rounds a fraction up and leaves a whole number alone: at 44.1 kHz 34.375 becomes
    // 35, at 96 kHz exactly 56 stays 56.
    const Case cases[] = {
        {44100.0, false, 0},                       // the kernel runs at the host rate
        {44100.0, true, 35},                       // trunc(18.375 + 16.999999)
        {96000.0, true, 56},                       // trunc(40 + 16.999999)
        {48000.0, true, 0},                        // the kernel takes 48 kHz itself
    };
    for (const Case& c : cases) {
        // Must precede activate, because setup is where the kernel accepts or refuses the host
        // rate. It is assigned on each pass, so no case inherits the previous one.
        fake::g.config.refuseNon48k = c.refuseNon48k;
        vhost::ProcessBlock block(processor, 512, c.rate);
        activate(block);
        EXPECT_EQ(processor->kernelEngine().rateConverted(), c.refuseNon48k && c.rate != 48000.0) << c.rate;
        EXPECT_EQ(processor->getLatencySamples(), c.latency) << c.rate;
        EXPECT_EQ(processor->currentHostFacts().latencySamples, static_cast<int32>(c.latency));
        EXPECT_EQ(block.run(processor, 512), kResultOk);
        // A host may only change the setup of an inactive processor, so the next case needs this
        // one deactivated.
        EXPECT_EQ(processor->setActive(false), kResultOk);
    }
}

TEST_F(ProcessorTest, FailedSetupReportsAndStaysInactive) {
    fake::g.config.refuseAll = true;
    vhost::ProcessBlock block(processor, 512);
    EXPECT_EQ(processor->setupProcessing(block.setup()), kResultFalse);
    ASSERT_EQ(peer->count("halvo.runtimeDiagnostics"), 1);
    EXPECT_NE(peer->last("halvo.runtimeDiagnostics").find("\"failed\""), std::string::npos);
    // Activation after a failed setup is refused too and sends a diagnostics message of its own,
    // hence the count of two below.
    EXPECT_EQ(processor->setActive(true), kResultFalse);
    EXPECT_EQ(peer->count("halvo.runtimeDiagnostics"), 2);

    // A format the engine refuses fails the same way.
    fake::g.config.refuseAll = false;
    // A copy of a setup the engine can take, so the zero block size alone causes the first
    // refusal.
    ProcessSetup bad = block.setup();
    bad.maxSamplesPerBlock = 0;
    EXPECT_EQ(processor->setupProcessing(bad), kResultFalse);
    bad.symbolicSampleSize = kSample64;
    EXPECT_EQ(processor->setupProcessing(bad), kResultFalse);
}

TEST_F(ProcessorTest, AllocationFailureInSetupStaysInsideTheProcessor) {
    vhost::ProcessBlock block(processor, 512);
    fake::g.config.createThrows = true;
    // An exception must not cross the plug-in interface. It comes back as kInternalError, which
    // tells it apart from the kResultFalse of a refused format.
    EXPECT_EQ(processor->setupProcessing(block.setup()), kInternalError);
    EXPECT_EQ(processor->setActive(true), kInternalError);
    // The engine is left without an instance: a block renders silence and fails.
    EXPECT_EQ(block.run(processor, 512), kResultFalse);
    EXPECT_EQ(block.outputPeak(), 0.0);

    // The same object recovers once creation works again: a new setup is enough, without terminate
    // and initialize.
    fake::g.config.createThrows = false;
    EXPECT_EQ(processor->setupProcessing(block.setup()), kResultOk);
    EXPECT_EQ(processor->setActive(true), kResultOk);
    EXPECT_EQ(block.run(processor, 512), kResultOk);
    EXPECT_EQ(processor->setActive(false), kResultOk);
}

// Whether every sample of both channels was written (none still holds the marker).
bool allWritten(const vhost::ProcessBlock& block, int32 frames) {
    for (int32 c = 0; c < 2; ++c) {
        const float* s = block.output(0, c);
        for (int32 i = 0; i < frames; ++i) {
            // NaN compares unequal to the marker and would pass the first test, so non-finite
            // samples are rejected separately.
            if (s[i] == vhost::ProcessBlock::kUnwritten || !std::isfinite(s[i])) return false;
        }
    }
    return true;
}

TEST_F(ProcessorTest, RendersEveryBlockSizeWithEventsAnywhere) {
    vhost::ProcessBlock block(processor, 16384);
    activate(block);
    int notes = 0;
    // The sizes sit around the kernel's 128-frame chunk: 127 and 129 miss it by one, and 4097
    // leaves a single frame after 32 full chunks. The largest equals the block size given at
    // setup.
    for (int32 frames : {1, 2, 127, 128, 129, 300, 1024, 4097, 16384}) {
        // Short blocks repeat offsets: one frame gives 0, 0, 0 and two frames give 0, 1, 1. Notes
        // at the same frame must not be merged, so nine sizes with three notes each yield 27
        // pushes.
        for (int32 offset : {0, frames / 2, frames - 1}) {
            ASSERT_TRUE(block.inputEvents().noteOn(offset, 60, 0.5f));
            ++notes;
        }
        ASSERT_TRUE(block.inputChanges().add(kLevel, frames - 1, 0.5));
        ASSERT_EQ(block.run(processor, frames), kResultOk) << frames;
        EXPECT_TRUE(allWritten(block, frames)) << frames;
        // Bits 0 and 1 stand for left and right, so 3 means both are silent. The one-frame block
        // must stay first in the list, because its only sample is then the very start of the
        // kernel's sine.
        EXPECT_EQ(block.data().outputs[0].silenceFlags, frames == 1 ? 3u : 0u) << frames;  // sin(0) = 0
    }
    EXPECT_EQ(pushes(2), notes);
}

TEST_F(ProcessorTest, NoteOnWithVelocityZeroIsANoteOff) {
    vhost::ProcessBlock block(processor, 128);
    activate(block);
    block.inputEvents().noteOn(3, 60, 0.0f);
    block.inputEvents().noteOff(4, 61);
    ASSERT_EQ(block.run(processor, 128), kResultOk);
    EXPECT_EQ(pushes(2), 0);
    // One push comes from the velocity-zero note-on at frame 3, the other from the real note-off
    // at frame 4.
    EXPECT_EQ(pushes(3), 2);
}

TEST_F(ProcessorTest, ParameterIdsAboveTheEngineAreDropped) {
    vhost::ProcessBlock block(processor, 128);
    activate(block);
    ASSERT_EQ(block.run(processor, 128), kResultOk);  // the first block republishes every value
    const int before = pushes(1);
    // Ids the engine does not have are ignored, not treated as errors: the block still succeeds.
    // The second id is the largest positive 32-bit value, which must never be used as an index.
    block.inputChanges().add(20, 0, 0.5);
    block.inputChanges().add(0x7FFFFFFF, 0, 0.5);
    ASSERT_EQ(block.run(processor, 128), kResultOk);
    EXPECT_EQ(pushes(1), before);
    block.inputChanges().add(kLevel, 5, 0.25);
    ASSERT_EQ(block.run(processor, 128), kResultOk);
    // Exactly one more push: after the first block only the changed value goes to the kernel, not
    // the whole set.
    EXPECT_EQ(pushes(1), before + 1);
    EXPECT_EQ(fake::g.slots[slot()].params[kLevel], 0.25);
}

TEST_F(ProcessorTest, EmptyBlockKeepsItsParameterChangesForTheNext) {
    vhost::ProcessBlock block(processor, 256);
    activate(block);
    ASSERT_EQ(block.run(processor, 256), kResultOk);
    const int paramsBefore = pushes(1);
    // Offset 10 lies outside the zero-frame block that carries it. The change has to outlive that
    // call and take effect at frame 10 of the next block.
    block.inputChanges().add(kLevel, 10, 0.0);
    block.inputEvents().noteOn(0, 64, 0.9f);  // dropped with the empty block
    // Parameter changes only, no buffers at all: hosts send these to flush automation.
    ProcessData& flush = block.prepare(0);
    // With zero frames, missing outputs are no error, so the call returns kResultOk. The next test
    // shows that the same lack is refused when there are frames to render.
    flush.numOutputs = 0;
    flush.outputs = nullptr;
    ASSERT_EQ(processor->process(flush), kResultOk);
    // process was called directly instead of through run, so the block has to be moved on by hand.
    block.advance();
    EXPECT_NE(state().find("\"master.level\":0"), std::string::npos);  // already the desired value

    ASSERT_EQ(block.run(processor, 256), kResultOk);
    EXPECT_EQ(pushes(2), 0);
    EXPECT_GT(pushes(1), paramsBefore);
    EXPECT_EQ(fake::g.slots[slot()].params[kLevel], 0.0);
    // At its offset: the first 10 frames still sound.
    EXPECT_NE(block.output(0, 0)[9], 0.0f);
    for (int32 i = 10; i < 256; ++i) ASSERT_EQ(block.output(0, 0)[i], 0.0f) << i;
}

TEST_F(ProcessorTest, CallsWithoutBuffersRenderNothingAndKeepTheirEvents) {
    vhost::ProcessBlock block(processor, 256);
    activate(block);
    ProcessData& d = block.prepare(256);
    block.inputEvents().noteOn(17, 62, 0.7f);
    const int32 outputs = d.numOutputs;
    // Two ways of having no buffers are tried: no output bus at all, then a bus whose channel
    // array is null. The saved values are put back so that the block stays usable.
    d.numOutputs = 0;
    EXPECT_EQ(processor->process(d), kResultFalse);
    d.numOutputs = outputs;
    float** channels = d.outputs[0].channelBuffers32;
    d.outputs[0].channelBuffers32 = nullptr;
    EXPECT_EQ(processor->process(d), kResultFalse);
    d.outputs[0].channelBuffers32 = channels;
    // The marker is still there, so the refused calls wrote nothing to the output.
    EXPECT_EQ(block.output(0, 0)[0], vhost::ProcessBlock::kUnwritten);
    EXPECT_EQ(pushes(2), 0);
    // Without this the next run would hand over the note a third time, and the count of two below
    // would fail.
    block.inputEvents().clear();

    ASSERT_EQ(block.run(processor, 256), kResultOk);
    // Both refused calls queued the note; it reaches the kernel at its offset.
    int found = 0;
    for (int i = 0; i < fake::g.logCount; ++i) {
        if (fake::g.log[i].kind == 2) {
            EXPECT_EQ(fake::g.log[i].frame, 17u) << i;
            ++found;
        }
    }
    EXPECT_EQ(found, 2);

    d = block.prepare(64);
    // A wrong sample size is refused before the events are read, unlike missing buffers. The total
    // at the end therefore stays at the two earlier notes.
    d.symbolicSampleSize = kSample64;
    block.inputEvents().noteOn(0, 70, 0.7f);
    EXPECT_EQ(processor->process(d), kResultFalse);  // nothing is queued either
    block.inputEvents().clear();
    ASSERT_EQ(block.run(processor, 64), kResultOk);
    EXPECT_EQ(pushes(2), 2);
}

// A hand-made output bus of `channels` channels.
struct ManualBus {
    // The pointers form a chain inside the object: process points to bus, bus to ptrs, ptrs to the
    // samples. A copy would still point into the original, so an instance must be used where it
    // was built. The samples start at 9, so a silent result has to be written.
    ManualBus(int32 channels, int32 frames)
        : data(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), 9.0f)) {
        for (auto& c : data) ptrs.push_back(c.data());
        bus.numChannels = channels;
        // Taken only after the loop, since push_back can move the array.
        bus.channelBuffers32 = ptrs.data();
        process.symbolicSampleSize = kSample32;
        process.numSamples = frames;
        process.numOutputs = 1;
        process.outputs = &bus;
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
    AudioBusBuffers bus{};
    // Left at its defaults, it has no events, parameter changes or context, so the processor also
    // meets null pointers for those.
    ProcessData process{};
};

TEST_F(ProcessorTest, SilenceFlagsFollowEachChannel) {
    vhost::ProcessBlock block(processor, 256);
    activate(block);

    ManualBus three(3, 256);
    ASSERT_EQ(processor->process(three.process), kResultOk);
    EXPECT_EQ(three.data[2], three.data[0]);  // the third channel carries the left signal
    // A channel is flagged only if all its samples are zero; a single zero at the start of the
    // sine does not count.
    EXPECT_EQ(three.bus.silenceFlags, 0u);

    // Silence everything, then 64 channels: bits 0 to 62 set, bit 63 never.
    ASSERT_EQ(restore("{\"params\":{\"master.level\":0}}"), kResultOk);
    ManualBus wide(64, 256);
    ASSERT_EQ(processor->process(wide.process), kResultOk);
    // The one is widened to 64 bits first, because shifting a plain int by 63 is undefined.
    EXPECT_EQ(wide.bus.silenceFlags, (uint64{1} << 63) - 1);

    // A null channel counts as silent; negative zero is zero.
    ManualBus withNull(2, 16);
    // The bus refers to this same array, so the processor sees the null without further setup.
    withNull.ptrs[1] = nullptr;
    ASSERT_EQ(processor->process(withNull.process), kResultOk);
    // Only the bit of the null channel is tested; the left channel's flag is left open.
    EXPECT_EQ(withNull.bus.silenceFlags & 2u, 2u);
}

TEST_F(ProcessorTest, SteadyProcessTouchesNoHeap) {
    vhost::ProcessBlock block(processor, 1024);
    activate(block);
    // Warm-up blocks: first-time work such as republishing the parameters is over before counting
    // starts.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(block.run(processor, 1024), kResultOk);
    std::size_t allocations = 0, frees = 0;
    for (int32 frames : {1024, 1, 333, 0, 512}) {
        block.inputEvents().noteOn(frames / 3, 60, 0.8f);
        block.inputEvents().noteOff(frames / 2, 60);
        block.inputChanges().add(kLevel, 0, 0.7);
        // An empty block has no last frame, so offset 0 replaces what would be -1.
        block.inputChanges().add(3, frames > 0 ? frames - 1 : 0, 0.2);
        ProcessData& d = block.prepare(frames);
        // Opened after the events are queued and the block is prepared, and read before advance,
        // so the test's own allocations stay out of the totals.
        testsupport::AllocScope scope;
        EXPECT_EQ(processor->process(d), kResultOk);
        allocations += scope.allocations();
        frees += scope.frees();
        block.advance();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
}

TEST_F(ProcessorTest, FailingBlockIsSilentAndRefused) {
    vhost::ProcessBlock block(processor, 256);
    activate(block);
    ASSERT_EQ(block.run(processor, 256), kResultOk);
    fake::g.config.failEveryProcess = true;
    // A kernel failure is passed on as kResultFalse, and the buffers are cleared and flagged
    // silent so that no stale sound from the good block is left.
    EXPECT_EQ(block.run(processor, 256), kResultFalse);
    EXPECT_EQ(block.outputPeak(), 0.0);
    EXPECT_EQ(block.data().outputs[0].silenceFlags, 3u);
    // The real-time diagnostics are pending: the next getState reports them.
    const int before = peer->count("halvo.runtimeDiagnostics");
    state();
    EXPECT_EQ(peer->count("halvo.runtimeDiagnostics"), before + 1);
    state();
    EXPECT_EQ(peer->count("halvo.runtimeDiagnostics"), before + 1);  // drained
}

TEST_F(ProcessorTest, MidiOutputQueueIsEmptyHere) {
    vhost::ProcessBlock block(processor, 128);
    activate(block);
    ASSERT_EQ(block.run(processor, 128), kResultOk);
    processor->drainMidiOutputEvents(&block.outputEvents());
    // A host may pass no output event list, so null has to be accepted.
    processor->drainMidiOutputEvents(nullptr);
    EXPECT_EQ(block.outputEvents().getEventCount(), 0);
}

TEST(ProcessorLifecycle, QueuedConnectionDeliversOnlyWhenPumped) {
    fake::resetAll();
    vhost::Ref<vhost::HostApplication> host = vhost::makeHost<vhost::HostApplication>();
    vhost::Ref<PeerPoint> peer = vhost::makeHost<PeerPoint>();
    // The object starts with one reference and is owned by hand: terminate comes first, then the
    // release at the end of the test.
    auto* processor = new halvo::HalvoProcessor(fake::api());
    ASSERT_EQ(processor->initialize(host.get()), kResultOk);
    {
        // The inner scope ends the connection before the processor it points to is terminated and
        // released.
        vhost::Connection connection(processor, peer.get(), vhost::ConnectionMode::Queued);
        ASSERT_EQ(connection.connect(), kResultOk);
        vhost::ProcessBlock block(processor, 512, 44100.0);
        ASSERT_EQ(processor->setupProcessing(block.setup()), kResultOk);
        ASSERT_EQ(processor->setActive(true), kResultOk);
        // kNotImplemented is the SDK's default answer here and not a failure; the blocks below
        // still render.
        EXPECT_EQ(processor->setProcessing(true), kNotImplemented);
        EXPECT_TRUE(peer->sent.empty());
        EXPECT_EQ(connection.pump(), 2);  // host facts after setup and after activation
        EXPECT_EQ(peer->count("halvo.diag.hostFacts"), 2);

        block.inputEvents().noteOn(100, 60, 1.0f);
        EXPECT_EQ(block.run(processor, 512), kResultOk);
        EXPECT_EQ(processor->setActive(false), kResultOk);
        EXPECT_EQ(processor->setActive(true), kResultOk);  // the same instance again
        EXPECT_EQ(block.run(processor, 512), kResultOk);
        EXPECT_EQ(processor->setActive(false), kResultOk);
        // Three setActive calls were made since the last pump, and three messages were waiting.
        EXPECT_EQ(connection.pump(), 3);
    }
    EXPECT_EQ(processor->terminate(), kResultOk);
    // terminate drops the buses and initialize adds them again, so a restart ends with one output,
    // not two.
    EXPECT_EQ(processor->getBusCount(kAudio, kOutput), 0);
    EXPECT_EQ(processor->initialize(host.get()), kResultOk);  // a host may start over
    EXPECT_EQ(processor->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(processor->terminate(), kResultOk);
    processor->release();
}

TEST(ProcessorLifecycle, WithoutAHostOrAPeerNothingIsSent) {
    fake::resetAll();
    vhost::Ref<vhost::HostApplication> host = vhost::makeHost<vhost::HostApplication>();
    // The first pass has no host to create messages with; the second has a host but no connected
    // peer to receive them. Both must run through without an error.
    for (bool withHost : {false, true}) {
        auto* processor = new halvo::HalvoProcessor(fake::api());
        ASSERT_EQ(processor->initialize(withHost ? host.get() : nullptr), kResultOk);
        vhost::ProcessBlock block(processor, 128);
        EXPECT_EQ(processor->setupProcessing(block.setup()), kResultOk);
        EXPECT_EQ(processor->setActive(true), kResultOk);
        vhost::Ref<vhost::Message> message = vhost::makeHost<vhost::Message>();
        message->setMessageID("halvo.loadRuntimeBank");
        const std::string request = "user-folder\n/nowhere";
        // Sent as raw bytes without a terminating zero, so the reader has to rely on the size.
        message->getAttributes()->setBinary("json", request.data(), static_cast<uint32>(request.size()));
        EXPECT_EQ(processor->notify(message.get()), kResultOk);
        EXPECT_EQ(block.run(processor, 128), kResultOk);
        // The processor is still active here, so terminate must not depend on an earlier
        // setActive(false).
        EXPECT_EQ(processor->terminate(), kResultOk);
        processor->release();
    }
}

}  // namespace
}  // namespace proctest
