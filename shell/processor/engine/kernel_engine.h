#pragma once
// KernelEngine: the owner of one instrument-kernel instance inside the processor.
//
// The processor embeds one engine by value. On the main thread `setup` validates
// the host format, starts the kernel runtime once per process, creates the
// instance (at the host rate, or at 48 kHz behind the rate adapter when the kernel
// refuses the host rate) and takes its views. On the audio thread the processor
// queues the block's parameter changes and notes, then `processBlock` sorts them,
// cuts the block into chunks of at most 128 frames, republishes parameter values
// the kernel may have missed, pushes each chunk's events, renders and copies out.
//
// Threads: setup, the destructor, setParamValue and the diagnostic list belong to
// the main thread; the push operations and processBlock to the audio thread; the
// host never runs setup and processBlock of one engine at once. Some hosts run
// setup on their processing thread (between blocks) while the main thread reads the set-up figures
// (for the latency and the health document) and records diagnostics (a refused
// bank): `setupLock_` keeps the two apart. setup holds it throughout, the
// diagnostic list is written and drained only under it, and main-thread readers
// take the figures and the list through setupFigures and copyRuntimeDiagnostics,
// so they see one set-up whole, the one before or the one after. processBlock
// never takes it; it reads the figures on the thread that set them up. The
// desired parameter values are shared: whole 64-bit atomic values, published by a
// release store of `paramsDirty` and taken by one exchange on the audio thread.
// Audio-thread diagnostics go through the lock-free real-time queue. Every
// sequence of kernel calls, from any engine and thread, is made under the
// process-wide kernel gate, which is taken inside setupLock_, never around it.
//
// Real time: setup allocates everything rendering needs; processBlock allocates and
// frees nothing, does no I/O but the opt-in trace file and takes no lock but the
// gate. After a kernel trap no engine calls the kernel again: blocks render
// silence and fail, setups fail.
//
// Ownership: the engine borrows its KernelApi table (a static object).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "shell/documents/halvo_runtime_health.h"
#include "shell/params/halvo_params.h"
#include "shell/processor/engine/kernel_api.h"
#include "shell/processor/engine/kernel_event.h"
#include "shell/processor/engine/rate_adapter.h"
#include "shell/processor/engine/realtime_diagnostics.h"

namespace halvo {

// Frames per kernel call, and the shape of every instance's output view: 128 left
// samples, then 128 right samples.
inline constexpr std::int32_t KERNEL_CHUNK_FRAMES = 128;
inline constexpr std::size_t KERNEL_OUTPUT_FLOATS = 2 * KERNEL_CHUNK_FRAMES;
// Largest host block setup accepts.
inline constexpr std::int32_t ENGINE_MAX_BLOCK_FRAMES = 16384;
// Bytes of one event-history record and the room reserved for them at setup.
inline constexpr std::size_t HISTORY_RECORD_BYTES = 13;
inline constexpr std::size_t HISTORY_RESERVE_BYTES = 53248;  // 4,096 records
inline constexpr std::int32_t DEFAULT_VARIATION = 16;

// What one set-up left for the main thread's reports.
struct EngineSetupFigures {
    double sampleRate = 48000.0;
    std::int32_t maxBlockFrames = 0;
    bool rateConverted = false;
};

class KernelEngine {
public:
    KernelEngine();
    explicit KernelEngine(KernelApi& api);  // borrowed
    ~KernelEngine();
    KernelEngine(const KernelEngine&) = delete;
    KernelEngine& operator=(const KernelEngine&) = delete;

    // ---- setup and instance (main thread) ----
    bool setup(double sampleRate, std::int32_t maxBlockFrames);
    std::uint32_t instanceToken() const { return token_; }
    bool hasKernel() const { return true; }
    static bool kernelTrapped();
    std::int32_t eventInputCount() const { return 1; }
    std::int32_t eventOutputCount() const { return 0; }
    std::int32_t variation() const { return variation_; }
    void setVariation(std::int32_t v) { variation_ = v < 0 ? 0 : (v > 19 ? 19 : v); }

    double sampleRate() const { return sampleRate_; }
    std::int32_t maxBlockFrames() const { return maxBlockFrames_; }
    bool ready() const { return ready_; }
    bool blockFailed() const { return blockFailed_; }
    bool adapterFailed() const { return adapterFailed_; }
    bool rateConverted() const { return rateConverted_; }
    // The figures above as one set-up left them; safe while another thread runs setup.
    EngineSetupFigures setupFigures() const;

    // ---- diagnostics ----
    void recordDiagnostic(std::uint32_t code, std::uint8_t severity, std::uint8_t phase, const char* message,
                          const char* detail);  // main thread, or the thread running setup
    void recordRealtimeDiagnostic(std::uint32_t code, std::uint8_t severity, std::uint8_t phase) {
        realtime_.post(code, severity, phase);  // audio thread
    }
    void drainRuntimeDiagnostics();  // main thread
    // Main thread: drains the real-time queue, then copies the list and the set-up
    // figures together, so a report never mixes two set-ups.
    void copyRuntimeDiagnostics(halvo_runtime_diagnostic_ring& list, EngineSetupFigures& figures);
    bool realtimeDiagnosticsPending() const { return realtime_.pending(); }
    // The list itself, for a thread that no set-up runs beside.
    const halvo_runtime_diagnostic_ring& diagnostics() const { return diagnostics_; }

