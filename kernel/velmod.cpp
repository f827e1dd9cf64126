// The entry module: the process-wide table of 32 instance slots with their
// generations, the queue of at most 64 timed events per instance, the shared
// output buffer, and the walk that applies queued events at their frames
// while the processor renders the frames between them.
//
// The per-slot tables and the shared output buffer are runtime typed arrays
// built by runtime_init, read and written through their data pointers;
// nothing on the push or process path allocates. Slot s owns queue elements
// 64s .. 64s + 63 and output elements 256s .. 256s + 255 (left channel at
// 256s + i, right at 256s + 128 + i). The views handed to the host are
// typed-array views of the output (or the empty view) passed through the
// runtime's out-value arena, so they live until the next releasing entry;
// the output's storage lives until the next runtime_init.
//
// Every export enters through the runtime's library entry and leaves through
// its exception check, inside a trap boundary that returns the export's
// refusal.
#include "kernel/velmod.h"
#include "kernel/velmod_internal.h"

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_entry.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_trap.h"

#include <cmath>
#include <cstring>

#include <xmmintrin.h>

namespace velmora {
namespace {

struct Table {
    bool initialised;
    // The typed arrays (owned) and their element pointers.
    tnr_bytes *activeArr, *generationsArr, *maximumBlockSizesArr, *eventCountsArr;
    tnr_bytes *eventFramesArr, *eventKindsArr, *eventParametersArr, *eventAArr, *eventValuesArr;
    tnr_bytes *outputArr, *emptyView;
    uint8_t *active;
    uint32_t *generations;         // 0 before the slot's first use, then 1 .. 2^32 - 1
    uint32_t *maximumBlockSizes;   // 128 for a live instance, 0 after destroy
    uint32_t *eventCounts;
    uint32_t *eventFrames, *eventKinds, *eventParameters;
    int32_t *eventA;
    float *eventValues;
    float *output;
    // Reference arrays of the slots' processor states and render requests,
    // kept after destroy until the slot is created again; element s exists
    // once slot s has been created (slots fill from the lowest), and the
    // borrowed pointers beside them name the same records.
    tnr_arr *statesArr, *blocksArr;
    ProcessorState *states[MAX_INSTANCES];
    ProcessBlock *blocks[MAX_INSTANCES];
};

Table g;

tnr_bytes *typedArray(int32_t kind, double length) {
    tnr_bytes *b = tnr_bytes_new(kind, length);
    if (b == nullptr) tnr_library_check_exc();  // cannot happen for these lengths; a pending error traps
    return b;
}

// The kernel's arithmetic is defined for round-to-nearest with gradual
// underflow, and its output is reproducible to the bit only there. Hosts
// often run their audio threads with flush-to-zero and denormals-are-zero
// set (or, rarely, another rounding mode), so every export that computes
// runs under the default mode, every exception masked, and gives the
// caller's mode back. The exception flags are sticky status, not mode: they
// are left to accumulate as after any floating-point code. Under the default
// mode (the common case) nothing is written, as writing the control
// register stalls the pipeline.
class FloatModeScope {
public:
    FloatModeScope() noexcept : saved_(_mm_getcsr()), changed_((saved_ & ~FLAGS) != DEFAULT_MODE) {
        if (changed_) _mm_setcsr(DEFAULT_MODE | (saved_ & FLAGS));
    }
    ~FloatModeScope() {
        if (changed_) _mm_setcsr((saved_ & ~FLAGS) | (_mm_getcsr() & FLAGS));
    }
    FloatModeScope(const FloatModeScope &) = delete;
    FloatModeScope &operator=(const FloatModeScope &) = delete;

private:
    static constexpr unsigned DEFAULT_MODE = 0x1F80;  // all six exceptions masked, nearest, no flush
    static constexpr unsigned FLAGS = 0x3F;           // the six sticky exception flags
    unsigned saved_;
    bool changed_;
};

// The library entry protocol; a poisoned runtime unwinds to the boundary.
void enter(const char *name) { tnr_library_entry(1, name); }
void leave() { tnr_library_check_exc(); }

// Runs an export's work between the entry and the exception check, inside
// the boundary that turns a trap (or a refused entry) into the refusal.
template <class Body>
double exported(double refusal, const char *name, Body &&body) {
    const FloatModeScope mode;
    return tnr_boundary(refusal, [&]() -> double {
        enter(name);
        const double result = body();
        leave();
        return result;
    });
}

bool applyParameter(ProcessorState *state, double index, double value) {
    if (!(index >= 0 && index < PARAMETER_COUNT)) return false;
    const int32_t i = tnr_f64_to_i32_sat(index);
    if (static_cast<double>(i) != index) return false;
    return setParameter(state, parameterId(i), value);
}

bool applyDefaults(ProcessorState *state) {
    for (int i = 0; i < PARAMETER_COUNT; ++i)
        if (!applyParameter(state, i, PARAM_DEFAULTS[i])) return false;
    return true;
}

void clearOutput(int s) { std::memset(&g.output[s * SLOT_OUTPUT], 0, sizeof(float) * SLOT_OUTPUT); }

void releaseAll() {
    releaseVoiceTables();
    tnr_arr_release(g.statesArr);
    tnr_arr_release(g.blocksArr);
    tnr_bytes *arrays[] = {g.activeArr,         g.generationsArr, g.maximumBlockSizesArr, g.eventCountsArr,
                           g.eventFramesArr,    g.eventKindsArr,  g.eventParametersArr,   g.eventAArr,
                           g.eventValuesArr,    g.outputArr,      g.emptyView};
    for (tnr_bytes *b : arrays) tnr_bytes_release(b);
    g = Table{};
}

void buildAll() {
    g.emptyView = typedArray(tnr_bytes_f32, 0);
    g.outputArr = typedArray(tnr_bytes_f32, MAX_INSTANCES * SLOT_OUTPUT);
    g.activeArr = typedArray(tnr_bytes_u8, MAX_INSTANCES);
    g.generationsArr = typedArray(tnr_bytes_u32, MAX_INSTANCES);
    g.maximumBlockSizesArr = typedArray(tnr_bytes_u32, MAX_INSTANCES);
    g.eventFramesArr = typedArray(tnr_bytes_u32, MAX_INSTANCES * MAX_EVENTS);
    g.eventParametersArr = typedArray(tnr_bytes_u32, MAX_INSTANCES * MAX_EVENTS);
    g.eventKindsArr = typedArray(tnr_bytes_u32, MAX_INSTANCES * MAX_EVENTS);
    g.eventAArr = typedArray(tnr_bytes_i32, MAX_INSTANCES * MAX_EVENTS);
    g.eventValuesArr = typedArray(tnr_bytes_f32, MAX_INSTANCES * MAX_EVENTS);
    g.eventCountsArr = typedArray(tnr_bytes_u32, MAX_INSTANCES);
    g.output = static_cast<float *>(g.outputArr->data);
    g.active = static_cast<uint8_t *>(g.activeArr->data);
    g.generations = static_cast<uint32_t *>(g.generationsArr->data);
    g.maximumBlockSizes = static_cast<uint32_t *>(g.maximumBlockSizesArr->data);
    g.eventFrames = static_cast<uint32_t *>(g.eventFramesArr->data);
    g.eventParameters = static_cast<uint32_t *>(g.eventParametersArr->data);
    g.eventKinds = static_cast<uint32_t *>(g.eventKindsArr->data);
    g.eventA = static_cast<int32_t *>(g.eventAArr->data);
    g.eventValues = static_cast<float *>(g.eventValuesArr->data);
    g.eventCounts = static_cast<uint32_t *>(g.eventCountsArr->data);
    g.statesArr = tnr_arr_new_ref(retainState_v, releaseState_v, nullptr, 0);
    g.blocksArr = tnr_arr_new_ref(retainBlock_v, releaseBlock_v, nullptr, 0);
    g.initialised = true;
}

// The class ids of the error table, written again after every reset.
void writeErrorClassIds() {
    static constexpr int64_t ids[tnr_error_kinds][2] = {{0, 4}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
    for (int k = 0; k < tnr_error_kinds; ++k) {
        tnr_error_vts[k].id = ids[k][0];
        tnr_error_vts[k].last = ids[k][1];
    }
}

bool render(ProcessorState *state, ProcessBlock *blk, uint32_t from, uint32_t to) {
    blk->start = from;
    blk->count = to - from;
    return process(state, *blk);
}

}  // namespace

int slotFor(double h) {
    if (!g.initialised) return -1;
    if (!(h >= 1 && h <= 4294967295.0) || std::floor(h) != h) return -1;
    const int s = tnr_f64_to_i32_sat(std::fmod(h - 1, MAX_INSTANCES));  // 0..31 exactly
    if (!g.active[s]) return -1;
    return std::floor((h - 1) / MAX_INSTANCES) + 1 == g.generations[s] ? s : -1;
}

ProcessorState *instanceState(uint32_t handle) {
    const int s = slotFor(handle);
    return s < 0 ? nullptr : g.states[s];
}

void setSlotGeneration(int slot, uint32_t generation) {
    if (g.initialised) g.generations[slot] = generation;
}

}  // namespace velmora

using namespace velmora;

TNPR_API void tnpr_velmod_runtime_init(void) {
    const FloatModeScope mode;
    tnr_boundary_run([] {
        enter("tnpr_velmod_runtime_init");
        releaseAll();
        tnr_library_reset();
        writeErrorClassIds();
        buildVoiceTables();
        buildAll();
        leave();
    });
}

TNPR_API void tnpr_velmod_set_panic_sink(tnpr_velmod_sink sink, void *context) {
    tnr_boundary_run([&] {
        tnr_library_callback_entry_guard("tnpr_velmod_set_panic_sink");
        tnr_library_set_sink(sink, context);
    });
}

TNPR_API double tnpr_velmod_collect(void) {
    return tnr_boundary(0.0, [] {
        tnr_library_entry(0, "tnpr_velmod_collect");
        const double freed = static_cast<double>(tnr_library_collect());
        leave();
        return freed;
    });
}

TNPR_API double tnpr_velmod_abi_version(void) {
    return tnr_boundary(0.0, [] {
        enter("tnpr_velmod_abi_version");
        leave();
        return 2.0;
    });
}

TNPR_API double tnpr_velmod_create(uint32_t maxFrames, uint32_t inputChannels, uint32_t outputChannels,
                                   double sampleRate) {
    return exported(0.0, "tnpr_velmod_create", [&]() -> double {
        if (!g.initialised) return 0;
        if (!(sampleRate > 0 && sampleRate - sampleRate == 0)) return 0;
        if (maxFrames == 0 || maxFrames > MAX_FRAMES || inputChannels != 0 || outputChannels != OUT_CHANNELS)
            return 0;
        int s = -1;
        for (int i = 0; i < MAX_INSTANCES; ++i) {
            if (!g.active[i]) {
                s = i;
                break;
            }
        }
        if (s < 0) return 0;
        // The generation moves before anything can fail, so every refusal
        // from here on still consumes one generation of the slot.
        g.generations[s] = g.generations[s] == UINT32_MAX ? 1 : g.generations[s] + 1;
        const double handle = s + 32.0 * (g.generations[s] - 1.0) + 1;
        // No operation could accept a handle at or above 2^32: refuse the
        // creation rather than hand out a name that names nothing.
        if (handle >= 4294967296.0) return 0;

        ProcessorState *state = createState();
        const PrepareConfig config{0, static_cast<double>(maxFrames), 2, f32(sampleRate)};
        if (!prepare(state, config)) {
            destroyState(state);
            return 0;
        }
        // Takes over the state's reference; the slot's earlier records are
        // released as they are replaced. The array grows by one at a slot's
        // first creation (its index is then the length).
        tnr_arr_set_ref(g.statesArr, s, state);
        g.states[s] = state;
        g.maximumBlockSizes[s] = maxFrames;
        g.eventCounts[s] = 0;
        tnr_bytes *input = static_cast<tnr_bytes *>(tnr_bytes_retain_v(g.emptyView));
        tnr_bytes *output = tnr_bytes_subarray(g.outputArr, s * SLOT_OUTPUT, (s + 1) * SLOT_OUTPUT);
        ProcessBlock *block = newProcessBlock(input, output, MAX_FRAMES);
        tnr_arr_set_ref(g.blocksArr, s, block);
        g.blocks[s] = block;
        if (!applyDefaults(state)) {
            g.maximumBlockSizes[s] = 0;
            return 0;
        }
        g.active[s] = 1;
        clearOutput(s);
        return handle;
    });
}

TNPR_API void tnpr_velmod_input_view(uint32_t handle, float **data, size_t *count) {
    float *d = nullptr;
    size_t n = 0;
    tnr_boundary_run([&] {
        enter("tnpr_velmod_input_view");
        (void)slotFor(handle);  // looked up, then ignored: no instance has an input
        if (g.initialised) tnr_library_f32_out(static_cast<tnr_bytes *>(tnr_bytes_retain_v(g.emptyView)), &d, &n);
        leave();
    });
    if (data) *data = d;
    if (count) *count = n;
}

TNPR_API void tnpr_velmod_output_view(uint32_t handle, float **data, size_t *count) {
    float *d = nullptr;
    size_t n = 0;
    tnr_boundary_run([&] {
        enter("tnpr_velmod_output_view");
        if (g.initialised) {
            const int s = slotFor(handle);
            tnr_bytes *view = s < 0 ? static_cast<tnr_bytes *>(tnr_bytes_retain_v(g.emptyView))
                                    : tnr_bytes_subarray(g.outputArr, s * SLOT_OUTPUT, (s + 1) * SLOT_OUTPUT);
            tnr_library_f32_out(view, &d, &n);
        }
        leave();
    });
    if (data) *data = d;
    if (count) *count = n;
}

TNPR_API double tnpr_velmod_push_event(uint32_t handle, uint32_t kind, uint32_t frame, uint32_t a, double value) {
    return exported(1.0, "tnpr_velmod_push_event", [&]() -> double {
        const int s = slotFor(handle);
        if (s < 0 || frame >= g.maximumBlockSizes[s]) return 1;
        switch (kind) {
        case EVENT_PARAMETER:
            if (a >= static_cast<uint32_t>(PARAMETER_COUNT)) return 2;
            break;
        case EVENT_NOTE_ON:
            if (a > 127 || !((value >= 0 && value <= 1) || (value >= 2 && value <= 3))) return 2;
            break;
        case EVENT_NOTE_OFF:
            if (a > 127 || value != 0) return 2;
            break;
        case EVENT_CONTROL_CHANGE:
            if (a > 127 || !(value >= 0 && value <= 1)) return 2;
            break;
        default: return 2;
        }
        // A finite value beyond the single-precision range is queued as an
        // infinity, which no parameter accepts: every later call would fail
        // on it and keep it. It is refused here as the infinity it becomes.
        if (!(value - value == 0) || !(f32(value) - f32(value) == 0)) return 3;
        const uint32_t n = g.eventCounts[s];
        if (n >= static_cast<uint32_t>(MAX_EVENTS)) return 3;
        const int base = s * MAX_EVENTS;
        if (n > 0 && g.eventFrames[base + n - 1] > frame) return 4;
        g.eventFrames[base + n] = frame;
        g.eventKinds[base + n] = kind;
        g.eventParameters[base + n] = kind == EVENT_PARAMETER ? a : 0;
        g.eventA[base + n] = kind == EVENT_PARAMETER ? 0 : static_cast<int32_t>(a);  // a <= 127 here
        g.eventValues[base + n] = static_cast<float>(f32(value));
        g.eventCounts[s] = n + 1;
        return 0;
    });
}

TNPR_API double tnpr_velmod_process(uint32_t handle, uint32_t frames) {
    return exported(1.0, "tnpr_velmod_process", [&]() -> double {
        const int s = slotFor(handle);
        if (s < 0 || frames > g.maximumBlockSizes[s]) return 1;
        const uint32_t n = g.eventCounts[s];
        ProcessorState *state = g.states[s];
        ProcessBlock *blk = g.blocks[s];
        const int base = s * MAX_EVENTS;
        uint32_t cursor = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t f = g.eventFrames[base + i];
            if (f >= frames) break;
            if (cursor < f) {
                if (!render(state, blk, cursor, f)) return 2;
                cursor = f;
            }
            if (i > 0 && g.eventFrames[base + i - 1] == f) continue;  // applied with its group
            uint32_t end = i;
            while (end < n && g.eventFrames[base + end] == f) ++end;
            // Parameter changes of a frame take effect before its notes,
            // whatever their push order.
            for (uint32_t k = i; k < end; ++k)
                if (g.eventKinds[base + k] == EVENT_PARAMETER &&
                    !applyParameter(state, g.eventParameters[base + k], g.eventValues[base + k]))
                    return 2;
            for (uint32_t k = i; k < end; ++k)
                if (g.eventKinds[base + k] != EVENT_PARAMETER &&
                    !handleEvent(state, g.eventKinds[base + k], g.eventA[base + k], g.eventValues[base + k]))
                    return 2;
        }
        if (cursor < frames && !render(state, blk, cursor, frames)) return 2;
        g.eventCounts[s] = 0;
        return 0;
    });
}

TNPR_API double tnpr_velmod_reset(uint32_t handle) {
    return exported(1.0, "tnpr_velmod_reset", [&]() -> double {
        const int s = slotFor(handle);
        if (s < 0) return 1;
        ProcessorState *state = g.states[s];
        reset(state);
        if (!applyDefaults(state)) return 2;
        g.eventCounts[s] = 0;
        clearOutput(s);
        return 0;
    });
}

TNPR_API double tnpr_velmod_destroy(uint32_t handle) {
    return exported(1.0, "tnpr_velmod_destroy", [&]() -> double {
        const int s = slotFor(handle);
        if (s < 0) return 1;
        g.active[s] = 0;
        g.maximumBlockSizes[s] = 0;
        g.eventCounts[s] = 0;
        return 0;
    });
}
