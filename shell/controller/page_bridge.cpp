/*
 * Carries out parsed page messages on a controller and sends the answers through the controller's
 * one sink. dispatch picks a single action per message; the private helpers then change
 * parameters, feeds or stored state, and all lasting state lives in the controller, none here.
 * Parameter changes go to the controller first and to the host second, through performEdit. State
 * saves and restores are also entered in the lifecycle log and published from there, so the log
 * entry comes before the publish call.
 */
#include "shell/controller/page_bridge.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/controller/halvo_controller.h"
#include "shell/documents/halvo_bridge_message.h"
#include "shell/documents/halvo_cc_map.h"
#include "shell/documents/halvo_identity_blocks.h"
#include "shell/documents/halvo_json.h"
#include "shell/documents/halvo_lifecycle_log.h"
#include "shell/documents/halvo_state_chunk.h"
#include "shell/documents/halvo_transport_feed.h"
#include "shell/params/halvo_params.h"

namespace halvo {

using Steinberg::Vst::ParamID;

namespace {

// The largest factory row.
constexpr int kLastFactoryRow = HALVO_FACTORY_PRESET_COUNT - 1;

// A sink that remembers who installed it.
struct OwnedSink {
    // Only compared as an address, never followed, so it need not point to a live object.
    const void* owner;
    BridgeSink deliver;
    void operator()(const std::string& text) const { deliver(text); }
};

// The plain value a factory preset row stores: list rows by their option index,
// every other row by the continuous rule (also toggles).
double factoryPlain(const halvo_param_desc& row, double normalized) {
    if (row.kind == HALVO_PARAM_LIST) return halvo_param_option_index(&row, normalized);
    const double n = normalized >= 0 ? (normalized <= 1 ? normalized : 1.0) : 0.0;  // NaN gives 0
    double plain = row.minValue + n * (row.maxValue - row.minValue);
    // Rounds to the nearest multiple of the step, counted from zero and not from minValue: 3.3
    // with step 0.5 gives 0.5 * floor(7.1) = 3.5.
    if (row.step != 0) plain = row.step * std::floor(plain / row.step + 0.5);
    return plain;
}

// `plain` must have room for HALVO_PARAM_COUNT values; a row's index serves as its parameter id.
void currentPlainValues(HalvoController& c, double* plain) {
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
        plain[i] = halvo_param_to_plain(&HALVO_PARAMS[i], c.getParamNormalized(static_cast<ParamID>(i)));
    }
}

bool isType(const BridgeMessage& m, const char* type) { return m.type == type; }

}  // namespace

int PageBridge::factoryPresetRow(const std::string& id) {
    static constexpr std::string_view kPrefix = "factory-";
    // An id that is the prefix alone is refused here, so digits[0] below exists.
    if (id.size() <= kPrefix.size() || id.compare(0, kPrefix.size(), kPrefix) != 0) return -1;
    std::string_view digits = std::string_view(id).substr(kPrefix.size());
    // Two digits at most keep k small, and refusing a leading zero leaves each preset one
    // spelling. "factory-13" gives k = 1, then 13, and so row 12.
    if (digits.size() > 2 || digits[0] == '0') return -1;
    int k = 0;
    for (char d : digits) {
        if (d < '0' || d > '9') return -1;
        k = k * 10 + (d - '0');
    }
    if (k < 1 || k > HALVO_FACTORY_PRESET_COUNT) return -1;
    return k - 1;
}

void PageBridge::installOwnedSink(HalvoController& c, const void* owner, BridgeSink deliver) {
    // An empty function wrapped in an OwnedSink would make a sink that tests as set but throws
    // when called, so an empty one is installed bare and hasSink stays truthful.
    if (!deliver) {
        c.setBridgeSink(BridgeSink());
        return;
    }
    c.setBridgeSink(OwnedSink{owner, std::move(deliver)});
}

bool PageBridge::sinkOwnedBy(HalvoController& c, const void* owner) {
    // target gives null both for no sink and for a sink installed without an owner tag, so neither
    // belongs to anyone.
    const OwnedSink* sink = c.bridgeSink_.target<OwnedSink>();
    return sink != nullptr && sink->owner == owner;
}

bool PageBridge::hasSink(HalvoController& c) { return static_cast<bool>(c.bridgeSink_); }

Steinberg::Linux::IRunLoop* PageBridge::controllerRunLoop(HalvoController& c) { return c.runLoop_.get(); }

// ---- hello ------------------------------------------------------------------

