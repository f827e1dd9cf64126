// KernelEngine: construction, setup and the kernel instance, diagnostics, the
// event queue and parameter values. Rendering is in kernel_engine_render.cpp.
#include "shell/processor/engine/kernel_engine.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "shell/processor/engine/engine_text.h"
#include "shell/processor/engine/event_sort.h"
#include "shell/processor/engine/kernel_gate.h"
#include "shell/processor/engine/kernel_trace.h"

namespace halvo {

namespace {

// Set by the panic sink when the kernel runtime trapped; never cleared, since the
// runtime refuses every call afterwards.
std::atomic<bool> g_trapped{false};

// The flag is raised before anything is printed, and its release store pairs with the acquire load
// in kernelTrapped. The record comes with a length rather than a terminator, so it is printed with
// an explicit precision, which printf takes as an int; hence the clamp.
void panicSink(void*, const std::uint8_t* record, std::size_t length, std::uint64_t) {
    g_trapped.store(true, std::memory_order_release);
    const int shown = length > 0x7fffffffu ? 0x7fffffff : static_cast<int>(length);
    std::fprintf(stderr, "halvo-plugin-shell: tarnlex trap: %.*s\n", shown,
                 record != nullptr ? reinterpret_cast<const char*>(record) : "");
}

// The kernel's handle as a u32: an integral value 1..2^32-1, else 0 (refused).
// Handles at or above 2^32 name no instance any operation accepts.
std::uint32_t handleFromKernel(double h) {
    // Written as negated comparisons so that NaN fails too. 4294967295.0 passes; 0.5, 1.5 and
    // negative values give 0.
    if (!(h >= 1.0) || !(h < 4294967296.0) || h != std::floor(h)) return 0;
    return static_cast<std::uint32_t>(h);
}

// x rounded to the nearest integer, halves away from zero, when that lies in
// 1..2^64; else 0. NaN and infinities give 0.
std::uint64_t roundToPositiveU64(double x) {
    if (!std::isfinite(x)) return 0;
    const double r = std::round(x);
    // The literal 2^64-1 has no exact double and rounds to 2^64, so 2^64 itself gets past this
    // test. The next line catches it, because casting it to a 64-bit integer would be undefined.
    if (!(r >= 1.0) || r > 18446744073709551615.0) return 0;
    if (r >= 18446744073709551616.0) return UINT64_MAX;  // 2^64 itself
    return static_cast<std::uint64_t>(r);
}

// floor(x + 0.5) limited to the i32 range; NaN gives 0.
std::int32_t roundHalfUpToI32(double x) {
    if (std::isnan(x)) return 0;
    // Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2. The limits are tested
    // before the cast, which is undefined outside the i32 range.
    const double r = std::floor(x + 0.5);
    if (r <= -2147483648.0) return INT32_MIN;
    if (r >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(r);
}

// Writes the low byte first whatever the machine's byte order, so the history bytes are the same
// on every platform.
void putLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// At this ceiling the rate times RATE_QUANTUM is 4e12, well inside the range where a double holds
// every integer. The floor is one quantum, which scales to 1.
constexpr double HIGHEST_RATE = 4000000.0;
constexpr double LOWEST_RATE = 1e-6;
constexpr std::uint64_t RATE_QUANTUM = 1000000;  // rates are kept to 1e-6 Hz

}  // namespace

KernelEngine::KernelEngine() : KernelEngine(kernelExports()) {}

// Leaves the engine without an instance: token_ is 0 and ready_ is false until a setup succeeds.
// Parameter values can already be set and read, since they start at their defaults here.
KernelEngine::KernelEngine(KernelApi& api) : api_(&api) {
    initDiagnosticRing(diagnostics_);
    std::memset(static_cast<void*>(events_), 0, sizeof events_);
    std::memset(static_cast<void*>(midiOutput_), 0, sizeof midiOutput_);
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) desired_[i].store(HALVO_PARAMS[i].defaultPlain, std::memory_order_relaxed);
    std::memset(taken_, 0, sizeof taken_);
}

KernelEngine::~KernelEngine() {
    // After a trap the handle is dropped without a destroy call, because the runtime takes no more
    // calls.
    if (token_ != 0 && !kernelTrapped()) {
        KernelGateHold gate;
        api_->destroy(token_);
    }
    token_ = 0;
}

// One flag serves the whole process: a trap reported through any table stops every engine, not
// just the one that was calling.
bool KernelEngine::kernelTrapped() { return g_trapped.load(std::memory_order_acquire); }

bool KernelEngine::setup(double rate, std::int32_t maxBlockFrames) {
    std::lock_guard<std::mutex> hold(setupLock_);
    return setupLocked(rate, maxBlockFrames);
}

EngineSetupFigures KernelEngine::setupFigures() const {
    std::lock_guard<std::mutex> hold(setupLock_);
    return EngineSetupFigures{sampleRate_, maxBlockFrames_, rateConverted_};
}

// Runs with setupLock_ held. A format refused by the first check returns before the old instance
// and the set-up figures are touched, but the engine is no longer ready.
bool KernelEngine::setupLocked(double rate, std::int32_t maxBlockFrames) {
    ready_ = false;
    blockFailed_ = false;

    // Validate the host's format.
    const bool rateOk = std::isfinite(rate) && rate >= LOWEST_RATE && rate <= HIGHEST_RATE;
    // Converts the rate to whole millionths of a hertz: 44100 becomes 44,100,000,000. A refused
    // rate gives 0, which the next test rejects along with a bad block size.
    const std::uint64_t r = rateOk ? roundToPositiveU64(rate * static_cast<double>(RATE_QUANTUM)) : 0;
    if (r == 0 || maxBlockFrames < 1 || maxBlockFrames > ENGINE_MAX_BLOCK_FRAMES) {
        // Calls the free function on purpose: the member of the same name takes setupLock_, which
        // this thread already holds and which is not recursive.
        halvo::recordDiagnostic(diagnostics_, DIAG_INVALID_CONFIGURATION, SEVERITY_ERROR, PHASE_CONFIGURE,
                         "host processing configuration is invalid", "");
        char rateText[ENGINE_NUMBER_TEXT];
        std::fprintf(stderr, "halvo-plugin-shell: rejected host format (sampleRate=%s, maxBlockFrames=%d)\n",
                     formatG(rateText, sizeof rateText, rate, 9), maxBlockFrames);
        if (maxBlockFrames > ENGINE_MAX_BLOCK_FRAMES) {
            std::fprintf(stderr,
                         "halvo-plugin-shell: maxBlockFrames exceeds the %d-frame ceiling; render long fixtures as "
                         "a LOOP of <=%d-frame blocks rather than declaring the whole fixture as one block\n",
                         ENGINE_MAX_BLOCK_FRAMES, ENGINE_MAX_BLOCK_FRAMES);
        }
        return false;
    }

    // The rate as the exact fraction n / d.
    const std::uint64_t g = std::gcd(r, RATE_QUANTUM);
    const std::uint64_t n = r / g;
    const std::uint64_t d = RATE_QUANTUM / g;
    sampleRate_ = static_cast<double>(n) / static_cast<double>(d);
    maxBlockFrames_ = maxBlockFrames;

    // Checked before configure, so an unsupported capacity is refused before the adapter is
    // rebuilt for it.
    const std::uint64_t capacity = RateAdapter::fifoCapacity(maxBlockFrames, n, d);
    if (capacity > ADAPTER_MAX_CAPACITY) {
        halvo::recordDiagnostic(diagnostics_, DIAG_INVALID_CONFIGURATION, SEVERITY_ERROR, PHASE_CONFIGURE,
                         "host rate requires unsupported SRC FIFO capacity", "");
        return false;
    }
    // Built at every accepted setup, whether or not the adapter will run, so a
    // later fallback never allocates.
    adapter_.configure(n, d, capacity);

    adapterFailed_ = false;
    rateConverted_ = false;
    // Events still queued from before this setup are dropped, and the history starts again at
    // frame 0.
    eventCount_ = 0;
    midiOutputCount_ = 0;
    history_.clear();
    history_.reserve(HISTORY_RESERVE_BYTES);
    historyBase_ = 0;
    // Makes the next publish compare every desired value with the shadow, which is reset below to
    // the defaults of the new instance.
    paramsDirty_.store(true, std::memory_order_release);

    // The sink goes in before the runtime starts, so a trap during the start is reported as well.
    // Another engine using the same table waits here until the first start has finished.
    std::call_once(api_->started, [this] {
        KernelGateHold gate;
        api_->setPanicSink(panicSink, nullptr);
        api_->runtimeInit();
    });

    // The views start out null and empty, so any path that does not fill them fails the readiness
    // test at the end.
    double kernelRate = sampleRate_;
    float* inPtr = nullptr;
    float* outPtr = nullptr;
    std::size_t inCount = 0;
    std::size_t outCount = 0;
    if (kernelTrapped()) {
        token_ = 0;  // the runtime takes no calls any more; its slot is gone with it
    } else {
        KernelGateHold gate;
        // The old instance goes before the new one is created, so an engine holds at most one at a
        // time.
        if (token_ != 0) {
            api_->destroy(token_);
            token_ = 0;
        }
        // Asks for no input channels and two outputs at the host rate. A refusal comes back as 0
        // from handleFromKernel.
        token_ = handleFromKernel(api_->create(KERNEL_CHUNK_FRAMES, 0, 2, sampleRate_));
        // The second attempt is made only for a refusal; if the first create trapped, the kernel
        // must not be called again.
        if (token_ == 0 && !kernelTrapped()) {
            token_ = handleFromKernel(api_->create(KERNEL_CHUNK_FRAMES, 0, 2, 48000.0));
            if (token_ != 0) {
                kernelRate = 48000.0;
                // A 48 kHz host whose first create was refused but whose retry succeeded still
                // runs directly, without the adapter.
                rateConverted_ = sampleRate_ != 48000.0;
            }
        }
        if (token_ != 0 && !kernelTrapped()) {
            api_->inputView(token_, &inPtr, &inCount);
            api_->outputView(token_, &outPtr, &outCount);
            // Every export frees the out-values of the previous entry: one more
            // cheap entry here frees the view objects on this thread, not on the
            // audio thread at its first push.
            api_->abiVersion();
        }
    }
    traceSetupLine(this, sampleRate_, kernelRate, token_);

    if (token_ == 0) {
        halvo::recordDiagnostic(diagnostics_, DIAG_KERNEL_CREATE_FAILED, SEVERITY_FATAL, PHASE_CONFIGURE,
                         "product kernel instance creation failed", "");
        return setupFailed();
    }
    // The desired values are left alone, so settings made before this setup survive it: one that
    // differs from its default also differs from the fresh shadow and is republished by the next
    // publish.
    resetProductParameterShadow();
    inputView_ = inPtr;
    inputViewCount_ = inCount;
    outputView_ = outPtr;
    outputViewCount_ = outCount;
    // The trap test comes last because the view calls above may themselves have trapped. When this
    // fails the token is kept, and the next setup or the destructor releases the instance.
    ready_ = inPtr != nullptr && outPtr != nullptr && outCount >= KERNEL_OUTPUT_FLOATS && !kernelTrapped();
    if (ready_) return true;
    return setupFailed();
}

// Needs setupLock_ held, since it writes the diagnostic list directly. It returns false so that
// setupLocked can return its result. A failed create therefore leaves two entries: its own and
// this one.
bool KernelEngine::setupFailed() {
    ready_ = false;
    halvo::recordDiagnostic(diagnostics_, DIAG_ENGINE_UNAVAILABLE, SEVERITY_FATAL, PHASE_CONFIGURE, "kernel runtime is unavailable after setup",
                     "");
    char rateText[ENGINE_NUMBER_TEXT];
    std::fprintf(stderr, "halvo-plugin-shell: kernel setup failed at %s Hz\n",
                 formatG(rateText, sizeof rateText, sampleRate_, 9));
    return false;
}

void KernelEngine::recordDiagnostic(std::uint32_t code, std::uint8_t severity, std::uint8_t phase,
                                    const char* message, const char* detail) {
    std::lock_guard<std::mutex> hold(setupLock_);
    halvo::recordDiagnostic(diagnostics_, code, severity, phase, message, detail);
}

// Moves what the audio thread posted to the lock-free queue into the list, which is why the audio
// thread never has to wait for setupLock_.
void KernelEngine::drainRuntimeDiagnostics() {
    std::lock_guard<std::mutex> hold(setupLock_);
    realtime_.drainInto(diagnostics_);
}

void KernelEngine::copyRuntimeDiagnostics(halvo_runtime_diagnostic_ring& list, EngineSetupFigures& figures) {
    std::lock_guard<std::mutex> hold(setupLock_);
    // Drained first, so the copy includes entries posted since the last drain.
    realtime_.drainInto(diagnostics_);
    list = diagnostics_;
    figures = EngineSetupFigures{sampleRate_, maxBlockFrames_, rateConverted_};
}

// ---- event queue ----

bool KernelEngine::pushEvent(const KernelEvent& e) {
    // A full queue refuses the new event and keeps those already in it; the push functions pass
    // that false on to their caller.
    if (eventCount_ >= ENGINE_EVENT_CAPACITY) return false;
    events_[eventCount_++] = e;
    return true;
}

bool KernelEngine::pushParamNormalized(std::uint32_t id, double normalized, std::int32_t sampleOffset) {
    if (id >= static_cast<std::uint32_t>(HALVO_PARAM_COUNT)) return false;
    KernelEvent e{};
    e.kind = ENGINE_EVENT_PARAMETER;
    e.sampleOffset = sampleOffset;
    e.index = id;
    // Converted to a plain value here, so everything that later reads the queue deals in plain
    // values only.
    e.value = halvo_param_to_plain(&HALVO_PARAMS[id], normalized);
    return pushEvent(e);
}

bool KernelEngine::pushNoteOn(std::int32_t note, double velocity, std::int32_t sampleOffset, std::uint32_t route,
                              std::uint32_t channel) {
    KernelEvent e{};
    e.kind = ENGINE_EVENT_NOTE_ON;
    e.sampleOffset = sampleOffset;
    e.value = velocity;
    e.note = note;
    e.route = route;
    // Only the low four bits are kept, so channel 17 becomes 1 instead of being refused.
    e.channel = channel & 0x0F;
    return pushEvent(e);
}

bool KernelEngine::pushNoteOff(std::int32_t note, std::int32_t sampleOffset, std::uint32_t route,
                               std::uint32_t channel) {
    KernelEvent e{};
    e.kind = ENGINE_EVENT_NOTE_OFF;
    e.sampleOffset = sampleOffset;
    e.note = note;
    e.route = route;
    e.channel = channel & 0x0F;
    return pushEvent(e);
}

bool KernelEngine::pushController(std::uint32_t controller, std::uint32_t value, std::int32_t sampleOffset,
                                  std::uint32_t route, std::uint32_t channel) {
    // Unlike the channel, a controller number or value above 127 is refused, not wrapped.
    if (controller > 127 || value > 127) return false;
    KernelEvent e{};
    e.kind = ENGINE_EVENT_CONTROLLER;
    e.sampleOffset = sampleOffset;
    e.index = controller;
    e.value = static_cast<double>(value);
    e.route = route;
    e.channel = channel & 0x0F;
    return pushEvent(e);
}

// The scratch array has the queue's own capacity, so it is large enough for any event count.
void KernelEngine::sortEventsInPlace() { sortEventsByOffset(events_, eventCount_, sortScratch_); }

// ---- parameter values ----

void KernelEngine::setParamValue(std::uint32_t id, double plain) {
    if (id >= static_cast<std::uint32_t>(HALVO_PARAM_COUNT)) return;
    // The value must be stored before the flag. The other way round, the audio thread could take
    // the flag, read the old value and leave the new one unpublished.
    desired_[id].store(plain, std::memory_order_relaxed);
    paramsDirty_.store(true, std::memory_order_release);
}

// Gives the desired value, which may be ahead of what the kernel has accepted; that one is in the
// shadow. An unknown id reads as 0.
double KernelEngine::paramValue(std::uint32_t id) const {
    if (id >= static_cast<std::uint32_t>(HALVO_PARAM_COUNT)) return 0.0;
    return desired_[id].load(std::memory_order_relaxed);
}

double KernelEngine::paramNormalized(std::uint32_t id) const {
    if (id >= static_cast<std::uint32_t>(HALVO_PARAM_COUNT)) return 0.0;
    return halvo_param_normalize(&HALVO_PARAMS[id], desired_[id].load(std::memory_order_relaxed));
}

bool KernelEngine::pushProductParameter(std::uint32_t id, std::uint32_t frame, double plain, const char* source) {
    const double status = api_->pushEvent(token_, velmora::EVENT_PARAMETER, frame, id, plain);
    traceParameterLine(this, traceCurrentBlock(), frame, id, plain, source, status);
    if (status == KERNEL_STATUS_OK) {
        // The shadow changes only when the kernel accepts, so it holds the last value the kernel
        // took.
        if (id < static_cast<std::uint32_t>(HALVO_PARAM_COUNT)) shadow_[id] = plain;
        return true;
    }
    // The value now differs from the shadow, so the next chunk republishes it.
    paramsDirty_.store(true, std::memory_order_release);
    return false;
}

void KernelEngine::publishDirtyProductParameters(const bool skip[HALVO_PARAM_COUNT]) {
    // The flag is cleared before the values are read. A value set during the loop, or a push
    // refused in it, raises the flag again and is handled by the next call.
    if (!paramsDirty_.exchange(false, std::memory_order_acq_rel)) return;
    for (std::uint32_t id = 0; id < static_cast<std::uint32_t>(HALVO_PARAM_COUNT); ++id) {
        if (skip != nullptr && skip[id]) continue;
        const double want = desired_[id].load(std::memory_order_relaxed);
        if (!(want == shadow_[id])) pushProductParameter(id, 0, want, "republish");  // NaN counts as different
    }
}

// Valid only right after the kernel instance was created or reset, when its parameters are at
// their defaults. At any other time a publish would compare against values the kernel does not
// hold.
void KernelEngine::resetProductParameterShadow() {
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) shadow_[i] = HALVO_PARAMS[i].defaultPlain;
}

