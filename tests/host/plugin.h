#pragma once
// One plug-in instance driven through the steps a host takes, each step a call
// that returns the plug-in's result so a test can check it:
//
//   create      component of class cid from the factory
//   initialize  component->initialize(host); the controller of
//               getControllerClassId is created and initialized (or, for a
//               single-object plug-in, the component's own IEditController used)
//   connect     the two connection points, directly or through a queue
//   setComponentHandler, syncControllerState (component state -> controller)
//   activate    activate every bus, setupProcessing, setActive(1), setProcessing(1)
//   deactivate  setProcessing(0), setActive(0)
//   teardown    deactivate, disconnect, setComponentHandler(null), controller
//               terminate, component terminate, then the references go
//
// The destructor runs teardown for whatever is still up, so a failing test never
// leaves a plug-in half alive when its Bundle is unloaded. Destroy the Plugin
// before the Bundle.

#include <memory>
#include <string>

#include "tests/host/bundle.h"
#include "tests/host/connection.h"
#include "vst3/abi/ivstaudioprocessor.h"
#include "vst3/abi/ivstcomponent.h"
#include "vst3/abi/ivsteditcontroller.h"

namespace vhost {

class Plugin {
public:
    // Null with the reason in *error when the factory does not make cid as an IComponent.
    static std::unique_ptr<Plugin> create(const Bundle& bundle, const ClassId& cid, Steinberg::FUnknown* host,
                                          std::string* error);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    Steinberg::tresult initialize();
    Steinberg::tresult connect(ConnectionMode mode = ConnectionMode::Direct);
    Steinberg::tresult setComponentHandler(Steinberg::Vst::IComponentHandler* handler);
    Steinberg::tresult syncControllerState();
    Steinberg::tresult activate(Steinberg::Vst::ProcessSetup setup);
    Steinberg::tresult deactivate();
    void teardown();

    // Borrowed; null before initialize (controller) or when the plug-in lacks them.
    Steinberg::Vst::IComponent* component() const { return component_.get(); }
    Steinberg::Vst::IAudioProcessor* processor() const { return processor_.get(); }
    Steinberg::Vst::IEditController* controller() const { return controller_.get(); }
    Connection* connection() const { return connection_.get(); }
    bool active() const { return active_; }
    bool processing() const { return processing_; }

private:
    Plugin() = default;

    const Bundle* bundle_ = nullptr;
    Steinberg::FUnknown* host_ = nullptr;  // borrowed; outlives the plug-in
    Ref<Steinberg::Vst::IComponent> component_;
    Ref<Steinberg::Vst::IAudioProcessor> processor_;
    Ref<Steinberg::Vst::IEditController> controller_;
    std::unique_ptr<Connection> connection_;
    bool componentUp_ = false, controllerUp_ = false, separateController_ = false;
    bool handlerSet_ = false, active_ = false, processing_ = false;
};

}  // namespace vhost
