/*
 * Implements a deterministic kernel on one global state and hands it to the engine as a table of
 * function pointers. Create claims a slot and returns a handle, pushes queue events in that slot,
 * and process applies them frame by frame while writing the slot's part of the shared output
 * buffer. Handles pass through `slotFor`, which turns away stale ones. Counters and the log record
 * what the engine did, for tests to read directly. Nothing here locks, so callers must keep calls
 * apart.
 */
#include "fake_kernel.h"

#include <cmath>
#include <cstring>
#include <new>

namespace fake {

// Static storage holds the log of 65536 entries, so recording a push never allocates.
State g;

namespace {

// Indexed by parameter number; entry 12, the level, is 0.8. The length must match `Slot::params`,
// since create and reset copy the whole table.
constexpr double DEFAULTS[20] = {0, 1, 1, 0.5, 1, 3, 0.5, 0.1, 4, 0.25, 2, 440, 0.8, 0.5, 0.5, 1, 0, 0.8, 0, 0};

// Reverses the handle formula: 65 gives slot 64 % 32 = 0 and generation 64 / 32 + 1 = 3. A handle
// from before a destroy fails the active or the generation test and yields -1.
int slotFor(std::uint32_t h) {
    if (h == 0) return -1;
    const int s = static_cast<int>((h - 1) % SLOTS);
    if (!g.slots[s].active) return -1;
    if ((h - 1) / SLOTS + 1 != g.slots[s].generation) return -1;
    return s;
}

void log(int slot, std::uint32_t kind, std::uint32_t frame, std::uint32_t a, double value, double status) {
    if (g.logCount >= LOG_CAPACITY) return;
    // `calls` rises only after a successful process, so pushes and the process call that consumes
    // them carry the same number. Entries beyond the capacity are dropped.
    g.log[g.logCount++] = {slot, slot >= 0 ? g.slots[slot].calls + 1 : 0, kind, frame, a, value, status};
}

void runtimeInit() { ++g.runtimeInits; }
void setSink(tnpr_velmod_sink sink, void* ctx) {
    ++g.sinkInstalls;
    g.sink = sink;
    g.sinkContext = ctx;
}
double collect() { return 0; }
double abiVersion() {
    ++g.abiVersionCalls;
    return 2;
}

double create(std::uint32_t maxFrames, std::uint32_t in, std::uint32_t out, double rate) {
    if (g.trapped) return 0;
    // Counted before any refusal, so tests see attempts, not successes.
    ++g.creates;
    if (g.config.createThrows) throw std::bad_alloc();
    if (g.config.refuseAll) return 0;
    // The negated comparison also refuses NaN.
    if (!(rate > 0) || !std::isfinite(rate) || maxFrames == 0 || maxFrames > 128 || in != 0 || out != 2) return 0;
    if (g.config.refuseNon48k && rate != 48000.0) return 0;
    int s = 0;
    while (s < SLOTS && g.slots[s].active) ++s;
    if (s == SLOTS) return 0;
    Slot& sl = g.slots[s];
    // Generation 0 is skipped on wrap-around; a cleared slot starts at 1.
    sl.generation = sl.generation + 1 == 0 ? 1 : sl.generation + 1;
    sl.active = true;
    sl.rate = rate;
    sl.frame = 0;
    std::memcpy(sl.params, DEFAULTS, sizeof DEFAULTS);
    sl.amp = 1.0;
    sl.eventCount = 0;
    sl.calls = 0;
    std::memset(g.output + 256 * s, 0, 256 * sizeof(float));
    // The slot stays claimed even though the returned value does not name it.
    if (g.config.bigHandle != 0.0) return g.config.bigHandle;
    return static_cast<double>(s + SLOTS * (sl.generation - 1) + 1);
}

void inputView(std::uint32_t, float** data, std::size_t* count) {
    *data = g.emptyView;
    *count = 0;
}

void outputView(std::uint32_t h, float** data, std::size_t* count) {
    const int s = slotFor(h);
    if (s < 0) {
        *data = g.emptyView;
        *count = 0;
        return;
    }
    *data = g.output + 256 * s;
    *count = g.config.shortOutputView ? 128 : 256;
}

// The first failing check decides the status: 1 for handle or frame, 2 for kind or value range, 3
// for a non-finite value or a full queue, 4 for a frame earlier than the last one queued. A NaN
// therefore gives 2 for a note-on but 3 for a parameter.
double pushEvent(std::uint32_t h, std::uint32_t kind, std::uint32_t frame, std::uint32_t a, double value) {
    if (g.trapped) return 1;
    const int s = slotFor(h);
    double status = 0;
    if (s < 0 || frame >= 128) {
        status = 1;
    } else if ((kind == 1 && a >= 20) || (kind == 2 && (a > 127 || !((value >= 0 && value <= 1) || (value >= 2 && value <= 3)))) ||
               (kind == 3 && (a > 127 || value != 0)) || (kind == 4 && (a > 127 || !(value >= 0 && value <= 1))) ||
               kind < 1 || kind > 4) {
        status = 2;
    } else if (!std::isfinite(value) || g.slots[s].eventCount >= 64) {
        status = 3;
    } else if (g.slots[s].eventCount > 0 && g.slots[s].evFrame[g.slots[s].eventCount - 1] > frame) {
        status = 4;
    } else {
        Slot& sl = g.slots[s];
        const int n = sl.eventCount++;
        sl.evFrame[n] = frame;
        sl.evKind[n] = kind;
        sl.evA[n] = a;
        // Rounded to float as stored, while the log keeps the double that was passed.
        sl.evValue[n] = static_cast<double>(static_cast<float>(value));
    }
    log(s, kind, frame, a, value, status);
    return status;
}

void apply(Slot& sl, int i) {
    if (sl.evKind[i] == 1) sl.params[sl.evA[i]] = sl.evValue[i];
    else if (sl.evKind[i] == 2) sl.amp = sl.evValue[i];
    else if (sl.evKind[i] == 3) sl.amp = 1.0;
}

double process(std::uint32_t h, std::uint32_t frames) {
    if (g.trapped) return 1;
    const int s = slotFor(h);
    if (s < 0 || frames > 128) {
        log(s, 100, frames, 0, 0, 1);
        return 1;
    }
    // Counts across all slots from 1, so a switch value of 0 never matches.
    const int call = ++g.processCalls;
    Slot& sl = g.slots[s];
    if (g.config.trapAtProcessCall == call) {
        g.trapped = true;
        // The literal is split because a hex escape takes every hex digit that follows, and the 1
        // would be read as part of it.
        static const char record[] = "\x01tarnlex: internal error: fake\x1f" "1\x1ftnpr_velmod_process";
        if (g.sink != nullptr) {
            g.sink(g.sinkContext, reinterpret_cast<const std::uint8_t*>(record), sizeof record - 1, 0);
        }
        log(s, 100, frames, 0, 0, 2);
        return 2;
    }
    if (g.config.failEveryProcess || g.config.failProcessCall == call) {
        log(s, 100, frames, 0, 0, 2);
        // A failed call loses its events but leaves the frame counter, parameters and old output
        // untouched.
        sl.eventCount = 0;
        return 2;
    }
    log(s, 100, frames, 0, 0, 0);
    ++sl.calls;
    float* out = g.output + 256 * s;
    // One forward pass suffices because pushes refuse decreasing frames.
    int next = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Parameters of a frame first, then the other events of that frame.
        int end = next;
        while (end < sl.eventCount && sl.evFrame[end] == i) ++end;
        for (int e = next; e < end; ++e) if (sl.evKind[e] == 1) apply(sl, e);
        for (int e = next; e < end; ++e) if (sl.evKind[e] != 1) apply(sl, e);
        next = end;
        const double v = signal(g.config.sineHz, sl.rate, sl.frame, sl.params[12], sl.amp);
        out[i] = static_cast<float>(v);
        out[128 + i] = static_cast<float>(-0.5 * v);
        ++sl.frame;
    }
    // Events at or past `frames` are discarded too: one at frame 110 never applies in a call of
    // 100.
    sl.eventCount = 0;
    return 0;
}

// Generation and rate are kept, so the handle stays valid.
double reset(std::uint32_t h) {
    const int s = slotFor(h);
    if (s < 0) return 1;
    ++g.resets;
    Slot& sl = g.slots[s];
    std::memcpy(sl.params, DEFAULTS, sizeof DEFAULTS);
    sl.amp = 1.0;
    sl.eventCount = 0;
    sl.frame = 0;
    std::memset(g.output + 256 * s, 0, 256 * sizeof(float));
    return 0;
}

double destroy(std::uint32_t h) {
    const int s = slotFor(h);
    if (s < 0) return 1;
    ++g.destroys;
    // The generation stays, so the next create in this slot yields a different handle.
    g.slots[s].active = false;
    g.slots[s].eventCount = 0;
    return 0;
}

}  // namespace

