// HalvoController: the processor link. The processor's messages (host facts, runtime
// reports, bank replies and three diagnostics messages), the cadence tick that asks it
// for transport and feed data, and what the controller makes of host and transport
// facts.

#include "shell/controller/halvo_controller.h"

#include <cstring>

#include "shell/documents/halvo_diag_text.h"
#include "shell/documents/halvo_json.h"
#include "shell/documents/halvo_message_ids.h"

namespace halvo {

using Steinberg::IPtr;
using Steinberg::kResultOk;
using Steinberg::owned;
using Steinberg::tresult;
using Steinberg::Vst::IAttributeList;
using Steinberg::Vst::IMessage;

namespace {

// The lifecycle kind names that a peer may send are 1 to 63 bytes.
constexpr std::size_t kLifecycleNameMaxBytes = 63;
// The page's feed interval when it asked for no rate: 1000 / 30 ms.
constexpr double kDefaultFeedIntervalMs = 1000.0 / 30.0;

// The binary attribute "json" of a message; false when it is missing.
bool jsonPayload(IMessage* message, const void*& data, std::size_t& size) {
    IAttributeList* attributes = message->getAttributes();
    if (!attributes) return false;
    const void* bytes = nullptr;
    Steinberg::uint32 length = 0;
    if (attributes->getBinary(kPayloadAttribute, bytes, length) != kResultOk) return false;
    if (!bytes && length != 0) return false;
    data = bytes;
    size = length;
    return true;
}

bool idIs(const char* id, const char* want) { return std::strcmp(id, want) == 0; }

}  // namespace

tresult PLUGIN_API HalvoController::notify(IMessage* message) {
    // Nothing thrown below may cross into the host.
    try {
        if (!message) return ComponentBase::notify(message);
        const char* id = message->getMessageID();
        if (!id) return ComponentBase::notify(message);
        const void* data = nullptr;
        std::size_t size = 0;

        if (idIs(id, kMsgRuntimeBankResult)) {
            if (jsonPayload(message, data, size)) {
                bankControl_.adoptRuntimeBankReply(std::string(static_cast<const char*>(data), size));
            }
            return kResultOk;
        }
        if (idIs(id, kMsgLifecycle)) {
            if (jsonPayload(message, data, size) && size >= 1 && size <= kLifecycleNameMaxBytes &&
                !std::memchr(data, 0, size)) {
                const std::string name(static_cast<const char*>(data), size);
                std::uint8_t kind = 0;
                if (diagnosticLifecycleKindFromName(name.c_str(), kind)) emitLifecycle(kind);
            }
            return kResultOk;
        }
        if (idIs(id, kMsgTransport)) {
            TransportFact fact;
            if (jsonPayload(message, data, size) && readTransportFact(data, size, fact)) adoptTransportFact(fact);
            return kResultOk;
        }
        if (idIs(id, kMsgSignal)) {
            if (jsonPayload(message, data, size)) adoptSignalMessage(data, size);
            return kResultOk;
        }
        if (idIs(id, kMsgHostFacts)) {
            HostFacts facts;
            if (jsonPayload(message, data, size) && readHostFacts(data, size, facts)) adoptHostFacts(facts);
            return kResultOk;
        }
        if (idIs(id, kMsgRuntimeDiagnostics)) {
            if (jsonPayload(message, data, size)) adoptRuntimeReport(data, size);
            return kResultOk;
        }
        return ComponentBase::notify(message);
    } catch (...) {
        return Steinberg::kInternalError;
    }
}

void HalvoController::adoptRuntimeReport(const void* data, std::size_t size) {
    // A report refused here or below leaves the previously stored one in place.
    if (size < 1 || size > kRuntimeReportMaxBytes) return;
    std::string_view text(static_cast<const char*>(data), size);
    // The report is inserted into script that runs in the editor: only one whole JSON
    // object is taken, so a peer cannot put anything else there.
    if (!runtimeReportAcceptable(text)) return;
    runtimeReport_.assign(text);
    // The byte count is added before publishing, because publishLastLifecycle takes no event and
    // works on the one recorded last.
    recordLifecycle(kLifecycleRuntimeDiagnostic).addNumber("reportBytes", static_cast<double>(size));
    publishLastLifecycle();
    if (bridgeSink_) {
        // The report is spliced in as a bare JSON value, not a quoted string: {"a":1} gives
        // {"type":"halvo.runtimeDiagnostics","report":{"a":1}}. This stays well-formed only
        // because the text was checked above. No feed subscription is needed for this message,
        // just a sink.
        std::string out = "{\"type\":\"halvo.runtimeDiagnostics\",\"report\":";
        out += runtimeReport_;
        out += '}';
        bridgeSink_(out);
    }
}

// ---- cadence -----------------------------------------------------------------------

void HalvoController::tickCadence() {
    // Neither request waits for an answer; what the processor sends back arrives through notify.
    pollTransport();
    drainProcessorFeeds();
}

void HalvoController::pollTransport() {
    const std::int64_t reset = transportResetPending_ ? 1 : 0;
    if (sendToProcessor(kMsgTransportPoll, {.reset = reset}) == Steinberg::kNotInitialized) return;
    transportResetPending_ = false;
}

void HalvoController::drainProcessorFeeds() { sendToProcessor(kMsgFeedDrain); }

void HalvoController::sendResetCounters() { sendToProcessor(kMsgResetCounters); }

void HalvoController::replayLifecycle() {
    if (!bridgeSink_ || !(feedMask_ & kFeedLifecycle)) return;
    std::string out;
    if (writeDiagnosticLifecycleReplayJson(out, lifecycleLog_)) bridgeSink_(out);
}

// No requested rate (0 or less) means 30 per second; others are held to 1 to 30. So 0.5 gives 1
// second, 10 gives 0.1 and 60 gives 1/30.
double HalvoController::cadenceIntervalSeconds() const {
    double rate = feedHz_ > 0 ? feedHz_ : 30;
    if (rate < 1) rate = 1;
    if (rate > 30) rate = 30;
    return 1.0 / rate;
}

// ---- transport ---------------------------------------------------------------------

void HalvoController::adoptTransportFact(const TransportFact& fact) {
    // A change counts only between two consecutive facts that both carry a tempo. 120 then 140
    // records tempo 140, previous 120; 120, then a fact without tempo, then 140 records nothing.
    // The remembered value must be overwritten after the event has used it.
    if (fact.capabilityTempo) {
        if (haveLastTransport_ && lastTransport_.capabilityTempo && fact.tempo != rememberedTempo_) {
            DiagnosticLifecycleEvent& event = recordLifecycle(kLifecycleTempoChanged, fact.atFrame);
            event.addNumber("tempo", fact.tempo);
            event.addNumber("previous", rememberedTempo_);
            publishLastLifecycle();
        }
        rememberedTempo_ = fact.tempo;
    }
    if (fact.capabilityTimeSignature) {
        if (haveLastTransport_ && lastTransport_.capabilityTimeSignature &&
            (fact.numerator != rememberedNumerator_ || fact.denominator != rememberedDenominator_)) {
            DiagnosticLifecycleEvent& event = recordLifecycle(kLifecycleTimeSignatureChanged, fact.atFrame);
            event.addNumber("numerator", fact.numerator);
            event.addNumber("denominator", fact.denominator);
            event.addNumber("previousNumerator", rememberedNumerator_);
            event.addNumber("previousDenominator", rememberedDenominator_);
            publishLastLifecycle();
        }
        rememberedNumerator_ = fact.numerator;
        rememberedDenominator_ = fact.denominator;
    }
    // Compared before lastTransport_ is replaced. The first fact counts as changed.
    const bool changed = !haveLastTransport_ || fact.differsFrom(lastTransport_);
    lastTransport_ = fact;
    haveLastTransport_ = true;
    // The bookkeeping and lifecycle events above happen even when the page is not listening; only
    // the feed text depends on the sink and the subscription.
    if (!bridgeSink_ || !(feedMask_ & kFeedTransport)) return;
    const double now = lifecycleLog_.nowMs();
    // Changed facts go out at once and restart the interval. Unchanged ones are sent only while
    // playing and no faster than the feed rate: at 10 Hz, after a send at 1000 ms, one at 1060 is
    // dropped and one at 1100 passes.
    if (!changed) {
        if (!fact.playing) return;
        const double interval = feedHz_ > 0 ? 1000.0 / feedHz_ : kDefaultFeedIntervalMs;
        if (lastTransportSentMs_ >= 0 && now - lastTransportSentMs_ < interval) return;
    }
    lastTransportSentMs_ = now;
    std::string out;
    writeDiagnosticTransportJson(out, fact);
    bridgeSink_(out);
}

// ---- host facts ----------------------------------------------------------------------

void HalvoController::adoptHostFacts(const HostFacts& incoming) {
    HostFacts next = incoming;
    // The controller's own identity stands in for what the processor knows of the host.
    std::memcpy(next.hostName, hostFacts_.hostName, sizeof next.hostName);
    std::memcpy(next.hostVersion, hostFacts_.hostVersion, sizeof next.hostVersion);
    std::memcpy(next.hostPath, hostFacts_.hostPath, sizeof next.hostPath);
    next.validatorHost = hostFacts_.validatorHost;
    // Copied before the overwrite, since the change detection, the "previous" values and the page
    // message all compare old with new.
    const HostFacts previous = hostFacts_;
    hostFacts_ = next;

    const char* change = diagnosticHostChangeKind(previous, next);
    std::uint8_t kind = 0;
    // One change name is returned per call, so a message records at most one lifecycle event, even
    // if several facts differ.
    if (change && diagnosticLifecycleKindFromName(change, kind)) {
        DiagnosticLifecycleEvent& event = recordLifecycle(kind);
        switch (kind) {
            case kLifecycleLatencyChanged:
                event.addNumber("latencySamples", next.latencySamples);
                event.addNumber("previous", previous.latencySamples);
                event.addBool("reported", true);
                break;
            case kLifecycleSampleRateChanged:
                event.addNumber("sampleRate", next.sampleRate);
                event.addNumber("previous", previous.sampleRate);
                break;
            case kLifecycleBlockSizeChanged:
                event.addNumber("maxBlockFrames", next.maxBlockFrames);
                event.addNumber("previous", previous.maxBlockFrames);
                break;
            case kLifecycleBusLayoutChanged: {
                // Only the first bus's layout is recorded, and an empty text when there are no
                // buses. The std::string copy supplies the terminating zero that a string_view
                // does not promise.
                const std::uint32_t buses = usedBusCount(next);
                event.addNumber("buses", static_cast<double>(buses));
                const std::string layout(buses > 0 ? fieldText(next.buses[0].layout) : std::string_view());
                event.addString("layout", layout.c_str());
                break;
            }
            case kLifecycleProcessModeChanged:
                event.addNumber("processMode", next.processMode);
                break;
            case kLifecycleBypassChanged:
                event.addBool("bypassed", next.bypassed != 0);
                break;
            default:
                break;
        }
        publishLastLifecycle();
    }

    // Before the hello has been sent, facts are stored and logged but the page gets no change
    // message.
    if (helloSent_ && bridgeSink_) {
        ++hostChangedSequence_;
        std::string out;
        if (writeDiagnosticHostChangedJson(out, previous, next, hostChangedSequence_, lifecycleLog_.nowMs())) {
            bridgeSink_(out);
        } else {
            // The number is taken back when the writer produced nothing, so the sequence has no
            // gaps: after 4, an unsent 5 returns to 4 and the next message sent is 5.
            --hostChangedSequence_;
        }
    }
}

}  // namespace halvo
