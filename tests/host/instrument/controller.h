#pragma once
// The test instrument's controller half: the gain parameter. It follows the
// processor's state two ways: setComponentState from the host (then asks the
// host to re-read values), and the processor's "StateApplied" message (then
// reports the new value to the host as one edit).

#include "vst3/sdk/editcontroller.h"

namespace testinstrument {

class Controller : public Steinberg::Vst::EditController {
public:
    // NEW REFERENCE, for the factory.
    static Steinberg::FUnknown* create(void* context);

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;
};

}  // namespace testinstrument
