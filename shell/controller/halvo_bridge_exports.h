#pragma once
// The diagnostic-bridge functions the module exports, so a harness that holds a
// controller only as a VST3 object can stand in for the editor page: install a sink
// for page-bound texts, deliver page texts, and run one cadence tick.
//
// `controller` is any VST3 object as FUnknown (borrowed; the caller's reference keeps
// it alive). Each function but the first returns 0 for null, for an object without
// IEditController, or for an object that is not this module's HalvoController.
// Main thread only (the thread that owns the controller).

#include <cstddef>

#include "vst3/abi/funknown.h"

extern "C" {

// Receives one page-bound text: `size` bytes at `data`, valid for the call.
using HalvoBridgeSinkCallback = void (*)(void* context, const char* data, std::size_t size);

// The bridge's ABI version, 2.
__attribute__((visibility("default"))) int halvoDiagnosticBridgeAbiVersion();

// Installs a sink calling callback(context, text, length) for every page-bound text,
// or clears the sink for a null callback. 1 when set or cleared.
__attribute__((visibility("default"))) int halvoInstallDiagnosticBridgeSink(Steinberg::FUnknown* controller,
                                                                          HalvoBridgeSinkCallback callback,
                                                                          void* context);

// Hands `size` bytes at `data` (borrowed) to the controller as one page text; 0 for
// null data.
__attribute__((visibility("default"))) int halvoDeliverDiagnosticBridgeMessage(Steinberg::FUnknown* controller,
                                                                             const void* data, std::size_t size);

// Runs one cadence tick.
__attribute__((visibility("default"))) int halvoTickDiagnosticCadence(Steinberg::FUnknown* controller);
}
