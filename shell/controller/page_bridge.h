#pragma once
// The page bridge: what the controller does with each page message, the hello
// document, the feed subscription, and the sink the editor installs as its own.
// Test harnesses reach the same dispatch through the exported diagnostic-bridge
// functions (shell/controller/halvo_bridge_exports.h).
//
// Dispatch order (the first row that applies acts; a row whose condition fails falls
// through): halvo.ready, diag stimulus, diag unsubscribe, diag subscribe,
// halvo.loadFactoryPreset (id not empty), the bank control's messages,
// halvo.setParam (finite value present), halvo.beginEdit, halvo.endEdit,
// halvo.getState, halvo.setCcMap (map present), halvo.setState (state present),
// halvo.noteOn/noteOff (a standard-error line only), anything else (nothing).
//
// Main thread only. The controller is borrowed by every function here.

#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/controller/bridge_host.h"
#include "vst3/abi/linux_runloop.h"

namespace halvo {

class HalvoController;
struct BridgeMessage;

class PageBridge {
public:
    static void dispatch(HalvoController& c, const BridgeMessage& m, std::size_t size);
    // Builds the hello document, sends it when a sink is set, and sets helloSent.
    static void sendHello(HalvoController& c);
    static std::string helloJson(HalvoController& c);

    // A sink tagged with its owner, so an owner clears only its own sink.
    static void installOwnedSink(HalvoController& c, const void* owner, BridgeSink deliver);
    static bool sinkOwnedBy(HalvoController& c, const void* owner);
    static bool hasSink(HalvoController& c);

    // The run loop the controller got from its host context (borrowed), or null.
    static Steinberg::Linux::IRunLoop* controllerRunLoop(HalvoController& c);

    // The id of a factory preset, "factory-1" to "factory-13" exactly: its row, else -1.
    static int factoryPresetRow(const std::string& id);

private:
    static void subscribe(HalvoController& c, const BridgeMessage& m);
    static void loadFactoryPreset(HalvoController& c, int row);
    static void setParam(HalvoController& c, int index, double plain);
    static void getState(HalvoController& c);
    static void setState(HalvoController& c, const BridgeMessage& m, std::size_t size);
};

}  // namespace halvo