double signal(double hz, double rate, std::uint64_t k, double level, double amp) {
    const double pi = 3.14159265358979323846;
    // The phase kept within one period, so long runs stay exact.
    const double period = rate / hz;
    // At 1000 Hz and 48000 the period is 48 frames, so frame 60 maps to 12, a quarter period,
    // where the sine peaks.
    const double pos = std::fmod(static_cast<double>(k), period);
    return level * amp * std::sin(2.0 * pi * pos / period);
}

halvo::KernelApi& api() {
    static halvo::KernelApi table{runtimeInit, setSink,   collect, abiVersion, create, inputView,
                                  outputView,  pushEvent, process, reset,      destroy, {}};
    return table;
}

// The runtime starts once per process, so a lost sink would not be installed again. Generations do
// return to 0 and handles restart at 1, so no engine from before may still hold an instance.
void resetAll() {
    const int inits = g.runtimeInits;
    const int sinks = g.sinkInstalls;
    const tnpr_velmod_sink sink = g.sink;
    void* ctx = g.sinkContext;
    const bool trapped = g.trapped;
    std::memset(static_cast<void*>(&g), 0, sizeof g);
    // The memset leaves `sineHz` at 0, which `signal` divides by; this restores the defaults.
    g.config = Config{};
    g.runtimeInits = inits;
    g.sinkInstalls = sinks;
    g.sink = sink;
    g.sinkContext = ctx;
    g.trapped = trapped;
}

int countLog(std::uint32_t handle, std::uint32_t kind) {
    // Only the slot is compared, so entries of earlier instances in it count as well. Handle 0
    // selects calls logged with no valid slot.
    const int s = handle == 0 ? -1 : static_cast<int>((handle - 1) % SLOTS);
    int n = 0;
    for (int i = 0; i < g.logCount; ++i) if (g.log[i].slot == s && g.log[i].kind == kind) ++n;
    return n;
}

}  // namespace fake