std::string PageBridge::helloJson(HalvoController& c) {
    std::string out = "{\"type\":\"halvo.hello\",\"plugin\":{\"id\":";
    jsonAppendQuoted(out, kHalvoModuleId);
    out += ",\"name\":\"Velmora\",\"vendor\":\"Halvo Music\",\"version\":\"0.0.0\"},\"params\":[";
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
        const halvo_param_desc& row = HALVO_PARAMS[i];
        const double normalized = c.getParamNormalized(static_cast<ParamID>(i));
        if (i) out += ',';
        out += "{\"path\":";
        jsonAppendQuoted(out, row.stringId);
        out += ",\"value\":";
        jsonAppendNumber(out, halvo_param_to_plain(&row, normalized));
        out += ",\"normalized\":";
        jsonAppendNumber(out, normalized);
        out += '}';
    }
    out += "],\"factoryPresets\":[";
    bool first = true;
    for (const halvo_factory_preset& preset : HALVO_FACTORY_PRESETS) {
        // Skipped rows are why the comma hangs on `first` and not on an index: were the first row
        // skipped, an index test would open the array with a comma.
        if (!preset.id || !preset.name) continue;
        if (!first) out += ',';
        first = false;
        out += "{\"id\":";
        jsonAppendQuoted(out, preset.id);
        out += ",\"name\":";
        jsonAppendQuoted(out, preset.name);
        out += ",\"values\":{";
        for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
            if (i) out += ',';
            jsonAppendQuoted(out, HALVO_PARAMS[i].stringId);
            out += ':';
            jsonAppendNumber(out, factoryPlain(HALVO_PARAMS[i], preset.normalized[i]));
        }
        out += "}}";
    }
    out += ']';
    if (c.hasCcMap_) {
        out += ",\"ccMap\":";
        writeCcMapJson(out, c.ccMap_);
    }
    if (!c.runtimeReport_.empty()) {
        out += ",\"runtimeHealth\":";
        // Appended raw, so the report must already be a complete JSON value.
        out += c.runtimeReport_;
    }
    // Must run before the blocks below are written, since they are given presetState_.
    c.refreshPresetState();
    appendDiagnosticHelloBlocks(out, kDiagnosticTargetVst3, c.hostFacts_, c.presetState_);
    out += '}';
    return out;
}

void PageBridge::sendHello(HalvoController& c) {
    std::string hello = helloJson(c);
    if (c.bridgeSink_) c.bridgeSink_(hello);
    c.helloSent_ = true;
}

// ---- messages ---------------------------------------------------------------

void PageBridge::subscribe(HalvoController& c, const BridgeMessage& m) {
    c.setFeedSubscription(m.feedMask, m.hz);
    // The tests from here on read the controller's mask, not the message's, so they follow what
    // the controller holds after the call above.
    if (c.bridgeSink_ && (c.feedMask_ & kFeedLifecycle)) {
        std::string out;
        if (writeDiagnosticLifecycleReplayJson(out, c.lifecycleLog_)) c.bridgeSink_(out);
    }
    // Hands the page the last known transport at once. This has to come before haveLastTransport_
    // is cleared below.
    if (c.haveLastTransport_ && c.bridgeSink_ && (c.feedMask_ & kFeedTransport)) {
        std::string out;
        writeDiagnosticTransportJson(out, c.lastTransport_);
        c.bridgeSink_(out);
        c.lastTransportSentMs_ = c.lifecycleLog_.nowMs();
    }
    // The next fact from the processor counts as changed and reaches the page at once;
    // when no message can be sent now the next cadence tick carries the reset.
    c.transportResetPending_ = true;
    c.haveLastTransport_ = false;
    c.pollTransport();
}

void PageBridge::loadFactoryPreset(HalvoController& c, int row) {
    const auto id = static_cast<ParamID>(kFactoryPresetListId);
    // Spreads the rows evenly over 0 to 1: with 13 presets, row 3 gives 3 / 12 = 0.25 and row 12
    // gives 1.0.
    const double v = static_cast<double>(row) / static_cast<double>(kLastFactoryRow);
    c.beginEdit(id);
    c.setParamNormalized(id, v);
    c.performEdit(id, v);
    c.endEdit(id);
}

// Opens and closes no edit gesture itself; the page does that with its own halvo.beginEdit and
// halvo.endEdit messages. The pending edit must be noted before setParamNormalized and with the
// same n, or the change would not be recognised as the page's own.
void PageBridge::setParam(HalvoController& c, int index, double plain) {
    const double n = halvo_param_normalize(&HALVO_PARAMS[index], plain);
    const auto id = static_cast<ParamID>(index);
    c.setPendingEdit(index, n);
    c.setParamNormalized(id, n);  // finds its own edit coming back: no echo to the page
    c.performEdit(id, n);
}

