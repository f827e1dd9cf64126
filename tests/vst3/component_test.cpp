// Component and AudioEffect as a host drives the processing half: buses and
// their index checks, bus arrangements, the processing setup, and the
// interfaces and defaults hosts read.

#include <gtest/gtest.h>

#include "tests/vst3/sdk_fakes.h"
#include "vst3/sdk/audioeffect.h"
#include "vst3/sdk/ustring.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Drives a small AudioEffect subclass through the calls a host makes on a processor. The fixture
// initializes one effect per test against a fake host, so the tests start with one stereo audio
// output and one event input, and it terminates and releases the effect afterwards. The tests then
// probe bus lookups, arrangements, the processing setup and the interface queries, mixing good
// arguments with bad ones. Reference counts on the effect and the host are checked as well, so an
// unbalanced query or a missed terminate shows up as a failure.
std::string ascii(const TChar* s) {
    char out[256];
    UString(const_cast<TChar*>(s), 128).toAscii(out, sizeof(out));
    return out;
}

class Effect : public AudioEffect {
public:
    // The ID goes in as four 32-bit words and is read back as 16 bytes, high byte first:
    // 0x197AC556 comes out as 19 7A C5 56.
    Effect() { setControllerClass(FUID(0x197AC556, 0x1A7AC6E9, 0x177AC230, 0x187AC3C3)); }
    // The base class runs first and can refuse. Returning before the buses are added means a
    // second initialize on a live effect cannot add the same buses twice.
    tresult PLUGIN_API initialize(FUnknown* context) override {
        tresult r = AudioEffect::initialize(context);
        if (r != kResultOk) return r;
        addAudioOutput(u"Stereo Out", SpeakerArr::kStereo);
        addEventInput(u"Event In", 1);
        return kResultOk;
    }
};

class EffectTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on an
    // effect without buses.
    void SetUp() override { ASSERT_EQ(effect->initialize(&host), kResultOk); }
    void TearDown() override {
        // Terminate comes before release because it gives up the host context and the buses. A
        // count of zero from release then shows that the test kept no extra reference.
        effect->terminate();
        EXPECT_EQ(effect->release(), 0u);
    }
    fakes::Host host;
    // The effect is reference counted and starts with one reference, which the fixture owns. It
    // goes away through release, so it must not be deleted directly.
    Effect* effect = new Effect();
};

TEST_F(EffectTest, BusInfoAndActivationCheckEveryIndex) {
    EXPECT_EQ(effect->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(effect->getBusCount(kEvent, kInput), 1);
    // Counting with an unknown media type or direction gives zero rather than an error; the calls
    // that take an index report kInvalidArgument instead.
    EXPECT_EQ(effect->getBusCount(7, kInput), 0);
    EXPECT_EQ(effect->getBusCount(kAudio, 5), 0);

    BusInfo info{};
    ASSERT_EQ(effect->getBusInfo(kAudio, kOutput, 0, info), kResultTrue);
    EXPECT_EQ(info.mediaType, kAudio);
    EXPECT_EQ(info.direction, kOutput);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(ascii(info.name), "Stereo Out");
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));
    // The same record is filled again, so the 2 left by the audio bus must be overwritten by the 1
    // passed to addEventInput.
    ASSERT_EQ(effect->getBusInfo(kEvent, kInput, 0, info), kResultTrue);
    EXPECT_EQ(info.channelCount, 1);

    // Each row misses in its own way: an index one past the end, a negative index, a direction
    // without buses for audio and then for events, an unknown media type and an unknown direction.
    const struct {
        MediaType type;
        BusDirection dir;
        int32 index;
    } bad[] = {{kAudio, kOutput, 1}, {kAudio, kOutput, -1}, {kAudio, kInput, 0}, {kEvent, kOutput, 0},
               {9, kOutput, 0},      {kAudio, 2, 0}};
    for (const auto& b : bad) {
        // Reading and activating must refuse the same rows. The streamed values tell which row
        // failed, as the loop itself gives no hint.
        EXPECT_EQ(effect->getBusInfo(b.type, b.dir, b.index, info), kInvalidArgument) << b.type << b.dir << b.index;
        EXPECT_EQ(effect->activateBus(b.type, b.dir, b.index, true), kInvalidArgument) << b.type << b.dir << b.index;
    }

    // Buses start inactive even when flagged default-active.
    Bus* out = effect->getBusList(kAudio, kOutput)->at(0);
    EXPECT_FALSE(out->isActive());
    // The active state lives in the Bus object, so the pointer fetched above sees both changes
    // without being looked up again.
    EXPECT_EQ(effect->activateBus(kAudio, kOutput, 0, true), kResultTrue);
    EXPECT_TRUE(out->isActive());
    EXPECT_EQ(effect->activateBus(kAudio, kOutput, 0, false), kResultTrue);
    EXPECT_FALSE(out->isActive());
}

