/*
 * Keeps the gain parameter in step with the processor and tells the host when it changes. State
 * from the host and messages from the processor both end in setParamNormalized, but the first asks
 * for a restart and the second reports an edit. Gains outside 0..1 are refused before the
 * parameter is touched.
 */
#include "tests/host/instrument/controller.h"

#include "tests/host/instrument/instrument_ids.h"

namespace testinstrument {

using namespace Steinberg;
using namespace Steinberg::Vst;

FUnknown* Controller::create(void*) { return static_cast<IEditController*>(new Controller); }

tresult PLUGIN_API Controller::initialize(FUnknown* context) {
    const tresult r = EditController::initialize(context);
    if (r != kResultOk) return r;
    parameters.addParameter(u"Gain", nullptr, 0, kDefaultGain, ParameterInfo::kCanAutomate,
                            static_cast<int32>(kGainId));
    return kResultOk;
}

tresult PLUGIN_API Controller::setComponentState(IBStream* state) {
    if (!state) return kInvalidArgument;
    double g = 0;
    if (!readGain(state, g)) return kResultFalse;
    setParamNormalized(kGainId, g);
    // The new value is set first, because the host may read it back as soon as it gets this call.
    if (getComponentHandler()) restartComponent(kParamValuesChanged);
    return kResultOk;
}

// The controller keeps nothing of its own beyond the processor's state.
tresult PLUGIN_API Controller::setState(IBStream* state) { return state ? kResultOk : kInvalidArgument; }
tresult PLUGIN_API Controller::getState(IBStream* state) { return state ? kResultOk : kInvalidArgument; }

tresult PLUGIN_API Controller::notify(IMessage* message) {
    if (!message) return kInvalidArgument;
    if (!FIDStringsEqual(message->getMessageID(), kStateAppliedMessage)) return EditController::notify(message);
    IAttributeList* attributes = message->getAttributes();
    double g = 0;
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!attributes || attributes->getFloat(kGainAttr, g) != kResultOk || !(g >= 0.0 && g <= 1.0))
        return kResultFalse;
    // If setComponentState has already applied this gain, no second change is reported to the
    // host.
    if (getParamNormalized(kGainId) == g) return kResultOk;
    setParamNormalized(kGainId, g);
    beginEdit(kGainId);
    performEdit(kGainId, g);
    endEdit(kGainId);
    return kResultOk;
}

}  // namespace testinstrument
