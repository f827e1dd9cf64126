#pragma once
// Traps, the panic sink and the reset registry: the bottom of the runtime.
//
// A trap is a fault the runtime cannot turn into a catchable exception
// (exhausted memory, a broken invariant, an exception escaping an export).
// The trap path classifies the message by its prefix into a code, builds a
// trap record in a static buffer, hands it to the host's panic sink, sets the
// poisoned flag (never cleared) and then unwinds: it throws the private
// exception tnr_trap_unwind, which only an export boundary catches (below).
// A trap never returns to the code that raised it and never ends the process.
//
// Trap record (at most tnr_trap_record_max bytes, not NUL-terminated):
//   0x01, message (0x01 and 0x1F bytes replaced by 0x20), 0x1F, code (6 ASCII
//   bytes, e.g. TN4017), 0x1F, entry name, [0x1F, hint]
// The message is cut (at a UTF-8 boundary) so the record fits; code and entry
// name are kept whole. A message whose first byte is 0x01 is already a record
// and goes to the sink unchanged.
//
// The trap path allocates nothing of its own: it formats into a static
// 512-byte buffer and builds the record in a static 2048-byte buffer, so an
// out-of-memory trap can still be reported. (Only the C++ runtime's exception
// object is allocated when unwinding; libstdc++ falls back to its emergency
// pool when the heap is exhausted.)
//
// Ownership: nothing here takes or returns references. Texts passed in are
// borrowed for the duration of the call; the entry symbol is a static text
// owned by the compiled program.
//
// Export boundaries: every function that the host (or any foreign caller)
// enters must catch the unwind, and return its refusal value, before control
// crosses the ABI. Use tnr_boundary:
//
//     extern "C" double tnpr_velmod_create(...) {
//         return tnr_boundary(0.0, [&] {
//             tnr_library_entry(1, "tnpr_velmod_create");
//             ... work ...
//             tnr_library_check_exc();
//             return handle;
//         });
//     }
//
// Runtime functions called from inside a boundary let the unwind pass; they
// must not catch it themselves. Code that must run on the way out holds it in
// destructors (RAII), which the unwind runs. A trap raised outside every
// boundary has nowhere to unwind to and ends in std::terminate: that is a
// fault of the caller, never of the runtime, so every entry point from
// outside the module's own code goes through tnr_boundary.

#include "runtime/core/tnr_base.h"

#include <utility>

// Host sink: context as installed, the record and its length, and the code
// address right after the call that raised the trap (diagnostics only).
typedef void (*tnr_panic_sink)(void *context, const uint8_t *record, size_t length, uint64_t where);
typedef void (*tnr_reset_fn)(void);

inline constexpr size_t tnr_trap_record_max = 2048;
inline constexpr size_t tnr_trap_format_max = 512;
inline constexpr size_t tnr_library_max_resets = 32;
inline constexpr size_t tnr_trap_code_len = 6;  // "TN4013"

struct tnr_trap_kind {
    const char *prefix;  // a message beginning with it takes the code
    const char *code;
};

struct tnr_trap_overlay {
    const char *code;     // the row applies to traps of this code
    const char *message;  // replacement message, or null to keep the message
    const char *hint;     // hint appended to the record, or null
};

// Process-wide trap state; all zero at load.
TNR_API tnr_panic_sink tnr_library_sink;
TNR_API void *tnr_library_sink_ctx;
TNR_API const char *tnr_library_entry_symbol;  // last entry's name, or null
TNR_API uint8_t tnr_library_poisoned;           // 1 after the first trap
TNR_API tnr_reset_fn tnr_library_resets[tnr_library_max_resets];
TNR_API uint32_t tnr_library_nresets;

// The classification table (8 rows, searched in order; no match gives
// TN4019) and the overlay table (empty in this program).
TNR_API const tnr_trap_kind tnr_library_trap_kinds[8];
TNR_API const tnr_trap_overlay *tnr_library_trap_overlays;
TNR_API size_t tnr_library_trap_overlays_len;

// Installs (or with null removes) the panic sink. Borrowed: the context.
TNR_API void tnr_library_set_sink(tnr_panic_sink sink, void *context);

// Adds a reset hook, ignoring one already registered; the 33rd distinct hook
// traps "tarnlex: internal error: library reset registry overflow\n".
TNR_API void tnr_library_register_reset(tnr_reset_fn fn);

// Calls the registered reset hooks in registration order (the full reset).
TNR_API void tnr_library_run_resets(void);

// Trap with a NUL-terminated message, a counted message, or a printf-style
// format (at most 511 bytes kept; a formatting failure gives an empty
// message). Borrowed: the message. None returns.
TNR_API TNR_NORETURN void tnr_trap(const char *message);
TNR_API TNR_NORETURN void tnr_trap_len(const uint8_t *message, size_t length);
TNR_API TNR_NORETURN void tnr_trap_fmt(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The common trap path: poison, classify, build the record, call the sink,
// unwind. Borrowed: the message. Does not return.
TNR_API TNR_NORETURN void tnr_library_trap_deliver(const uint8_t *message, size_t length, uint64_t where);

// "tarnlex: out of memory\n" (TN4017), under each family's name.
TNR_API TNR_NORETURN void tnr_oom(void);
TNR_API TNR_NORETURN void tnr_arr_oom(void);
TNR_API TNR_NORETURN void tnr_map_oom(void);
TNR_API TNR_NORETURN void tnr_error_oom(void);

// Leaves the current call for its export boundary without a record or a sink
// call: how a poisoned runtime refuses an entry. Does not return.
TNR_API TNR_NORETURN void tnr_library_unwind(void);

// The unwind a trap throws. Only tnr_boundary and tnr_boundary_run catch it.
struct tnr_trap_unwind {
    uint8_t delivered;  // 1 when a record went through the trap path
};

// Runs body(); returns its result, or refusal when it trapped. Never throws.
template <class R, class Body>
R tnr_boundary(R refusal, Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const tnr_trap_unwind &) {
        return refusal;
    }
}

// Runs body() (returning void); true when it completed, false when it
// trapped. Never throws.
template <class Body>
bool tnr_boundary_run(Body &&body) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const tnr_trap_unwind &) {
        return false;
    }
}
