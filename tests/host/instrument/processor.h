#pragma once
// The test instrument's processing half: one event input, one stereo output,
// one voice. A note-on starts a sine at the note's pitch with the note's
// velocity times the gain; its note-off (or the next note-on) ends it.

#include <atomic>

#include "vst3/sdk/audioeffect.h"

namespace testinstrument {

class Processor : public Steinberg::Vst::AudioEffect {
public:
    Processor();
    // NEW REFERENCE, for the factory.
    static Steinberg::FUnknown* create(void* context);

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;

private:
    void applyParameterChanges(Steinberg::Vst::IParameterChanges* changes);
    void applyEvent(const Steinberg::Vst::Event& e);
    // Renders frames [from, to) of every output channel; true when it sounded.
    bool render(Steinberg::Vst::AudioBusBuffers& out, Steinberg::int32 from, Steinberg::int32 to);

    // Written by setState (main thread) and by parameter changes (audio thread).
    std::atomic<double> gain_{0.5};
    // Audio thread only.
    bool sounding_ = false;
    Steinberg::int16 pitch_ = 0;
    double amplitude_ = 0;
    double phase_ = 0;
    double step_ = 0;
};

}  // namespace testinstrument
