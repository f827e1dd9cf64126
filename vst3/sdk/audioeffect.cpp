/*
 * Handles what the host settles before audio runs: bus arrangements, sample size and processing
 * setup. The arrangements are kept on the buses inherited from Component, so buses have to be
 * added before the host can set or query them. Rendering is left to a derived class, since process
 * here answers kNotImplemented.
 */
#include "vst3/sdk/audioeffect.h"

namespace Steinberg {
namespace Vst {

namespace {
// What hosts most often run before they say otherwise.
constexpr SampleRate kDefaultSampleRate = 44100.0;
constexpr int32 kDefaultBlockSize = 1024;
}  // namespace

AudioEffect::AudioEffect() {
    processSetup.processMode = kRealtime;
    processSetup.symbolicSampleSize = kSample32;
    processSetup.maxSamplesPerBlock = kDefaultBlockSize;
    processSetup.sampleRate = kDefaultSampleRate;
}

AudioEffect::~AudioEffect() = default;

tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns < 0 || numOuts < 0) return kInvalidArgument;
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kInvalidArgument;
    // Checked before the loops, so a refusal leaves the buses as they were. Fewer arrangements
    // than buses is accepted: with two output buses and numOuts 1, the second keeps its
    // arrangement.
    if (numIns > audioInputs.size() || numOuts > audioOutputs.size()) return kResultFalse;
    for (int32 i = 0; i < numIns; ++i)
        if (auto* bus = FCast<AudioBus>(audioInputs.at(i))) bus->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        if (auto* bus = FCast<AudioBus>(audioOutputs.at(i))) bus->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    BusList* list = getBusList(kAudio, dir);
    if (!list || index < 0 || index >= list->size()) return kInvalidArgument;
    // The list hands out the base type, so the cast confirms an AudioBus before its arrangement is
    // read. arr is written on success alone.
    auto* bus = FCast<AudioBus>(list->at(index));
    if (!bus) return kResultFalse;
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& setup) {
    processSetup.maxSamplesPerBlock = setup.maxSamplesPerBlock;
    processSetup.processMode = setup.processMode;
    processSetup.sampleRate = setup.sampleRate;
    // This is a virtual call, so a derived class that accepts another sample size in
    // canProcessSampleSize has it accepted here too.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    processSetup.symbolicSampleSize = setup.symbolicSampleSize;
    return kResultOk;
}

tresult PLUGIN_API AudioEffect::setProcessing(TBool state) {
    (void)state;
    return kNotImplemented;
}

tresult PLUGIN_API AudioEffect::process(ProcessData& data) {
    (void)data;
    return kNotImplemented;
}

// The output is cleared before the id is examined, so a failed query leaves null instead of a
// stale pointer. Ids not answered here travel on to Component and its bases.
tresult PLUGIN_API AudioEffect::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (queryOwnInterface<IAudioProcessor, IProcessContextRequirements>(this, iid, obj)) return kResultOk;
    return Component::queryInterface(iid, obj);
}

}  // namespace Vst
}  // namespace Steinberg
