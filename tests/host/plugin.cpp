/*
 * Owns one plug-in's component, processor, controller and connection, and records in flags how far
 * each has come up. Each step sets its flag only after the plug-in accepts it, and teardown reads
 * the flags to undo just what was done, in reverse. That makes teardown valid after a failure
 * halfway and when called twice, as happens when a test calls it and the destructor follows.
 */
#include "tests/host/plugin.h"

#include "tests/host/memory_stream.h"

namespace vhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

std::unique_ptr<Plugin> Plugin::create(const Bundle& bundle, const ClassId& cid, FUnknown* host,
                                       std::string* error) {
    // Lets the failure path write through error even when the caller passed null.
    std::string ignored;
    if (!error) error = &ignored;
    std::unique_ptr<Plugin> p(new Plugin);
    p->bundle_ = &bundle;
    p->host_ = host;
    p->component_ = bundle.create<IComponent>(cid);
    if (!p->component_) {
        *error = "the factory made no IComponent";
        return nullptr;
    }
    // May be null; activate then answers kNoInterface.
    p->processor_ = queryRef<IAudioProcessor>(p->component_.get());
    return p;
}

Plugin::~Plugin() { teardown(); }

tresult Plugin::initialize() {
    if (componentUp_) return kResultFalse;
    tresult r = component_->initialize(host_);
    if (r != kResultOk) return r;
    // Set before the controller is tried, so teardown terminates the component even if the
    // controller fails.
    componentUp_ = true;

    // A single-object plug-in is its own controller.
    controller_ = queryRef<IEditController>(component_.get());
    if (controller_) return kResultOk;
    TUID cid{};
    if (component_->getControllerClassId(cid) != kResultOk) return kResultOk;  // no controller at all
    controller_ = bundle_->create<IEditController>(toClassId(cid));
    if (!controller_) return kNoInterface;
    separateController_ = true;
    r = controller_->initialize(host_);
    if (r != kResultOk) {
        // Dropped at once, since a controller that did not initialize must not be terminated
        // later.
        controller_.reset();
        return r;
    }
    controllerUp_ = true;
    return kResultOk;
}

tresult Plugin::connect(ConnectionMode mode) {
    // A single-object plug-in has no second half to connect to.
    if (!separateController_ || !controllerUp_) return kResultFalse;
    auto a = queryRef<IConnectionPoint>(component_.get());
    auto b = queryRef<IConnectionPoint>(controller_.get());
    if (!a || !b) return kNoInterface;
    connection_ = std::make_unique<Connection>(a.get(), b.get(), mode);
    return connection_->connect();
}

tresult Plugin::setComponentHandler(IComponentHandler* handler) {
    if (!controller_) return kResultFalse;
    const tresult r = controller_->setComponentHandler(handler);
    // Clearing with null also resets the flag, so teardown does not clear twice.
    handlerSet_ = r == kResultOk && handler;
    return r;
}

tresult Plugin::syncControllerState() {
    if (!controller_) return kResultFalse;
    auto stream = makeHost<MemoryStream>();
    tresult r = component_->getState(stream.get());
    if (r != kResultOk) return r;
    // getState left the position at the end of the data; without this the controller would read 0
    // bytes.
    stream->rewind();
    return controller_->setComponentState(stream.get());
}

tresult Plugin::activate(ProcessSetup setup) {
    if (!processor_) return kNoInterface;
    for (MediaType type : {kAudio, kEvent})
        for (BusDirection dir : {kInput, kOutput}) {
            const int32 n = component_->getBusCount(type, dir);
            for (int32 i = 0; i < n; ++i) {
                const tresult r = component_->activateBus(type, dir, i, true);
                if (r != kResultOk) return r;
            }
        }
    tresult r = processor_->setupProcessing(setup);
    if (r != kResultOk) return r;
    r = component_->setActive(true);
    if (r != kResultOk) return r;
    // Set before setProcessing, so deactivate still calls setActive(false) if that call fails.
    active_ = true;
    // A plug-in may answer kNotImplemented here; hosts go on and call process.
    r = processor_->setProcessing(true);
    // Stays false on kNotImplemented, so deactivate does not send the matching stop.
    processing_ = r == kResultOk;
    return r == kNotImplemented ? kResultOk : r;
}

tresult Plugin::deactivate() {
    tresult result = kResultOk;
    if (processing_) {
        processing_ = false;
        result = processor_->setProcessing(false);
    }
    if (active_) {
        active_ = false;
        const tresult r = component_->setActive(false);
        // The first failure is returned, but both steps run.
        if (result == kResultOk) result = r;
    }
    return result;
}

void Plugin::teardown() {
    deactivate();
    // Disconnected before either half terminates, so no message reaches a half that is already
    // down.
    connection_.reset();
    if (handlerSet_ && controller_) controller_->setComponentHandler(nullptr);
    handlerSet_ = false;
    if (controllerUp_) controller_->terminate();
    controllerUp_ = false;
    controller_.reset();
    if (componentUp_) component_->terminate();
    componentUp_ = false;
    // The processor is another reference to the component's object; both go after terminate.
    processor_.reset();
    component_.reset();
}

}  // namespace vhost
