#pragma once
// AudioEffect: a Component that is also the IAudioProcessor (and answers
// IProcessContextRequirements), keeping the host's processing setup.

#include "vst3/abi/ivstaudioprocessor.h"
#include "vst3/sdk/component.h"

namespace Steinberg {
namespace Vst {

class AudioEffect : public Component, public IAudioProcessor, public IProcessContextRequirements {
public:
    // The setup until the host gives one: 44100 Hz, 1024 frames, realtime, 32-bit.
    AudioEffect();
    ~AudioEffect() override;

    // IAudioProcessor
    // Negative counts, or a count without its array, are kInvalidArgument; more
    // arrangements than buses is kResultFalse; otherwise each given arrangement
    // is set on its bus in index order.
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                          int32 numOuts) override;
    tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    // 32-bit only.
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    // Keeps the mode, block size and rate first, then checks the sample size: a
    // refused size leaves the previous size but the new rest of the setup.
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override;
    tresult PLUGIN_API setProcessing(TBool state) override;
    tresult PLUGIN_API process(ProcessData& data) override;
    uint32 PLUGIN_API getTailSamples() override { return kNoTail; }

    // IProcessContextRequirements: none unless a derived class sets some.
    uint32 PLUGIN_API getProcessContextRequirements() override { return processContextRequirements; }

    const ProcessSetup& getProcessSetup() const { return processSetup; }

    OBJ_METHODS(AudioEffect, Component)
    REFCOUNT_METHODS(Component)
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;

protected:
    ProcessSetup processSetup;
    uint32 processContextRequirements = 0;
};

}  // namespace Vst
}  // namespace Steinberg
