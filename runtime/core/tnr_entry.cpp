// Library entry, the out-value arena and the full reset. See tnr_entry.h.

#include "runtime/core/tnr_entry.h"

#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_gc.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <cstdlib>
#include <cstring>
#include <exception>

extern "C" {

// Carries calls, values and callbacks between a host and the runtime, over process-wide state. An
// entry turns away re-entry from a callback, then a poisoned runtime, and after that may empty the
// arena. Strings and typed arrays going out are parked in the arena, whose rows keep them alive
// behind the raw pointers the host receives; data coming in is copied or range-checked. Callbacks
// are counted by begin and end, and that count is what the entry checks read.
tnr_host_fn tnr_library_cb_fns[tnr_library_cb_slots] = {};
void *tnr_library_cb_ctxs[tnr_library_cb_slots] = {};
uint64_t tnr_library_callback_depth = 0;
tnr_arena_row *tnr_library_arena = nullptr;
size_t tnr_library_arena_n = 0;
size_t tnr_library_arena_cap = 0;
tnr_session_cleanup_fn tnr_library_session_cleanup = nullptr;

}  // extern "C"

namespace {

constexpr int64_t k_max_exact = 9007199254740991;  // 2^53 - 1

// The row's kind picks the release function, because the pointer itself carries no type. A kind
// other than string is treated as a typed array.
void release_row(const tnr_arena_row &row) {
    if (row.kind == tnr_arena_str) {
        tnr_str_release(static_cast<tnr_str *>(row.value));
    } else {
        tnr_bytes_release(static_cast<tnr_bytes *>(row.value));
    }
}

// Takes the value's reference into a new row.
void arena_push(void *value, uint8_t kind) {
    // The arena grows when full: capacity goes 0, 16, 32, 64 and so on.
    if (tnr_library_arena_n == tnr_library_arena_cap) {
        size_t cap = tnr_library_arena_cap != 0 ? tnr_library_arena_cap * 2 : tnr_arena_initial;
        size_t bytes = 0;
        void *grown = nullptr;
        // The first test catches a doubling that wrapped round, the second a byte count too large
        // for size_t. Either leaves grown null and ends on the out-of-memory path below.
        if (cap > tnr_library_arena_cap && tnr_size_mul(cap, sizeof(tnr_arena_row), &bytes)) {
            grown = std::realloc(tnr_library_arena, bytes);
        }
        if (grown == nullptr) {
            release_row({value, kind});  // it was handed over; nothing else holds it for the host
            tnr_oom();
        }
        // The global is replaced after the null check because a failed realloc leaves the old
        // block allocated and its rows in place.
        tnr_library_arena = static_cast<tnr_arena_row *>(grown);
        tnr_library_arena_cap = cap;
    }
    tnr_library_arena[tnr_library_arena_n++] = {value, kind};
}

uint32_t slot_of(uint32_t index) {
    if (index >= tnr_library_cb_slots) {
        tnr_trap_fmt("tarnlex: internal error: library callback slot %u\n", static_cast<unsigned>(index));
    }
    return index;
}

TNR_NORETURN void trap_with(const char *message) { tnr_trap(message != nullptr ? message : ""); }

}  // namespace

