#pragma once
// HalvoProcessor: the module's VST3 audio processor component.
//
// It declares one stereo output bus and one event input bus, accepts only that
// arrangement and 32-bit samples, hands the host's setup to its KernelEngine, turns
// each process call's parameter changes and note events into engine events, reports
// latency and host facts, and saves and restores the component state. It shares
// nothing with the controller but VST3 messages (processor_messages.cpp).
//
// Threads: process and its two queueing steps run on the host's audio thread;
// everything else on the main thread. setState may run while the host processes: it
// touches only the engine's desired values, the pad-override publication and the
// main-thread members. Some hosts (Ardour's export among them) call setActive and
// setupProcessing on their processing thread; a message to the controller is only
// ever sent on the main thread (the thread that made and initialised the
// processor), since the controller handles it synchronously and is main-thread
// only. Reports due elsewhere are marked and sent at the next main-thread call.
// The engine's set-up figures and diagnostic list, which such a set-up writes
// while the main thread reports latency, health and bank failures, are kept apart
// by the engine's set-up lock (kernel_engine.h), which process never takes.
//
// Real time: process allocates, frees and locks nothing (the engine takes only the
// kernel gate). Allocation happens in construction, initialize, setup and
// activation, and in the main-thread state and message handling.
//
// Ownership: createInstance hands out a new reference; the engine and the engine
// banks live inside the processor.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "shell/banks/staged_bank.h"
#include "shell/documents/halvo_cc_map.h"
#include "shell/documents/halvo_host_facts.h"
#include "shell/documents/halvo_transport_feed.h"
#include "shell/processor/engine/kernel_engine.h"
#include "shell/processor/engine_banks.h"
#include "vst3/abi/ivstevents.h"
#include "vst3/abi/ivstparameterchanges.h"
#include "vst3/sdk/audioeffect.h"

namespace halvo {

// Parameter ids the engine takes; the controller's program-change parameter and
// anything else above stays on the controller's side.
inline constexpr Steinberg::Vst::ParamID kLastEngineParamId = 19;
// Bytes per read while restoring a state.
inline constexpr Steinberg::int32 kStateReadPiece = 4096;
// Silence flags are kept for the first 63 channels only.
inline constexpr Steinberg::int32 kSilenceFlagChannels = 63;

class HalvoProcessor : public Steinberg::Vst::AudioEffect {
public:
    HalvoProcessor();
    // A processor whose engine drives `api` (borrowed, outlives the processor).
    explicit HalvoProcessor(KernelApi& api);
    ~HalvoProcessor() override;

    // The factory's create function: a NEW REFERENCE as IAudioProcessor.
    static Steinberg::FUnknown* createInstance(void* context);

    // IPluginBase / IConnectionPoint
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;
    // IComponent
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override;
    // IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;

    // ---- the steps of process (audio thread); null lists are nothing ----
    void queueParameterChanges(Steinberg::Vst::IParameterChanges* changes);
    void queueNoteEvents(Steinberg::Vst::IEventList* events);

    // ---- host facts (main thread) ----
    void captureHostFacts(HostFacts& facts) const;
    // Rebuilds hostFacts and sends it in "halvo.diag.hostFacts"; on another thread
    // than the main one takes the facts and leaves them due.
    void refreshHostFacts();
    // Sends the reports marked due on other threads; does nothing off the main thread.
    void sendDeferredReports();

    // ---- messages and banks (main thread; processor_messages.cpp) ----
    // Drains the real-time diagnostics and sends the runtime-health document; on
    // another thread than the main one only marks it due.
    void sendRuntimeDiagnostics(bool failed);
    // Loads a bank folder and offers it to the engine banks; any failure is recorded,
    // reported at once, and its text left in `error`.
    RuntimeBankOutcome loadRuntimeBankFromPath(const std::string& path, const std::string& source,
                                               const std::string& instrument, std::string& error);

    // Nothing in this module feeds these; kept so the controller's side of the
    // messages has a counterpart.
    void publishLifecycle(std::uint32_t) {}
    void captureTransportFact(const Steinberg::Vst::ProcessData&) {}
    void drainTransportToController() {}
    void drainSignalFeedsToController() {}
    void captureMidiIn(const Steinberg::Vst::Event&) {}
    void captureMidiOut(const Steinberg::Vst::Event&) {}
    void drainInjectedMidi(std::int32_t) {}
    // Adds the engine's MIDI output entries to `events` as VST3 events; stops at the
    // first the list refuses.
    void drainMidiOutputEvents(Steinberg::Vst::IEventList* events);

    // ---- read-only views for the module's tests ----
    const KernelEngine& kernelEngine() const { return engine; }
    const EngineBanks& engineBanks() const { return banks; }
    const std::string& currentBankSource() const { return bankSource; }
    const std::string& currentBankLocator() const { return bankLocator; }
    const std::string& currentPresetId() const { return presetId; }
    const CcMap& currentCcMap() const { return ccMap; }
    bool holdsCcMap() const { return hasCcMap; }
    const HostFacts& currentHostFacts() const { return hostFacts; }

    OBJ_METHODS(HalvoProcessor, AudioEffect)

private:
    bool onMainThread() const { return std::this_thread::get_id() == mainThread; }
    // Main thread: adopts `captured` as hostFacts, keeping the host's identity, and sends it.
    void publishHostFacts(const HostFacts& captured);
    // The rate adapter's delay while the instance runs at 48 kHz for another host
    // rate; else 0. The first form reads the engine's current set-up.
    Steinberg::uint32 adapterLatency() const;
    static Steinberg::uint32 adapterLatency(const EngineSetupFigures& figures);
    // Sends one message whose "json" attribute holds `size` bytes. Borrowed: id, bytes.
    void sendBytes(const char* id, const void* bytes, std::size_t size) const;
    void handleBankRequest(const void* bytes, std::size_t size);
    // The last step of a restore: reload the bank the state names. True when it loaded.
    bool restoreBank(const StateChunk& chunk);

    std::string bankSource;
    std::string bankLocator;
    std::string bankSha256;      // stored and cleared; read by nothing
    std::string bankInstrument;  // stored and cleared; read by nothing
    std::string presetId;
    KernelEngine engine;
    EngineBanks banks{engine};
    CcMap ccMap;
    bool hasCcMap = false;
    HostFacts hostFacts;
    DiagnosticTransportRing transportRing;
    TransportFact lastTransport;
    // The host's main thread: the one that made the processor, then the one that
    // initialised it.
    std::thread::id mainThread = std::this_thread::get_id();
    // Reports due from calls on other threads, sent by sendDeferredReports. The
    // facts are taken on the thread that changed them (the one that owns the
    // engine's setup at that moment) and handed over under dueFactsLock, which
    // neither process nor anything it calls takes.
    std::mutex dueFactsLock;
    HostFacts dueFacts;
    std::atomic<bool> hostFactsDue{false};
    std::atomic<bool> diagnosticsDue{false};
    std::atomic<bool> diagnosticsDueFailed{false};
};

}  // namespace halvo
