#pragma once
// A stand-in kernel for the engine's tests, reached through its own KernelApi.
//
// Behaves as the kernel's interface does where the engine can tell (32 slots with
// generations, handles s + 32 (generation - 1) + 1, 64 queued events per call with
// non-decreasing frames, per-kind validation, a process-wide 32 x 256 output
// buffer, events applied at their frame with parameters first) and renders a known
// signal: left = level x amp x sin(2 pi hz k / rate) for the slot's frame k, right
// = -0.5 x left, where level is parameter 12 and amp is 1 until a note-on sets it to
// the velocity (a note-off sets it back to 1). Every push and process call is
// logged. Switches make it refuse rates other than 48 kHz, fail chosen process
// calls, trap, or throw from create. Nothing in push or process allocates.
//
// All state is one global, touched only under the engine's kernel gate.

#include <cstddef>
#include <cstdint>

#include "shell/processor/engine/kernel_api.h"

namespace fake {

inline constexpr int SLOTS = 32;
inline constexpr int LOG_CAPACITY = 1 << 16;

struct LogEntry {
    int slot;
    int call;          // number of the slot's process call the entry belongs to (1-based)
    std::uint32_t kind;  // 1..4 push kinds; 100 for a process call
    std::uint32_t frame;  // push frame, or the frames of a process call
    std::uint32_t a;
    double value;
    double status;
};

struct Config {
    bool refuseNon48k = false;    // create refuses every rate but 48000
    bool refuseAll = false;       // create refuses every call
    int failProcessCall = 0;      // the n-th process call of the run (all slots) fails with 2; 0 none
    bool failEveryProcess = false;
    int trapAtProcessCall = 0;    // the n-th process call traps; 0 none
    bool shortOutputView = false;  // hand out 128 floats instead of 256
    double sineHz = 1000.0;
    double bigHandle = 0.0;       // when not 0, create returns this value instead
    bool createThrows = false;    // create throws std::bad_alloc, as an allocation failing inside setup would
};

struct Slot {
    bool active;
    std::uint32_t generation;
    double rate;
    std::uint64_t frame;
    double params[20];
    double amp;
    int eventCount;
    std::uint32_t evFrame[64], evKind[64], evA[64];
    double evValue[64];
    int calls;
};

struct State {
    Config config;
    Slot slots[SLOTS];
    float output[SLOTS * 256];
    float emptyView[1];
    LogEntry log[LOG_CAPACITY];
    int logCount;
    int processCalls;
    int runtimeInits;
    int sinkInstalls;
    int creates;
    int destroys;
    int resets;
    int abiVersionCalls;
    bool trapped;
    tnpr_velmod_sink sink;
    void* sinkContext;
};

extern State g;

// The table of this kernel. One table (and so one runtime start) per process.
halvo::KernelApi& api();

// Frees every slot and clears the log, the counters of calls and the switches,
// as a fresh kernel runtime would hold them (the start counters are kept).
void resetAll();

// The signal the fake renders for slot frame k at `rate` with level and amp.
double signal(double hz, double rate, std::uint64_t k, double level, double amp);

// Log entries of pushes of `kind` for the slot of `handle`.
int countLog(std::uint32_t handle, std::uint32_t kind);

}  // namespace fake
