#pragma once
// Component: the processing half's IComponent over four bus lists (audio and
// event, in and out) and the id of its controller class.

#include "vst3/abi/ivstcomponent.h"
#include "vst3/sdk/bus.h"
#include "vst3/sdk/componentbase.h"
#include "vst3/sdk/fuid.h"

namespace Steinberg {
namespace Vst {

class Component : public ComponentBase, public IComponent {
public:
    Component();
    ~Component() override;

    void setControllerClass(const FUID& cid) { controllerClass = cid; }
    void setControllerClass(const TUID cid) { controllerClass.fromTUID(cid); }

    // The add functions return the new bus, borrowed (the list owns it).
    AudioBus* addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    AudioBus* addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventInput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventOutput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive);
    void removeAudioBusses();
    void removeEventBusses();
    void removeAllBusses();
    // Borrowed; null for a media type or direction that does not exist.
    BusList* getBusList(MediaType type, BusDirection dir);

    // IPluginBase
    tresult PLUGIN_API initialize(FUnknown* context) override { return ComponentBase::initialize(context); }
    // Removes every bus, then ComponentBase::terminate.
    tresult PLUGIN_API terminate() override;

    // IComponent
    // kResultFalse when no controller class was named; kInvalidArgument for null.
    tresult PLUGIN_API getControllerClassId(TUID classID) override;
    tresult PLUGIN_API setIoMode(IoMode mode) override;
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) override;
    // kInvalidArgument for an unknown list or an index outside it.
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) override;
    tresult PLUGIN_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult PLUGIN_API setActive(TBool state) override;
    // State is the derived class's business: kNotImplemented here.
    tresult PLUGIN_API setState(IBStream* state) override;
    tresult PLUGIN_API getState(IBStream* state) override;

    OBJ_METHODS(Component, ComponentBase)
    REFCOUNT_METHODS(ComponentBase)
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;

protected:
    FUID controllerClass;
    BusList audioInputs{kAudio, kInput};
    BusList audioOutputs{kAudio, kOutput};
    BusList eventInputs{kEvent, kInput};
    BusList eventOutputs{kEvent, kOutput};
};

}  // namespace Vst
}  // namespace Steinberg
