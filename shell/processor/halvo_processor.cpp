/*
 * Connects the VST3 component interface to the kernel engine. Setup and activation size the engine
 * for the host's rate and block length; after that, process queues the block's parameter changes
 * and notes, lets the engine render, and marks silent channels. State travels as one JSON document
 * that gathers engine values, controller map, pad overrides and bank reference, and is parsed
 * whole before it is applied. Whenever setup, activation or bus layout changes, the host facts are
 * captured afresh and sent as a message, or parked under a lock when the call came on another
 * thread.
 */
#include "shell/processor/halvo_processor.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "shell/banks/bank_publication.h"
#include "shell/documents/halvo_json.h"
#include "shell/documents/halvo_message_ids.h"
#include "shell/documents/halvo_state_chunk.h"
#include "shell/params/halvo_params.h"
#include "shell/processor/halvo_class_ids.h"

namespace halvo {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The rate adapter's delay in host frames: 20 frames at 48 kHz scaled to the host
// rate, plus the 16-frame interpolation window, rounded up.
constexpr double kAdapterDelayFrames48k = 20.0;
constexpr double kAdapterWindowFrames = 16.0;
// Added before truncation to round up. It is just below 1 so that a whole number of frames stays
// as it is.
constexpr double kRoundUp = 0.999999;
constexpr double kKernelRate = 48000.0;
constexpr std::uint32_t kParamCount = HALVO_PARAM_COUNT;

// A missing channel counts as silent. A NaN compares unequal to 0 and so makes the channel
// sounding.
bool channelSilent(const float* samples, int32 frames) {
    if (samples == nullptr) return true;
    for (int32 i = 0; i < frames; ++i) {
        if (samples[i] != 0.0f) return false;  // -0.0f compares equal to 0
    }
    return true;
}

}  // namespace

HalvoProcessor::HalvoProcessor() : HalvoProcessor(kernelExports()) {}

HalvoProcessor::HalvoProcessor(KernelApi& api) : engine(api) {
    setControllerClass(controllerClassId());
}

HalvoProcessor::~HalvoProcessor() = default;

FUnknown* HalvoProcessor::createInstance(void*) {
    HalvoProcessor* processor = new (std::nothrow) HalvoProcessor();
    if (processor == nullptr) return nullptr;
    // FUnknown is reachable through more than one base, so the cast names the path to take.
    return static_cast<IAudioProcessor*>(processor);
}

