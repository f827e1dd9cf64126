#pragma once
// Library entry, the out-value arena, host data in, host callbacks and the
// full runtime reset: the runtime's side of the boundary through which a host
// drives a library built on it (the instrument kernel's exports).
//
// Every export follows one order, inside an export boundary (tnr_trap.h):
//     tnr_library_entry(1, "its name");   // 0 only for the collection export
//     ... its work ...
//     tnr_library_check_exc();            // a pending exception becomes a trap
// The export that installs the panic sink calls only
// tnr_library_callback_entry_guard(name) and tnr_library_set_sink.
//
// Refused entries: once the runtime has trapped it is poisoned for the life
// of the process, and tnr_library_entry then unwinds straight to the export's
// boundary without touching runtime state. The boundary returns that export's
// own refusal value: 0 for handles and for f64 statuses that mean failure,
// nothing for void exports. The host reads what happened from its panic sink.
//
// The out-value arena: rows {value, kind 1 string / 0 typed array}, each
// owning one reference. Pointers handed to the host by the _out functions
// stay valid until the next entry with a non-zero release flag,
// tnr_library_collect, tnr_library_arena_reset or tnr_library_reset. The
// arena starts at 16 rows and doubles; its storage is kept between entries.
//
// Host callbacks: 32 slots of {function, context}. Every call from compiled
// code into one is bracketed by tnr_library_callback_begin/_end, and an entry
// made while one runs (the same thread re-entering) traps TN4026. That trap is
// caught at the re-entering export's own boundary and the host callback then
// returns normally, so tnr_library_callback_end is where the outer export
// learns of it: when the runtime is poisoned on the way back it unwinds to the
// outer export's boundary instead of letting the export carry on. It is
// therefore only called inside a boundary, like every other runtime call.
//
// The full reset (tnr_library_reset), in this order: clear the pending
// exception, release the arena, run the registered reset hooks in
// registration order, run the session-cleanup hook when set, collect cycles.
// It keeps the panic sink, the callback slots and depth, the poisoned flag,
// the entry symbol and the registered hooks.
//
// Ownership (as in tnr_gc.h): "new" returns a new reference; "takes" takes
// over the caller's reference; "borrowed" only looks. Process-wide,
// unsynchronised state: the host must never let two calls overlap.

#include "runtime/core/tnr_base.h"

#include <cstddef>

struct tnr_str;
struct tnr_bytes;

inline constexpr uint8_t tnr_arena_bytes = 0;
inline constexpr uint8_t tnr_arena_str = 1;
inline constexpr size_t tnr_arena_initial = 16;
inline constexpr uint32_t tnr_library_cb_slots = 32;

struct tnr_arena_row {
    void *value;  // owned
    uint8_t kind;
};

typedef void (*tnr_host_fn)(void);  // callers cast to the callback's real type
typedef void (*tnr_session_cleanup_fn)(void);

// Process-wide library state, all zero at load.
TNR_API tnr_host_fn tnr_library_cb_fns[tnr_library_cb_slots];
TNR_API void *tnr_library_cb_ctxs[tnr_library_cb_slots];
TNR_API uint64_t tnr_library_callback_depth;
TNR_API tnr_arena_row *tnr_library_arena;
TNR_API size_t tnr_library_arena_n;
TNR_API size_t tnr_library_arena_cap;
// Filled by the host library with its tnr_lib_session_cleanup when the module
// loads; it must release every value cached between resets, leave the caches
// empty, accept being called with nothing cached, and never throw or trap.
TNR_API tnr_session_cleanup_fn tnr_library_session_cleanup;

// ---- Entry and exit ----------------------------------------------------------

// Stores name as the entry symbol; traps TN4026 when a host callback is in
// progress; refuses (unwinds to the boundary) when poisoned; releases the
// arena when release is non-zero. Borrowed: name (a static text).
TNR_API void tnr_library_entry(int32_t release, const char *name);
// Traps TN4026 when a host callback is in progress; nothing else.
TNR_API void tnr_library_callback_entry_guard(const char *name);
// Sets the entry symbol to name, resets the callback depth to 0 and traps
// "tarnlex: library entry '<name>' invoked from a host callback\n".
TNR_API TNR_NORETURN void tnr_library_callback_reentry(const char *name);

// ---- The arena ---------------------------------------------------------------

TNR_API void tnr_library_arena_reset(void);
// Releases the arena, then collects cycles; returns the last pass's count.
TNR_API uint64_t tnr_library_collect(void);
// Takes: s / b. Hands the host the UTF-8 bytes (NUL-terminated) and their
// length, or the data pointer and the element count.
TNR_API void tnr_library_str_out(tnr_str *s, const uint8_t **data, size_t *length);
TNR_API void tnr_library_bytes_out(tnr_bytes *b, void **data, size_t *count);
TNR_API void tnr_library_f32_out(tnr_bytes *b, float **data, size_t *count);

// ---- Host data in ------------------------------------------------------------

// New string of the bytes (data may be null when length is 0; null with a
// length traps TN4019). Borrowed: data.
TNR_API tnr_str *tnr_library_str_in(const uint8_t *data, size_t length);
// New Uint8 typed array of length elements, a copy of data when it is
// non-null (zeros otherwise); traps with message when it cannot be made.
TNR_API tnr_bytes *tnr_library_bytes_in(const uint8_t *data, size_t length, const char *message);
// The value as a double when its magnitude is at most 2^53 - 1; otherwise
// traps with message.
TNR_API double tnr_library_i64_in(int64_t value, const char *message);
TNR_API double tnr_library_u64_in(uint64_t value, const char *message);

// ---- Host callbacks ----------------------------------------------------------

// An index outside 0 to 31 traps as an internal error.
TNR_API void tnr_library_cb_set(uint32_t index, tnr_host_fn fn, void *context);
// The slot's function, or a trap with message when the slot is empty.
TNR_API tnr_host_fn tnr_library_cb_require(uint32_t index, const char *message);
TNR_API void *tnr_library_cb_ctx(uint32_t index);
TNR_API void tnr_library_callback_begin(void) noexcept;
// Subtracts 1 from the depth unless it is 0; then unwinds to the export's
// boundary (no record: the trap was reported already) when the runtime is
// poisoned. Compiled code runs only after an entry that found the runtime
// clean, so poisoned here means it trapped during the callback.
TNR_API void tnr_library_callback_end(void);

// ---- Reset -------------------------------------------------------------------

// The full reset; returns the number of values the last collector pass freed.
TNR_API uint64_t tnr_library_reset(void);
