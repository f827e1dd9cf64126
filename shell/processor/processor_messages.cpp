// The processor's side of the messages between the halves, and bank loading on
// request. Every payload travels as the byte data of the attribute "json".
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "shell/banks/bank_publication.h"
#include "shell/banks/bank_texts.h"
#include "shell/documents/halvo_cc_map.h"
#include "shell/documents/halvo_identity_blocks.h"
#include "shell/documents/halvo_json.h"
#include "shell/documents/halvo_message_ids.h"
#include "shell/documents/halvo_pad_overrides.h"
#include "shell/documents/halvo_runtime_health.h"
#include "shell/processor/halvo_processor.h"

namespace halvo {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr char kModuleVersion[] = "0.0.0";
constexpr char kBankRequestNulError[] = "the bank request holds a NUL byte";

// A borrowed view of the message's own attribute data: nothing is copied, so it must not be kept
// once the message has been handled. An empty payload with a valid pointer still counts as
// present, which is why size alone is not the test.
struct Payload {
    const void* bytes = nullptr;
    std::size_t size = 0;
    bool present = false;
};

// The message's payload; a missing list, a failed read or a null pointer is none.
Payload readPayload(IMessage* message) {
    Payload payload;
    IAttributeList* attributes = message->getAttributes();
    if (attributes == nullptr) return payload;
    const void* data = nullptr;
    uint32 size = 0;
    if (attributes->getBinary(kPayloadAttribute, data, size) != kResultOk || data == nullptr) return payload;
    payload.bytes = data;
    payload.size = size;
    payload.present = true;
    return payload;
}

// Compares text, not pointers; strcmp needs both non-null, which notify ensures by handing a null
// id to the base class first.
bool idIs(const char* id, const char* name) { return std::strcmp(id, name) == 0; }

// Members of a pad-override map document, counted without reading the pads; false
// for anything that is not an object. The reader turns a map of more pads than the
// engine takes into an empty set, which would silently drop the current overrides.
bool countPadMembers(const void* bytes, std::size_t size, std::size_t& members) {
    // Each member counts, a repeated key included: {"a":1,"b":2} gives 2 and {} gives 0. When
    // false is returned midway, members holds a partial count that must not be used.
    Reader r = makeReader(bytes, size);
    members = 0;
    if (!consumeChar(r, '{')) return false;
    if (consumeChar(r, '}')) return true;
    bool more = true;
    while (more) {
        if (!parseString(r) || !consumeChar(r, ':') || !skipValue(r, 1)) return false;
        ++members;
        if (!nextMember(r, '}', more)) return false;
    }
    return true;
}

}  // namespace

// Reports left due by other threads go out before the message itself is handled. Payloads that are
// absent or do not parse still get kResultOk; ids not listed here fall through to the base class.
tresult PLUGIN_API HalvoProcessor::notify(IMessage* message) {
    try {
        sendDeferredReports();
        const char* id = message != nullptr ? message->getMessageID() : nullptr;
        if (id == nullptr) return AudioEffect::notify(message);

        if (idIs(id, kMsgTransportPoll) || idIs(id, kMsgFeedDrain)) return kResultOk;
        if (idIs(id, kMsgPresetLoaded)) {
            const Payload payload = readPayload(message);
            if (payload.present) {
                // Assigned by length, since the payload need not end in a NUL.
                presetId.assign(static_cast<const char*>(payload.bytes), payload.size);
            } else {
                presetId.clear();
            }
            return kResultOk;
        }
        if (idIs(id, kMsgResetCounters)) return kResultOk;
        if (idIs(id, kMsgLoadRuntimeBank)) {
            const Payload payload = readPayload(message);
            if (payload.present) handleBankRequest(payload.bytes, payload.size);
            return kResultOk;
        }
        if (idIs(id, kMsgPadOverrides)) {
            const Payload payload = readPayload(message);
            SamplerPadOverrides set;
            std::size_t members = 0;
            // The count is checked after the parse because an oversized map also parses. With
            // kPadOverrideMaxPads + 1 members nothing is published and the current overrides stay.
            if (payload.present && parseSamplerPadOverridesJson(payload.bytes, payload.size, set) &&
                countPadMembers(payload.bytes, payload.size, members) && members <= kPadOverrideMaxPads) {
                banks.publishSamplerPadOverrides(set);  // a refusal keeps the current set
            }
            return kResultOk;
        }
        if (idIs(id, kMsgStageResourceSlot)) return kResultFalse;
        if (idIs(id, kMsgCcMap)) {
            const Payload payload = readPayload(message);
            // Parsed into a separate map, so a failed parse leaves ccMap and hasCcMap as they
            // were.
            CcMap fresh;
            if (payload.present && parseCcMapJson(payload.bytes, payload.size, fresh)) {
                ccMap = fresh;
                hasCcMap = true;
            }
            return kResultOk;
        }
        return AudioEffect::notify(message);
    } catch (...) {
        // Allocation and parsing may throw, and no exception may cross the plug-in interface into
        // the host.
        return kInternalError;
    }
}

