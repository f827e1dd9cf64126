#pragma once
// ComponentHandler: the host's IComponentHandler, recording what the controller
// tells it, in call order.

#include <vector>

#include "tests/host/host_object.h"
#include "vst3/abi/ivsteditcontroller.h"

namespace vhost {

struct EditCall {
    enum Kind { Begin, Perform, End };
    Kind kind;
    Steinberg::Vst::ParamID id;
    Steinberg::Vst::ParamValue value;  // Perform only; 0 otherwise

    bool operator==(const EditCall&) const = default;
};

class ComponentHandler : public HostObject<Steinberg::Vst::IComponentHandler> {
public:
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

    const std::vector<EditCall>& edits() const { return edits_; }
    const std::vector<Steinberg::int32>& restarts() const { return restarts_; }
    // True when every perform of id lies inside a begin/end pair of id and every
    // begin was ended.
    bool editsBalanced(Steinberg::Vst::ParamID id) const;
    void clear() {
        edits_.clear();
        restarts_.clear();
    }

private:
    std::vector<EditCall> edits_;
    std::vector<Steinberg::int32> restarts_;
};

}  // namespace vhost