tresult PLUGIN_API HalvoProcessor::initialize(FUnknown* context) {
    // The thread the host initializes on is recorded as the main thread, ahead of everything that
    // may fail.
    mainThread = std::this_thread::get_id();
    const tresult base = AudioEffect::initialize(context);
    if (base != kResultOk) return base;
    // Adding buses allocates, and an exception must not cross the plug-in boundary into the host.
    try {
        addAudioOutput(u"Stereo Out", SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
        for (int32 i = 0; i < engine.eventInputCount(); ++i) {
            addEventInput(u"Event In", 1, kMain, BusInfo::kDefaultActive);
        }
        for (int32 i = 0; i < engine.eventOutputCount(); ++i) {
            addEventOutput(u"Event Out", 1, kMain, BusInfo::kDefaultActive);
        }
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

tresult PLUGIN_API HalvoProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                      SpeakerArrangement* outputs, int32 numOuts) {
    // The only layout accepted is no audio input and one stereo output; anything else is refused
    // before the base class changes a bus.
    if (numIns != 0 || numOuts != 1 || outputs == nullptr || outputs[0] != SpeakerArr::kStereo) return kResultFalse;
    try {
        const tresult base = AudioEffect::setBusArrangements(nullptr, 0, outputs, 1);
        if (base != kResultOk) return base;
        refreshHostFacts();
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API HalvoProcessor::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API HalvoProcessor::setupProcessing(ProcessSetup& setup) {
    // The base class goes first: it stores the setup in processSetup, which setActive and
    // captureHostFacts read later.
    const tresult base = AudioEffect::setupProcessing(setup);
    if (base != kResultOk) return base;
    // Setup sizes every buffer rendering needs; an allocation that fails there
    // leaves the engine not ready and must not unwind into the host.
    try {
        if (!engine.setup(setup.sampleRate, setup.maxSamplesPerBlock)) {
            sendRuntimeDiagnostics(true);
            return kResultFalse;
        }
        refreshHostFacts();
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API HalvoProcessor::setActive(TBool state) {
    try {
        // Activation sets the engine up again from the stored setup, and does so before the base
        // class is told, so a failure leaves the component inactive. Deactivation leaves the
        // engine's setup alone.
        if (state && !engine.setup(processSetup.sampleRate, processSetup.maxSamplesPerBlock)) {
            sendRuntimeDiagnostics(true);
            return kResultFalse;
        }
        const tresult base = AudioEffect::setActive(state);
        if (base != kResultOk) return base;
        refreshHostFacts();
        if (state) lastTransport.atFrame = 0;
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

uint32 PLUGIN_API HalvoProcessor::getLatencySamples() { return adapterLatency(); }

uint32 HalvoProcessor::adapterLatency() const { return adapterLatency(engine.setupFigures()); }

// Latency reported to the host, nonzero only while the engine converts rates. At 44100 Hz: 44100 x
// 20 / 48000 = 18.375, plus 16 is 34.375, plus 0.999999 is 35.374999, which truncates to 35. At
// 96000 Hz, 40 + 16 gives exactly 56.
uint32 HalvoProcessor::adapterLatency(const EngineSetupFigures& figures) {
    if (!figures.rateConverted || figures.sampleRate == kKernelRate) return 0;
    const double delay = figures.sampleRate * kAdapterDelayFrames48k / kKernelRate + kAdapterWindowFrames + kRoundUp;
    const int32 frames = truncToI32(delay);
    return frames > 0 ? static_cast<uint32>(frames) : 0;
}

// ---- process (audio thread) ----

void HalvoProcessor::queueParameterChanges(IParameterChanges* changes) {
    if (changes == nullptr) return;
    const int32 count = changes->getParameterCount();
    for (int32 q = 0; q < count; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr) continue;
        const int32 points = queue->getPointCount();
        if (points <= 0) continue;
        const ParamID id = queue->getParameterId();
        for (int32 p = 0; p < points; ++p) {
            int32 offset = 0;
            ParamValue value = 0;
            // A point that cannot be read is skipped alone; the rest of its queue still counts.
            if (queue->getPoint(p, offset, value) != kResultOk) continue;
            // Ids above the engine's (the preset list's program change among them)
            // are read and dropped.
            if (id <= kLastEngineParamId) engine.pushParamNormalized(id, value, offset);
        }
    }
}

void HalvoProcessor::queueNoteEvents(IEventList* events) {
    if (events == nullptr) return;
    const int32 count = events->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event e{};
        if (events->getEvent(i, e) != kResultOk) continue;
        // A negative bus index is taken as input 0, since the cast alone would turn it into a huge
        // unsigned number.
        const uint32 route = engine.eventRouteForInput(e.busIndex < 0 ? 0u : static_cast<uint32>(e.busIndex));
        if (e.type == Event::kNoteOffEvent) {
            engine.pushNoteOff(e.noteOff.pitch, e.sampleOffset, route, static_cast<uint32>(e.noteOff.channel));
        } else if (e.type == Event::kNoteOnEvent) {
            // By MIDI convention a note-on without velocity ends the note, so it is queued as a
            // note-off at the same offset.
            if (e.noteOn.velocity > 0.0f) {
                engine.pushNoteOn(e.noteOn.pitch, e.noteOn.velocity, e.sampleOffset, route,
                                  static_cast<uint32>(e.noteOn.channel));
            } else {
                engine.pushNoteOff(e.noteOn.pitch, e.sampleOffset, route, static_cast<uint32>(e.noteOn.channel));
            }
        }
    }
}

// Changes and notes are queued before the engine runs because processBlock takes only audio
// buffers; whatever belongs to this block must already be waiting inside the engine.
tresult PLUGIN_API HalvoProcessor::process(ProcessData& data) {
    if (data.symbolicSampleSize != kSample32) return kResultFalse;
    queueParameterChanges(data.inputParameterChanges);
    queueNoteEvents(data.inputEvents);

    if (data.numSamples <= 0) {
        // The queued values become the desired ones; the same changes wait again
        // so the next rendered block still carries them at their offsets.
        engine.processBlock(nullptr, 0, nullptr, 0, 0);
        // Only the parameter changes are queued a second time; the notes went in once, above.
        queueParameterChanges(data.inputParameterChanges);
        return kResultOk;
    }
    if (data.numOutputs < 1 || data.outputs == nullptr || data.outputs[0].channelBuffers32 == nullptr ||
        data.outputs[0].numChannels < 1) {
        return kResultFalse;
    }

    const float* const* inputs = nullptr;
    int32 inputChannels = 0;
    // Input is optional: without an input bus the engine gets a null pointer and 0 channels.
    if (data.numInputs >= 1 && data.inputs != nullptr) {
        inputs = data.inputs[0].channelBuffers32;
        inputChannels = data.inputs[0].numChannels;
    }
    AudioBusBuffers& out = data.outputs[0];
    engine.processBlock(inputs, inputChannels, out.channelBuffers32, out.numChannels, data.numSamples);

    uint64 silence = 0;
    // One bit per channel, with bit 0 for the first: a stereo block whose second channel alone is
    // silent gives 2. The channel count is capped because shifting a 64-bit value by 64 or more is
    // undefined.
    const int32 flagged = out.numChannels < kSilenceFlagChannels ? out.numChannels : kSilenceFlagChannels;
    for (int32 c = 0; c < flagged; ++c) {
        if (channelSilent(out.channelBuffers32[c], data.numSamples)) silence |= uint64{1} << c;
    }
    out.silenceFlags = silence;
    // The flags are measured from the samples and set before a failure is reported, so they
    // describe the buffers in that case too.
    return engine.blockFailed() ? kResultFalse : kResultOk;
}

void HalvoProcessor::drainMidiOutputEvents(IEventList* events) {
    if (events == nullptr) return;
    for (int32 i = 0; i < engine.midiOutputCount(); ++i) {
        const MidiOutputEvent& m = engine.midiOutputEvent(i);
        Event e{};
        e.busIndex = m.busIndex;
        e.sampleOffset = m.sampleOffset;
        e.ppqPosition = 0;
        e.flags = Event::kIsLive;
        // The status byte splits into message kind and channel: 0x93 is a note-on (0x90) on
        // channel 3, counted from 0.
        const uint8 kind = m.status & 0xF0;
        const int16 channel = static_cast<int16>(m.status & 0x0F);
        if (kind == 0xB0) {
            e.type = Event::kLegacyMIDICCOutEvent;
            e.midiCCOut.channel = static_cast<int8>(channel);
            e.midiCCOut.controlNumber = m.data1;
            e.midiCCOut.value = static_cast<int8>(m.data2);
        } else if (kind == 0x90 && m.data2 != 0) {
            e.type = Event::kNoteOnEvent;
            e.noteOn.channel = channel;
            e.noteOn.pitch = m.data1;
            // Seven-bit velocity is scaled to the range 0 to 1: 127 becomes 1.0 and 64 about
            // 0.504.
            e.noteOn.velocity = static_cast<float>(m.data2) / 127.0f;
            e.noteOn.noteId = -1;
        } else if (kind == 0x90 || kind == 0x80) {
            // Takes real note-offs and note-ons with velocity 0; the latter have no release
            // velocity to pass on, so 0 is sent.
            e.type = Event::kNoteOffEvent;
            e.noteOff.channel = channel;
            e.noteOff.pitch = m.data1;
            e.noteOff.velocity = kind == 0x80 ? static_cast<float>(m.data2) / 127.0f : 0.0f;
            e.noteOff.noteId = -1;
        } else {
            // Other message kinds have no event here and are left out without ending the loop.
            continue;
        }
        // The first event the list refuses ends the drain; the remaining ones are not offered.
        if (events->addEvent(e) != kResultOk) return;
    }
}

// ---- state (main thread) ----

tresult PLUGIN_API HalvoProcessor::getState(IBStream* state) {
    if (state == nullptr) return kResultFalse;
    try {
        sendDeferredReports();
        if (engine.realtimeDiagnosticsPending()) sendRuntimeDiagnostics(false);
        double values[HALVO_PARAM_COUNT];
        for (std::uint32_t id = 0; id < kParamCount; ++id) values[id] = engine.paramValue(id);
        BankStateRefOut ref;
        std::string liveInstrument;
        const bool hasRef = fillBankStateRef(banks, bankSource, bankLocator, presetId, ref, liveInstrument);
        // Holding a shared reference keeps this set alive until the document is written.
        const std::shared_ptr<const SamplerPadOverrides> pads = banks.padOverrides();
        const std::string text = writeStateJson(values, engine.variation(), hasCcMap ? &ccMap : nullptr, 0, 0,
                                                hasRef ? &ref : nullptr, pads.get(), nullptr);
        // The stream takes its length as a signed 32-bit number, so a longer text is refused
        // before the cast could change its size.
        if (text.size() > static_cast<std::size_t>(INT32_MAX)) return kResultFalse;
        const int32 size = static_cast<int32>(text.size());
        int32 written = 0;
        const tresult result = state->write(const_cast<char*>(text.data()), size, &written);
        if (result != kResultOk) return result;
        // A stream that took only part of the document holds no usable state.
        return written == size ? kResultOk : kResultFalse;
    } catch (...) {
        return kInternalError;
    }
}

tresult PLUGIN_API HalvoProcessor::setState(IBStream* state) {
    if (state == nullptr) return kResultFalse;
    try {
        sendDeferredReports();
        std::string bytes;
        char piece[kStateReadPiece];
        for (;;) {
            int32 got = 0;
            if (state->read(piece, kStateReadPiece, &got) != kResultOk) break;
            // A short read is only the stream's pace; the end is a read of nothing.
            if (got <= 0) break;
            // The clamp keeps the append inside the buffer even if the stream reports more bytes
            // than were asked for.
            bytes.append(piece, static_cast<std::size_t>(got > kStateReadPiece ? kStateReadPiece : got));
        }
        StateChunk chunk;
        // Nothing has been applied up to here, so an unreadable document leaves parameters, map,
        // pads and bank as they were.
        if (!parseStateJson(bytes.data(), bytes.size(), chunk)) return kResultFalse;

        for (std::uint32_t id = 0; id < kParamCount; ++id) {
            // An id absent from the document keeps its present value, and so do the variation and
            // the controller map below.
            if (chunk.present[id]) engine.setParamValue(id, chunk.params[id]);
        }
        if (chunk.variation >= 0) engine.setVariation(chunk.variation);
        if (chunk.hasCcMap) {
            ccMap = chunk.ccMap;
            hasCcMap = true;
        }
        // Pads differ from the fields above: a document without them publishes the empty set,
        // which replaces the overrides of the previous state.
        banks.publishSamplerPadOverrides(chunk.hasPads ? chunk.pads : SamplerPadOverrides());
        if (chunkNamesBankFolder(chunk) && restoreBank(chunk)) return kResultOk;
        // Reached when the document names no bank folder or its restore failed. A failed
        // restoreBank has already emptied bankLocator, so the document's own locator is tested as
        // well.
        if (!bankLocator.empty() || chunk.hasLocator) banks.publishRuntimeBank(nullptr);
        // Records a failure if the document names a bank by id. The result is still success,
        // because the parameters have been restored.
        banks.recallSampleBank(chunk);
        return kResultOk;
    } catch (...) {
        return kInternalError;
    }
}

// Recalls the folder bank the state names and keeps the four bank fields in step with the outcome:
// all taken from the chunk on success, all emptied on failure. getState builds its bank reference
// from the source and locator, so stale values there would describe the former bank.
bool HalvoProcessor::restoreBank(const StateChunk& chunk) {
    const RuntimeBankPublication result = recallRuntimeBankFolder(banks, chunk, bankRecallCacheRoot(chunk));
    if (result.outcome == RuntimeBankOutcome::ok) {
        bankSource = chunk.source;
        bankLocator = chunk.locator;  // the saved locator, not the cache path
        bankSha256 = chunk.sha256;
        bankInstrument = chunk.instrument;
        return true;
    }
    sendRuntimeDiagnostics(false);
    bankSource.clear();
    bankLocator.clear();
    bankSha256.clear();
    bankInstrument.clear();
    return false;
}

// ---- host facts (main thread) ----

void HalvoProcessor::captureHostFacts(HostFacts& facts) const {
    facts.sampleRate = processSetup.sampleRate;
    facts.maxBlockFrames = processSetup.maxSamplesPerBlock;
    // Offline is 1, prefetch 2, and every other mode 0.
    facts.processMode = processSetup.processMode == kOffline ? 1 : (processSetup.processMode == kPrefetch ? 2 : 0);
    facts.sampleSize = processSetup.symbolicSampleSize == kSample64 ? 64 : 32;
    facts.latencySamples = static_cast<std::int32_t>(adapterLatency());
    facts.tailKind = 0;
    facts.tailSamples = 0;
    facts.internalSampleRate = 0;
    facts.busCount = 0;
    const BusList* lists[2] = {&audioInputs, &audioOutputs};
    for (const BusList* list : lists) {
        const bool input = list == &audioInputs;
        for (int32 i = 0; i < list->size(); ++i) {
            const AudioBus* bus = static_cast<const AudioBus*>(list->at(i));
            if (bus == nullptr) continue;
            char id[32];
            // Ids count separately per direction, giving in0, in1 and out0.
            std::snprintf(id, sizeof id, "%s%d", input ? "in" : "out", static_cast<int>(i));
            const SpeakerArrangement arr = bus->getArrangement();
            // Arrangements other than stereo and mono get no layout name, but their channel count
            // is still reported.
            const char* layout = arr == SpeakerArr::kStereo ? "stereo" : (arr == SpeakerArr::kMono ? "mono" : nullptr);
            facts.addBus(id, input, SpeakerArr::getChannelCount(arr), bus->isActive() != 0, layout);
        }
    }
}

void HalvoProcessor::refreshHostFacts() {
    HostFacts fresh;
    captureHostFacts(fresh);
    if (!onMainThread()) {
        // Off the main thread the facts are only parked. A later capture overwrites an earlier
        // one, and the flag is raised after the copy, while the lock is still held.
        std::lock_guard<std::mutex> hold(dueFactsLock);
        dueFacts = fresh;
        hostFactsDue.store(true, std::memory_order_release);
        return;
    }
    // This capture is newer than any parked one, so the waiting one is cancelled and cannot be
    // sent after it.
    hostFactsDue.store(false, std::memory_order_relaxed);
    publishHostFacts(fresh);
}

// captureHostFacts does not fill in the host's name, version and validator mark, so they are
// carried over from the last facts before these replace them.
void HalvoProcessor::publishHostFacts(const HostFacts& captured) {
    HostFacts fresh = captured;
    std::memcpy(fresh.hostName, hostFacts.hostName, sizeof fresh.hostName);
    std::memcpy(fresh.hostVersion, hostFacts.hostVersion, sizeof fresh.hostVersion);
    fresh.validatorHost = hostFacts.validatorHost;
    hostFacts = fresh;
    // The struct travels as its raw bytes, so its members must be plain data; a pointer or string
    // object would mean nothing to the receiver.
    sendBytes(kMsgHostFacts, &hostFacts, sizeof hostFacts);
}

}  // namespace halvo