TEST_F(EffectTest, ControllerClassAndTheCallsLeftToDerivedClasses) {
    TUID cid{};
    EXPECT_EQ(effect->getControllerClassId(cid), kResultTrue);
    const unsigned char expected[16] = {0x19, 0x7A, 0xC5, 0x56, 0x1A, 0x7A, 0xC6, 0xE9,
                                        0x17, 0x7A, 0xC2, 0x30, 0x18, 0x7A, 0xC3, 0xC3};
    EXPECT_EQ(std::memcmp(cid, expected, 16), 0);
    EXPECT_EQ(effect->getControllerClassId(nullptr), kInvalidArgument);
    // Without a setControllerClass call there is no ID to give, which is answered with
    // kResultFalse and not with an argument error.
    auto* plain = new AudioEffect();
    EXPECT_EQ(plain->getControllerClassId(cid), kResultFalse);
    plain->release();

    RoutingInfo in{}, out{};
    // These are the answers a derived class inherits if it overrides nothing: not implemented for
    // routing, I/O mode and state, success for activation, and zero for latency, tail and context
    // requirements.
    EXPECT_EQ(effect->setIoMode(kAdvanced), kNotImplemented);
    EXPECT_EQ(effect->getRoutingInfo(in, out), kNotImplemented);
    EXPECT_EQ(effect->setState(nullptr), kNotImplemented);
    EXPECT_EQ(effect->getState(nullptr), kNotImplemented);
    EXPECT_EQ(effect->setActive(true), kResultOk);
    EXPECT_EQ(effect->getLatencySamples(), 0u);
    EXPECT_EQ(effect->getTailSamples(), 0u);
    EXPECT_EQ(effect->getProcessContextRequirements(), 0u);
    // SetUp has already initialized this effect, so another call without a terminate in between is
    // refused.
    EXPECT_EQ(effect->initialize(&host), kResultFalse);
}