// ---- smaller operations ----

void KernelEngine::flushParameterEvents() {
    // Runs in queue order, so the last change to a parameter wins: 0.2 then 0.7 leaves 0.7.
    for (std::int32_t i = 0; i < eventCount_; ++i) {
        const KernelEvent& e = events_[i];
        if (e.kind == ENGINE_EVENT_PARAMETER && e.index < static_cast<std::uint32_t>(HALVO_PARAM_COUNT)) {
            desired_[e.index].store(e.value, std::memory_order_relaxed);
            paramsDirty_.store(true, std::memory_order_release);
        }
    }
    // Empties the whole queue, so notes and controllers waiting in it are discarded too.
    eventCount_ = 0;
}

// Returns the engine to its defaults while keeping the instance, the set-up figures and ready_.
// Desired values and shadow end up equal, so the publish that the dirty flag triggers has nothing
// to send unless a value is set in between.
void KernelEngine::resetParams() {
    for (int i = 0; i < HALVO_PARAM_COUNT; ++i) desired_[i].store(HALVO_PARAMS[i].defaultPlain, std::memory_order_relaxed);
    variation_ = DEFAULT_VARIATION;
    eventCount_ = 0;
    midiOutputCount_ = 0;
    history_.clear();
    historyBase_ = 0;
    paramsDirty_.store(true, std::memory_order_release);
    resetRateAdapterState();
    if (token_ != 0 && !kernelTrapped()) {
        KernelGateHold gate;
        // The kernel reset comes before the shadow reset below, which describes the state this
        // call leaves.
        api_->reset(token_);
    }
    resetProductParameterShadow();
}

