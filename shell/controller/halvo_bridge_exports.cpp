/*
 * C entry points that drive a controller from outside. Each call that takes an object resolves it
 * with controllerOf and runs inside guarded, so a foreign object and a thrown exception both come
 * back as 0.
 */
#include "shell/controller/halvo_bridge_exports.h"

#include "shell/controller/halvo_controller.h"

namespace {

// The HalvoController behind `unknown`, or null. Borrowed.
halvo::HalvoController* controllerOf(Steinberg::FUnknown* unknown) {
    // The interface query comes first because FCast needs an object known to be an edit
    // controller; the cast then gives null for another class.
    if (!unknown) return nullptr;
    void* obj = nullptr;
    if (unknown->queryInterface(Steinberg::Vst::IEditController::iid, &obj) != Steinberg::kResultOk || !obj) {
        return nullptr;
    }
    auto* edit = static_cast<Steinberg::Vst::IEditController*>(obj);
    edit->release();  // the caller's own reference keeps the object alive
    return Steinberg::FCast<halvo::HalvoController>(static_cast<Steinberg::FUnknown*>(edit));
}

// What may cross: a bridge hook never lets an exception leave the module.
template <class F>
int guarded(F&& f) {
    try {
        return f();
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" int halvoDiagnosticBridgeAbiVersion() { return 2; }

extern "C" int halvoInstallDiagnosticBridgeSink(Steinberg::FUnknown* controller, HalvoBridgeSinkCallback callback,
                                                void* context) {
    return guarded([&] {
        halvo::HalvoController* c = controllerOf(controller);
        if (!c) return 0;
        if (!callback) {
            // An empty sink makes the controller's sending methods return without writing
            // anything.
            c->setBridgeSink({});
        } else {
            // The callback and context are kept as raw pointers, so both must stay valid until the
            // sink is replaced or cleared.
            c->setBridgeSink([callback, context](const std::string& text) {
                callback(context, text.data(), text.size());
            });
        }
        return 1;
    });
}

extern "C" int halvoDeliverDiagnosticBridgeMessage(Steinberg::FUnknown* controller, const void* data,
                                                   std::size_t size) {
    return guarded([&] {
        halvo::HalvoController* c = controllerOf(controller);
        if (!c || !data) return 0;
        // The 1 below says that the text was handed over, not that the controller accepted it.
        c->handleBridgeMessage(data, size);
        return 1;
    });
}

extern "C" int halvoTickDiagnosticCadence(Steinberg::FUnknown* controller) {
    return guarded([&] {
        halvo::HalvoController* c = controllerOf(controller);
        if (!c) return 0;
        c->tickCadence();
        return 1;
    });
}