// Unlike the controller's own getState, this document carries the parameter values too. The size
// and the log entry are recorded even with no sink, and they count the state object alone, without
// the halvo.state wrapper.
void PageBridge::getState(HalvoController& c) {
    double plain[HALVO_PARAM_COUNT];
    currentPlainValues(c, plain);
    const std::string state = writeStateJson(plain, -1, c.hasCcMap_ ? &c.ccMap_ : nullptr, 0, 0, nullptr,
                                             &c.bankControl_.pads(), nullptr);
    c.presetState_.lastStateBytes = static_cast<std::int64_t>(state.size());
    DiagnosticLifecycleEvent& event = c.recordLifecycle(kLifecycleStateSaved);
    event.addNumber("stateBytes", static_cast<double>(state.size()));
    event.addString("source", "ui");
    c.publishLastLifecycle();
    if (!c.bridgeSink_) return;
    std::string out = "{\"type\":\"halvo.state\",\"state\":";
    out += state;
    out += '}';
    c.bridgeSink_(out);
}

void PageBridge::setState(HalvoController& c, const BridgeMessage& m, std::size_t size) {
    const StateChunk& state = m.state;
    // Parameters absent from the state keep their values. Each one present gets a complete edit
    // gesture of its own, so the host is told of it, which setComponentState does not do.
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
        if (!state.present[i]) continue;
        const auto id = static_cast<ParamID>(i);
        const double n = halvo_param_normalize(&HALVO_PARAMS[i], state.params[i]);
        c.beginEdit(id);
        c.setParamNormalized(id, n);  // the page hears of each change
        c.performEdit(id, n);
        c.endEdit(id);
    }
    if (state.hasCcMap) c.adoptCcMap(state.ccMap, true);
    // Missing pads mean an empty set, which replaces the current overrides, while a missing CC map
    // leaves the current map alone. The named `none` lets the reference bind without a copy.
    const SamplerPadOverrides none{};
    const SamplerPadOverrides& pads = state.hasPads ? state.pads : none;
    // The control adopts the pads only once the bridge has accepted them. The bank state is sent
    // either way.
    if (c.bankBridge_.applyPadOverrides(pads)) c.bankControl_.adoptRestoredPadOverrides(pads);
    c.bankControl_.sendBankState("restore", nullptr, nullptr);
    DiagnosticLifecycleEvent& event = c.recordLifecycle(kLifecycleStateRestored);
    // This is the size of the whole page message, wrapper included.
    event.addNumber("stateBytes", static_cast<double>(size));
    event.addString("source", "ui");
    c.publishLastLifecycle();
}

void PageBridge::dispatch(HalvoController& c, const BridgeMessage& m, std::size_t size) {
    if (isType(m, "halvo.ready")) {
        sendHello(c);
        return;
    }
    // Consumed here without effect, so no later row sees it.
    if (m.command == DiagnosticCommand::Stimulus) return;
    if (m.command == DiagnosticCommand::Unsubscribe) {
        c.feedMask_ = 0;
        c.feedHz_ = 0;
        return;
    }
    if (m.command == DiagnosticCommand::Subscribe) {
        subscribe(c, m);
        return;
    }
    if (isType(m, "halvo.loadFactoryPreset") && !m.id.empty()) {
        const int row = factoryPresetRow(m.id);
        // An unknown id such as "factory-14" changes nothing, yet the message still ends here and
        // does not reach the bank control.
        if (row >= 0) loadFactoryPreset(c, row);
        return;
    }
    // Whatever the bank control claims never reaches the rows below, so a new message type placed
    // there must not be one it handles.
    if (c.bankControl_.handleMessage(m)) return;
    if (isType(m, "halvo.setParam") && m.hasValue) {
        const int index = halvo_param_index(m.path);
        // A value that is no number the page could mean is ignored, not clamped.
        if (index >= 0 && std::isfinite(m.value)) setParam(c, index, m.value);
        return;
    }
    if (isType(m, "halvo.beginEdit") || isType(m, "halvo.endEdit")) {
        const int index = halvo_param_index(m.path);
        // An unknown path is dropped. Begin and end are passed on as they come, with no pairing
        // kept here.
        if (index < 0) return;
        if (isType(m, "halvo.beginEdit")) {
            c.beginEdit(static_cast<ParamID>(index));
        } else {
            c.endEdit(static_cast<ParamID>(index));
        }
        return;
    }
    if (isType(m, "halvo.getState")) {
        getState(c);
        return;
    }
    if (isType(m, "halvo.setCcMap") && m.hasMap) {
        c.adoptCcMap(m.map, true);
        return;
    }
    if (isType(m, "halvo.setState") && m.hasState) {
        setState(c, m, size);
        return;
    }
    if (isType(m, "halvo.noteOn") || isType(m, "halvo.noteOff")) {
        // Notes from the page are only reported; the processor plays what the host sends.
        std::fprintf(stderr, "halvo-plugin-shell: bridge %s note=%d\n", m.type.c_str(),
                     static_cast<int>(truncToI32(m.note)));
    }
}

}  // namespace halvo