extern "C" {

// ---- Entry and exit ----------------------------------------------------------

void tnr_library_entry(int32_t release, const char *name) {
    // Set before either check, so the symbol names this call even when the entry is refused.
    tnr_library_entry_symbol = name;
    if (tnr_library_callback_depth != 0) tnr_library_callback_reentry(name);
    // Refused: back to the export's boundary, which returns its refusal
    // (0 for handles and failing f64 statuses).
    if (tnr_library_poisoned != 0) tnr_library_unwind();
    // Comes last so that a refused entry leaves earlier out-values in place.
    if (release != 0) tnr_library_arena_reset();
}

void tnr_library_callback_entry_guard(const char *name) {
    if (tnr_library_callback_depth != 0) tnr_library_callback_reentry(name);
}

void tnr_library_callback_reentry(const char *name) {
    tnr_library_entry_symbol = name;
    // The trap leaves the callback's count unbalanced, so it is zeroed here. With one callback
    // running the depth goes 1 to 0, and the later tnr_library_callback_end finds 0 and leaves it.
    tnr_library_callback_depth = 0;
    tnr_trap_fmt("tarnlex: library entry '%s' invoked from a host callback\n", name != nullptr ? name : "");
}

// ---- The arena ---------------------------------------------------------------

void tnr_library_arena_reset(void) {
    const size_t n = tnr_library_arena_n;
    // Zeroed before the loop, so a release that led back here would find no rows and could not
    // release one twice.
    tnr_library_arena_n = 0;
    for (size_t i = 0; i < n; ++i) release_row(tnr_library_arena[i]);
}

uint64_t tnr_library_collect(void) {
    // Rows go first so that cycles held only by the arena can be collected in the same call.
    tnr_library_arena_reset();
    return tnr_collect_cycles();
}

void tnr_library_str_out(tnr_str *s, const uint8_t **data, size_t *length) {
    arena_push(s, tnr_arena_str);
    // Reading s after the push is valid because the arena now holds the reference that was handed
    // over.
    if (data != nullptr) *data = s->bytes;
    if (length != nullptr) *length = s->len;
}

void tnr_library_bytes_out(tnr_bytes *b, void **data, size_t *count) {
    arena_push(b, tnr_arena_bytes);
    if (data != nullptr) *data = b->data;
    if (count != nullptr) *count = b->len;
}

void tnr_library_f32_out(tnr_bytes *b, float **data, size_t *count) {
    arena_push(b, tnr_arena_bytes);
    if (data != nullptr) *data = static_cast<float *>(b->data);
    if (count != nullptr) *count = b->len;
}

// ---- Host data in ------------------------------------------------------------

tnr_str *tnr_library_str_in(const uint8_t *data, size_t length) {
    if (data == nullptr && length != 0) tnr_trap("tarnlex: native callback passed a NULL span with nonzero length\n");
    return tnr_str_new(data, length);
}

tnr_bytes *tnr_library_bytes_in(const uint8_t *data, size_t length, const char *message) {
    tnr_bytes *b = tnr_bytes_new(tnr_bytes_u8, static_cast<double>(length));
    if (b == nullptr) {
        // The failed creation left a RangeError pending; it is dropped so that the trap with the
        // caller's message is the one report.
        tnr_exc_clear();
        trap_with(message);
    }
    if (data != nullptr && length != 0) std::memcpy(b->data, data, length);
    return b;
}

double tnr_library_i64_in(int64_t value, const char *message) {
    // Beyond this range neighbouring integers share a double: 9007199254740993 would turn into
    // 9007199254740992.
    if (value < -k_max_exact || value > k_max_exact) trap_with(message);
    return static_cast<double>(value);
}

double tnr_library_u64_in(uint64_t value, const char *message) {
    if (value > static_cast<uint64_t>(k_max_exact)) trap_with(message);
    return static_cast<double>(value);
}

// ---- Host callbacks ----------------------------------------------------------

void tnr_library_cb_set(uint32_t index, tnr_host_fn fn, void *context) {
    const uint32_t i = slot_of(index);
    tnr_library_cb_fns[i] = fn;
    tnr_library_cb_ctxs[i] = context;
}

tnr_host_fn tnr_library_cb_require(uint32_t index, const char *message) {
    tnr_host_fn fn = tnr_library_cb_fns[slot_of(index)];
    if (fn == nullptr) trap_with(message);
    return fn;
}

void *tnr_library_cb_ctx(uint32_t index) { return tnr_library_cb_ctxs[slot_of(index)]; }

void tnr_library_callback_begin(void) noexcept { tnr_library_callback_depth += 1; }

void tnr_library_callback_end(void) {
    // The zero test keeps the unsigned depth from wrapping after a re-entry trap has already reset
    // it.
    if (tnr_library_callback_depth != 0) tnr_library_callback_depth -= 1;
    // Already unwinding (a guard's destructor): let that unwind carry on.
    if (tnr_library_poisoned != 0 && std::uncaught_exceptions() == 0) tnr_library_unwind();
}

// ---- Reset -------------------------------------------------------------------

uint64_t tnr_library_reset(void) {
    // The exception and the arena let go of their references before the collector runs, so values
    // held only by them do not survive the reset.
    tnr_exc_clear();
    tnr_library_arena_reset();
    tnr_library_run_resets();
    if (tnr_library_session_cleanup != nullptr) tnr_library_session_cleanup();
    return tnr_collect_cycles();
}

}  // extern "C"
