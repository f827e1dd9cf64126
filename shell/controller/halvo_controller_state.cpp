// HalvoController: the component state it mirrors and the controller state it keeps
// (the CC map and the pad overrides).

#include "shell/controller/halvo_controller.h"

#include <memory>

#include "shell/documents/halvo_state_chunk.h"

namespace halvo {

using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;

bool HalvoController::readStream(Steinberg::IBStream* stream, std::string& text) {
    text.clear();
    if (!stream) return false;
    char buffer[kStateReadChunk];
    // A short read is not the end: streams may move fewer bytes than asked. Only a
    // read that fails or delivers nothing ends the text.
    for (;;) {
        Steinberg::int32 got = 0;
        if (stream->read(buffer, kStateReadChunk, &got) != kResultOk || got <= 0) break;
        if (got > kStateReadChunk) got = kStateReadChunk;  // never more than the buffer holds
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

tresult PLUGIN_API HalvoController::setComponentState(Steinberg::IBStream* state) {
    // Nothing thrown below may cross into the host.
    try {
        std::string text;
        if (!readStream(state, text)) return kResultFalse;
        auto chunk = std::make_unique<StateChunk>();
        if (!parseStateJson(text.data(), text.size(), *chunk)) return kResultFalse;

        presetState_.lastStateBytes = static_cast<std::int64_t>(text.size());
        for (int i = 0; i < HALVO_PARAM_COUNT; ++i) {
            if (!chunk->present[i]) continue;
            const auto id = static_cast<ParamID>(i);
            const double n = halvo_param_normalize(&HALVO_PARAMS[i], chunk->params[i]);
            // The values come from the processor: the host is told nothing, the page is.
            if (EditController::setParamNormalized(id, n) != kResultOk) continue;
            if (pendingEditMatches(id, n)) {
                pendingEditId_ = -1;
            } else {
                sendParamChanged(id, n);
            }
        }
        if (chunk->hasCcMap) adoptCcMap(chunk->ccMap, true);
        bankControl_.adoptRestoredPadOverrides(chunk->hasPads ? chunk->pads : SamplerPadOverrides{});
        bankControl_.sendBankState("restore");
        DiagnosticLifecycleEvent& event = recordLifecycle(kLifecycleStateRestored);
        event.addNumber("stateBytes", static_cast<double>(text.size()));
        event.addString("source", "component");
        publishLastLifecycle();
        return kResultOk;
    } catch (...) {
        return Steinberg::kInternalError;
    }
}

tresult PLUGIN_API HalvoController::getState(Steinberg::IBStream* state) {
    // Nothing thrown below may cross into the host.
    try {
        if (!state) return kResultFalse;
        std::string out = "{";
        if (hasCcMap_) {
            out += "\"ccMap\":";
            writeCcMapJson(out, ccMap_);
        }
        if (!bankControl_.pads().empty()) {
            if (hasCcMap_) out += ',';
            out += "\"sampler\":{\"v\":1,\"pads\":";
            writeSamplerPadOverridesJson(out, bankControl_.pads());
            out += '}';
        }
        out += '}';

        // A stream may take fewer bytes per call than offered; keep writing until it has
        // all of them or takes none.
        std::size_t written = 0;
        while (written < out.size()) {
            Steinberg::int32 took = 0;
            const auto left = static_cast<Steinberg::int32>(out.size() - written);
            const tresult result = state->write(out.data() + written, left, &took);
            if (result != kResultOk) return result;
            if (took <= 0) break;
            written += static_cast<std::size_t>(took > left ? left : took);
        }
        return written == out.size() ? kResultOk : kResultFalse;
    } catch (...) {
        return Steinberg::kInternalError;
    }
}

tresult PLUGIN_API HalvoController::setState(Steinberg::IBStream* state) {
    // Nothing thrown below may cross into the host.
    try {
        std::string text;
        if (!readStream(state, text)) return kResultFalse;
        if (text.empty()) return kResultOk;
        auto chunk = std::make_unique<StateChunk>();
        if (!parseStateJson(text.data(), text.size(), *chunk)) return kResultFalse;
        if (chunk->hasCcMap) adoptCcMap(chunk->ccMap, true);
        bankControl_.adoptRestoredPadOverrides(chunk->hasPads ? chunk->pads : SamplerPadOverrides{});
        bankControl_.sendBankState("restore");
        return kResultOk;
    } catch (...) {
        return Steinberg::kInternalError;
    }
}

}  // namespace halvo