// Appends one 13-byte record per event: a kind byte, then frame, parameter id or note, and scaled
// value as little-endian 32-bit fields. Controllers are left out. The queue itself is not emptied.
void KernelEngine::appendEventsToHistory(std::int32_t frames) {
    for (std::int32_t i = 0; i < eventCount_; ++i) {
        const KernelEvent& e = events_[i];
        if (e.kind == ENGINE_EVENT_CONTROLLER) continue;
        std::int32_t at = e.sampleOffset;
        // Keeps the event inside the block: with 128 frames, offset 200 is recorded at 127 and
        // offset -3 at 0.
        if (frames <= 0 || at < 0) at = 0;
        else if (at > frames - 1) at = frames - 1;
        std::uint8_t rec[HISTORY_RECORD_BYTES];
        std::int32_t a = 0;
        std::int32_t value = 0;
        if (e.kind == ENGINE_EVENT_PARAMETER) {
            rec[0] = 1;
            a = static_cast<std::int32_t>(e.index);
            // Values are stored in steps of 1/100000, so 0.5 is written as 50000.
            value = roundHalfUpToI32(e.value * 100000.0);
            if (e.index < static_cast<std::uint32_t>(HALVO_PARAM_COUNT)) {
                // Keeps the desired value in step with the queued change; otherwise a later
                // republish would send the kernel the older value.
                desired_[e.index].store(e.value, std::memory_order_relaxed);
            }
        } else {
            rec[0] = e.kind == ENGINE_EVENT_NOTE_ON ? 2 : 3;
            a = e.note;
            value = e.kind == ENGINE_EVENT_NOTE_ON ? roundHalfUpToI32(e.value * 100000.0) : 0;
        }
        // Turns the block offset into a running frame: offset 5 with a base of 512 gives 517. The
        // sum is unsigned and wraps at 2^32.
        putLe32(rec + 1, static_cast<std::uint32_t>(at) + historyBase_);
        putLe32(rec + 5, static_cast<std::uint32_t>(a));
        putLe32(rec + 9, static_cast<std::uint32_t>(value));
        history_.insert(history_.end(), rec, rec + HISTORY_RECORD_BYTES);
    }
}