TEST_F(EffectTest, BusArrangementsAreCheckedAgainstTheBusesThereAre) {
    SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo;
    SpeakerArrangement two[2] = {stereo, stereo};
    // Malformed arguments come first: a negative count, then a null array whose count claims one
    // entry. A null array with count zero is acceptable, as the later calls show.
    EXPECT_EQ(effect->setBusArrangements(nullptr, -1, &stereo, 1), kInvalidArgument);
    EXPECT_EQ(effect->setBusArrangements(nullptr, 0, nullptr, 1), kInvalidArgument);
    // Well-formed requests that do not match the number of buses get kResultFalse, which keeps
    // them apart from malformed ones.
    EXPECT_EQ(effect->setBusArrangements(&mono, 1, &stereo, 1), kResultFalse);  // no input bus
    EXPECT_EQ(effect->setBusArrangements(nullptr, 0, two, 2), kResultFalse);    // one output bus
    EXPECT_EQ(effect->setBusArrangements(nullptr, 0, &mono, 1), kResultTrue);
    SpeakerArrangement arr = 0;
    EXPECT_EQ(effect->getBusArrangement(kOutput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, mono);
    BusInfo info{};
    // The channel count follows the arrangement: the output began as stereo with 2 channels and
    // reports 1 once mono is accepted.
    effect->getBusInfo(kAudio, kOutput, 0, info);
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(effect->getBusArrangement(kOutput, 1, arr), kInvalidArgument);
    EXPECT_EQ(effect->getBusArrangement(kInput, 0, arr), kInvalidArgument);
    EXPECT_EQ(effect->getBusArrangement(kOutput, -1, arr), kInvalidArgument);
}

TEST_F(EffectTest, SetupProcessingStoresTheSetupBeforeCheckingTheSampleSize) {
    // This is a reference to the effect's live setup, so the checks further down see each
    // setupProcessing call without fetching it again.
    const ProcessSetup& setup = effect->getProcessSetup();
    EXPECT_EQ(setup.sampleRate, 44100.0);
    EXPECT_EQ(setup.maxSamplesPerBlock, 1024);
    EXPECT_EQ(setup.processMode, kRealtime);
    EXPECT_EQ(setup.symbolicSampleSize, kSample32);
    EXPECT_EQ(effect->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(effect->canProcessSampleSize(kSample64), kResultFalse);

    // The fields are process mode, sample size, block size and sample rate, in that order. The
    // call fails on the 64-bit size, yet the other three values are already stored.
    ProcessSetup doubles{kOffline, kSample64, 256, 96000.0};
    EXPECT_EQ(effect->setupProcessing(doubles), kResultFalse);
    EXPECT_EQ(setup.sampleRate, 96000.0);
    EXPECT_EQ(setup.maxSamplesPerBlock, 256);
    EXPECT_EQ(setup.processMode, kOffline);
    EXPECT_EQ(setup.symbolicSampleSize, kSample32);  // the refused size is not taken

    ProcessSetup floats{kRealtime, kSample32, 512, 48000.0};
    EXPECT_EQ(effect->setupProcessing(floats), kResultOk);
    EXPECT_EQ(setup.sampleRate, 48000.0);
    EXPECT_EQ(setup.maxSamplesPerBlock, 512);
}

TEST_F(EffectTest, AnswersTheProcessorInterfacesAndDropsBusesOnTerminate) {
    const int8* answered[] = {FUnknown::iid,        IPluginBase::iid,     IConnectionPoint::iid,
                              IComponent::iid,      IAudioProcessor::iid, IProcessContextRequirements::iid};
    for (const int8* iid : answered) {
        void* obj = nullptr;
        ASSERT_EQ(effect->queryInterface(iid, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        // Each successful query adds a reference, so each is released here; the count of 1 checked
        // below depends on that.
        static_cast<FUnknown*>(obj)->release();
    }
    // Starting from a non-null value proves that a failed query clears the output pointer instead
    // of leaving it alone.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(effect->queryInterface(IEditController::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(effect->queryInterface(nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(effect->getRefCount(), 1);

    // Through the processor interface the object is the same one.
    void* processor = nullptr;
    effect->queryInterface(IAudioProcessor::iid, &processor);
    // Both sides are compared as IAudioProcessor pointers because an object with several base
    // classes can have a different address for each of them.
    EXPECT_EQ(static_cast<IAudioProcessor*>(processor), static_cast<IAudioProcessor*>(effect));
    static_cast<IAudioProcessor*>(processor)->release();

    EXPECT_TRUE(effect->isTypeOf("Component"));
    EXPECT_TRUE(effect->isTypeOf("ComponentBase"));
    EXPECT_FALSE(effect->isTypeOf("EditController"));

    // Terminate removes the buses and drops the effect's reference on the host, leaving the host
    // with only its own.
    effect->terminate();
    EXPECT_EQ(effect->getBusCount(kAudio, kOutput), 0);
    EXPECT_EQ(host.refs, 1u);
    EXPECT_EQ(effect->initialize(&host), kResultOk);  // and builds them again
    EXPECT_EQ(effect->getBusCount(kAudio, kOutput), 1);
}

}  // namespace