    // ---- event queue (audio thread, before processBlock) ----
    bool pushParamNormalized(std::uint32_t id, double normalized, std::int32_t sampleOffset);
    bool pushNoteOn(std::int32_t note, double velocity, std::int32_t sampleOffset, std::uint32_t route,
                    std::uint32_t channel);
    bool pushNoteOff(std::int32_t note, std::int32_t sampleOffset, std::uint32_t route, std::uint32_t channel);
    bool pushController(std::uint32_t controller, std::uint32_t value, std::int32_t sampleOffset,
                        std::uint32_t route, std::uint32_t channel);
    std::uint32_t eventRouteForInput(std::uint32_t) const { return 0; }
    std::int32_t eventCount() const { return eventCount_; }
    const KernelEvent& event(std::int32_t i) const { return events_[i]; }
    void sortEventsInPlace();

    // ---- parameter values ----
    void setParamValue(std::uint32_t id, double plain);  // main thread
    double paramValue(std::uint32_t id) const;
    double paramNormalized(std::uint32_t id) const;
    double shadowValue(std::uint32_t id) const { return id < HALVO_PARAM_COUNT ? shadow_[id] : 0.0; }
    bool paramsDirty() const { return paramsDirty_.load(std::memory_order_acquire); }
    // Pushes one value to the kernel (caller holds the gate) and keeps the shadow.
    bool pushProductParameter(std::uint32_t id, std::uint32_t frame, double plain, const char* source);
    // Republishes every desired value that differs from the kernel's, except the
    // ids marked in `skip` (caller holds the gate).
    void publishDirtyProductParameters(const bool skip[HALVO_PARAM_COUNT]);
    void resetProductParameterShadow();

    // ---- rendering (audio thread) ----
    void processBlock(const float* const* inputs, std::int32_t inputChannels, float* const* outputs,
                      std::int32_t outputChannels, std::int32_t frames);
    bool processHandleV2RateConverted(const float* const* inputs, std::int32_t inputChannels,
                                      float* const* outputs, std::int32_t outputChannels, std::int32_t frames);
    void resetRateAdapterState();
    const RateAdapter& rateAdapter() const { return adapter_; }

    // ---- smaller operations of the engine's interface ----
    void flushParameterEvents();
    void resetParams();
    void appendEventsToHistory(std::int32_t frames);
    void renderInstrumentBlock(float* const* outputs, std::int32_t outputChannels, std::int32_t frames);
    void renderChannel(const float* source, float* destination, std::int32_t frames);
    void clearOutputs(float* const* outputs, std::int32_t outputChannels, std::int32_t frames);
    void resolveSustainEvents() {}
    const std::vector<std::uint8_t>& eventHistory() const { return history_; }
    std::uint32_t historyBaseFrame() const { return historyBase_; }
    std::int32_t midiOutputCount() const { return midiOutputCount_; }
    const MidiOutputEvent& midiOutputEvent(std::int32_t i) const { return midiOutput_[i]; }

private:
    bool pushEvent(const KernelEvent& e);
    void failBlock(float* const* outputs, std::int32_t outputChannels, std::int32_t frames, std::uint32_t code,
                   std::uint8_t severity);
    void renderDirect(float* const* outputs, std::int32_t outputChannels, std::int32_t frames);
    // Hands one queued event to the kernel at `frame` of the current chunk (caller
    // holds the gate). Returns the kernel's status for a note; -1 for a parameter
    // change (a refusal is retried through the shadow) and for a controller (no
    // kernel event).
    double pushChunkEvent(const KernelEvent& e, std::uint32_t frame);
    void copyChunkOut(float* const* outputs, std::int32_t outputChannels, std::int32_t offset, std::int32_t chunk);
    bool setupLocked(double sampleRate, std::int32_t maxBlockFrames);
    bool setupFailed();

    KernelApi* api_;
    // Held by setup and by every other access to the diagnostic list and to the
    // set-up figures from outside the set-up's thread; never on the audio path.
    mutable std::mutex setupLock_;
    double sampleRate_ = 48000.0;
    std::int32_t maxBlockFrames_ = 0;
    bool ready_ = false;
    bool blockFailed_ = false;
    bool adapterFailed_ = false;
    bool rateConverted_ = false;
    halvo_runtime_diagnostic_ring diagnostics_;
    RealtimeDiagnosticQueue realtime_;
    RateAdapter adapter_;
    KernelEvent events_[ENGINE_EVENT_CAPACITY];
    std::int32_t eventCount_ = 0;
    MidiOutputEvent midiOutput_[MIDI_OUTPUT_CAPACITY];
    std::int32_t midiOutputCount_ = 0;
    std::atomic<double> desired_[HALVO_PARAM_COUNT];
    std::atomic<bool> paramsDirty_{true};
    std::int32_t variation_ = DEFAULT_VARIATION;
    std::vector<std::uint8_t> history_;
    std::uint32_t historyBase_ = 0;
    std::uint32_t token_ = 0;
    double shadow_[HALVO_PARAM_COUNT] = {};
    const float* inputView_ = nullptr;
    std::size_t inputViewCount_ = 0;
    const float* outputView_ = nullptr;
    std::size_t outputViewCount_ = 0;
    // Scratch of the audio thread: the merge sort's second array and the events a
    // rate-adapter run has pushed.
    KernelEvent sortScratch_[ENGINE_EVENT_CAPACITY];
    bool taken_[ENGINE_EVENT_CAPACITY];
};

static_assert(std::atomic<double>::is_always_lock_free, "desired values are whole 64-bit atomics");

}  // namespace halvo