// Writes silence and makes no kernel call.
void KernelEngine::renderInstrumentBlock(float* const* outputs, std::int32_t outputChannels, std::int32_t frames) {
    if (outputs != nullptr && outputChannels > 0 && frames > 0) {
        for (std::int32_t c = 0; c < outputChannels; ++c) {
            if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
        }
    }
    // Advances even when there is no output to write, so later history records keep their place in
    // time.
    historyBase_ += static_cast<std::uint32_t>(frames);
}

void KernelEngine::renderChannel(const float* source, float* destination, std::int32_t frames) {
    if (source == nullptr || destination == nullptr || frames <= 0 || source == destination) return;
    // A move rather than a copy, because the two buffers may partly overlap.
    std::memmove(destination, source, sizeof(float) * static_cast<std::size_t>(frames));
}

void KernelEngine::clearOutputs(float* const* outputs, std::int32_t outputChannels, std::int32_t frames) {
    if (outputs == nullptr || outputChannels <= 0 || frames <= 0) return;
    for (std::int32_t c = 0; c < outputChannels; ++c) {
        // A null channel pointer is skipped and the remaining channels are still cleared.
        if (outputs[c] != nullptr) std::memset(outputs[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
}

// Clears the failure mark together with the adapter's state, so an earlier failure is not carried
// past a reset.
void KernelEngine::resetRateAdapterState() {
    adapterFailed_ = false;
    adapter_.reset();
}

}  // namespace halvo