// Sends one reply for every request, loaded or not. A readable request with an empty path loads
// nothing and records nothing: it is answered with the initial bankMissing and an empty error
// text.
void HalvoProcessor::handleBankRequest(const void* bytes, std::size_t size) {
    RuntimeBankRequest request;
    const bool readable = readRuntimeBankRequest(std::string_view(static_cast<const char*>(bytes), size), request);
    RuntimeBankOutcome outcome = RuntimeBankOutcome::bankMissing;
    std::string error;
    if (!readable) {
        // A NUL would end the path early at the file system: this request names
        // no folder that can be loaded.
        error = kBankRequestNulError;
        // Recorded and reported here because this branch never reaches loadRuntimeBankFromPath,
        // which reports its own failures.
        banks.recordRuntimeBankFailure(outcome, error, request.source);
        sendRuntimeDiagnostics(false);
    } else if (!request.path.empty()) {
        outcome = loadRuntimeBankFromPath(request.path, request.source, request.instrument, error);
    }
    // Holding the shared pointer keeps the bank alive until the reply is encoded.
    const std::shared_ptr<const StagedBank> live = banks.liveBank();
    // After a failure these members go on naming the bank loaded before.
    if (outcome == RuntimeBankOutcome::ok) {
        bankSource = request.source;
        bankLocator = request.path;
        bankSha256 = request.sha256;
        bankInstrument = live ? live->instrumentId : request.instrument;
    }
    // On failure the live bank may be an earlier one, so it is left out of the reply.
    const std::string reply = encodeRuntimeBankReply(runtimeBankOutcomeName(outcome), error,
                                                     outcome == RuntimeBankOutcome::ok ? live.get() : nullptr);
    sendBytes(kMsgRuntimeBankResult, reply.data(), reply.size());
}

RuntimeBankOutcome HalvoProcessor::loadRuntimeBankFromPath(const std::string& path, const std::string& source,
                                                           const std::string& instrument, std::string& error) {
    RuntimeBankPublication result = publishRuntimeBankFolder(banks, path, source, instrument);
    error = std::move(result.error);
    if (result.outcome != RuntimeBankOutcome::ok) sendRuntimeDiagnostics(false);
    return result.outcome;
}

void HalvoProcessor::sendRuntimeDiagnostics(bool failed) {
    if (!onMainThread()) {
        // The failed mark is only ever set here, so calls with true and then false before the next
        // send yield one report marked failed. It is stored before the release store below, so the
        // thread that sees diagnosticsDue sees it too.
        if (failed) diagnosticsDueFailed.store(true, std::memory_order_relaxed);
        diagnosticsDue.store(true, std::memory_order_release);
        return;
    }
    halvo_runtime_diagnostic_ring copy;
    EngineSetupFigures figures;
    engine.copyRuntimeDiagnostics(copy, figures);
    const std::string text = writeRuntimeHealthJson(copy, kHalvoModuleId, kModuleVersion, figures.sampleRate,
                                                    figures.maxBlockFrames, failed);
    sendBytes(kMsgRuntimeDiagnostics, text.data(), text.size());
}

void HalvoProcessor::sendDeferredReports() {
    if (!onMainThread()) return;
    // The mark is cleared before sending, so one set during the send stays due for the next call.
    if (diagnosticsDue.exchange(false, std::memory_order_acq_rel)) {
        sendRuntimeDiagnostics(diagnosticsDueFailed.exchange(false, std::memory_order_relaxed));
    }
    if (!hostFactsDue.load(std::memory_order_acquire)) return;
    HostFacts due;
    {
        std::lock_guard<std::mutex> hold(dueFactsLock);
        // Cleared under the same lock as the copy, so the flag and dueFacts stay in step.
        if (!hostFactsDue.exchange(false, std::memory_order_relaxed)) return;
        due = dueFacts;
    }
    // Sent after the lock is released: the controller handles messages synchronously, and a call
    // back into this method would block on a mutex that is not recursive.
    publishHostFacts(due);
}

void HalvoProcessor::sendBytes(const char* id, const void* bytes, std::size_t size) const {
    // The attribute's size is 32 bits wide; a larger payload is dropped whole instead of being cut
    // by the cast.
    if (size > UINT32_MAX) return;
    IMessage* message = allocateMessage();
    if (message == nullptr) return;
    message->setMessageID(id);
    IAttributeList* attributes = message->getAttributes();
    // A message whose payload could not be stored is not sent.
    if (attributes != nullptr &&
        attributes->setBinary(kPayloadAttribute, bytes, static_cast<uint32>(size)) == kResultOk) {
        sendMessage(message);
    }
    // Gives back the reference from allocateMessage, whether or not the message was sent.
    message->release();
}

}  // namespace halvo
