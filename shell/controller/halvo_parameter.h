#pragma once
// HalvoParameter: the host-visible parameter object built from one row of
// HALVO_PARAMS. It borrows its row (the table is static and outlives every
// parameter) and converts values and display texts by the row's rules; every
// other operation is the helper layer's Parameter.
//
// Ownership: an FObject, reference-counted; the controller's parameter container
// takes over the reference `new` gives.

#include "shell/params/halvo_params.h"
#include "vst3/sdk/parameters.h"

namespace halvo {

class HalvoParameter : public Steinberg::Vst::Parameter {
public:
    using ParamValue = Steinberg::Vst::ParamValue;
    using String128 = Steinberg::Vst::String128;
    using TChar = Steinberg::Vst::TChar;

    // `row` is borrowed for the parameter's lifetime.
    explicit HalvoParameter(const halvo_param_desc& row);
    ~HalvoParameter() override;

    // The option label of a list row, "on"/"off" for a toggle row, or the plain value
    // of a continuous row as its shortest round-trip text ("440", "8.4"); no unit.
    void toString(ParamValue valueNormalized, String128 string) const override;
    // A toggle word ("on", "true", "off", "false"), a whole option label, or a leading
    // number in plain units; false (and `valueNormalized` untouched) otherwise.
    bool fromString(const TChar* string, ParamValue& valueNormalized) const override;
    ParamValue toPlain(ParamValue valueNormalized) const override;
    ParamValue toNormalized(ParamValue plainValue) const override;

    const halvo_param_desc& row() const { return row_; }

private:
    const halvo_param_desc& row_;
};

// The step count the host sees for a row: n - 1 for a list of n >= 2 options, 1 for
// a shorter list or a toggle, 0 for a continuous row (also one with a step grid).
Steinberg::int32 halvoParamStepCount(const halvo_param_desc& row);

}  // namespace halvo
