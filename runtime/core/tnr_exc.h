#pragma once
// Exceptions and error objects.
//
// Compiled programs throw without unwinding: a throw stores the value in the
// process-wide pending-exception cell, compiled code tests the cell after
// every call that can throw and returns early while it is set, until a catch
// takes the value out (tnr_exc_take) or the export's last call,
// tnr_library_check_exc, turns it into a trap.
//
// Cell kinds: 0 none, 1 number, 2 boolean, 3 string, 4 value with callbacks,
// 5 object with callbacks, 6 pending without a value. The cell owns one
// reference to the payload of kinds 3 to 5; the number and boolean fields
// may hold stale contents while the kind says otherwise, and nothing reads
// them then.
//
// Objects of the program's classes (kind 5, errors included) begin with
// {count word, pointer to their class row}; a class row begins with
// {class id, last descendant id}, and a class with all its descendants has
// consecutive ids, so membership is an id range test (unsigned).
//
// Error layout: {count, class row (into tnr_error_vts), name, message, code}
// (strings; code null when the error has none). A DOMException continues with
// {legacy code (double), has-cause (byte), cause (released only through the
// cause-drop hook)}. Errors are plain heap records unless tnr_error_traced is
// set before the first one is made; then they are collectable (visiting
// nothing). The class table's ids belong to the compiled program, which
// writes them again after every runtime reset.
//
// Ownership (as in tnr_gc.h): "new" returns a new reference; "takes" takes
// over the caller's reference; "borrowed" only looks. Every function below
// says which applies. Exhausted memory traps "tarnlex: out of memory\n".
// One cell per process, used by one thread at a time.

#include "runtime/core/tnr_base.h"
#include "runtime/core/tnr_gc.h"

#include <cstddef>

struct tnr_str;

inline constexpr uint32_t tnr_exc_none = 0;
inline constexpr uint32_t tnr_exc_number = 1;
inline constexpr uint32_t tnr_exc_boolean = 2;
inline constexpr uint32_t tnr_exc_string = 3;
inline constexpr uint32_t tnr_exc_value = 4;
inline constexpr uint32_t tnr_exc_object = 5;
inline constexpr uint32_t tnr_exc_empty = 6;

struct tnr_exc_cell {
    uint32_t kind;
    double number;
    uint8_t boolean;
    void *reference;  // owned: kinds 3, 4 and 5
    tnr_retain_fn retain;
    tnr_release_fn release;
    tnr_trace_fn trace;  // null unless the value is collectable
};
static_assert(offsetof(tnr_exc_cell, kind) == 0);
static_assert(offsetof(tnr_exc_cell, number) == 8);
static_assert(offsetof(tnr_exc_cell, boolean) == 16);
static_assert(offsetof(tnr_exc_cell, reference) == 24);
static_assert(offsetof(tnr_exc_cell, retain) == 32);
static_assert(offsetof(tnr_exc_cell, release) == 40);
static_assert(offsetof(tnr_exc_cell, trace) == 48);

// A caught exception: a plain counted heap record, never collectable.
struct tnr_caught {
    int64_t rc;
    uint32_t kind;
    double number;
    uint8_t boolean;
    void *reference;  // owned, as in the cell
    tnr_retain_fn retain;
    tnr_release_fn release;
    tnr_trace_fn trace;
};
static_assert(offsetof(tnr_caught, kind) == 8);
static_assert(offsetof(tnr_caught, number) == 16);
static_assert(offsetof(tnr_caught, boolean) == 24);
static_assert(offsetof(tnr_caught, reference) == 32);
static_assert(offsetof(tnr_caught, trace) == 56);

struct tnr_error;
typedef void (*tnr_error_release_fn)(tnr_error *error);

// A class row of the error table (writable: the program writes the ids).
struct tnr_error_vt {
    int64_t id;
    int64_t last;  // last descendant id
    tnr_error_release_fn release;
};

// Head of every object of a program class: what class tests read.
struct tnr_class_head {
    int64_t rc;
    const int64_t *class_row;  // {id, last descendant id, ...}
};

struct tnr_error {
    int64_t rc;
    tnr_error_vt *vt;
    tnr_str *name;     // owned; null only in a zeroed DOMException
    tnr_str *message;  // owned; null only in a zeroed DOMException
    tnr_str *code;     // owned or null
};
static_assert(offsetof(tnr_error, vt) == 8);
static_assert(offsetof(tnr_error, name) == 16);
static_assert(offsetof(tnr_error, message) == 24);
static_assert(offsetof(tnr_error, code) == 32);
static_assert(sizeof(tnr_error) == 40);

struct tnr_domex {
    tnr_error error;
    double legacy_code;
    uint8_t has_cause;
    void *cause;  // released only through the cause-drop hook
};
static_assert(offsetof(tnr_domex, legacy_code) == 40);
static_assert(offsetof(tnr_domex, has_cause) == 48);
static_assert(offsetof(tnr_domex, cause) == 56);

// Error kinds: the row index in tnr_error_vts.
inline constexpr int32_t tnr_error_kind_error = 0;
inline constexpr int32_t tnr_error_kind_type = 1;
inline constexpr int32_t tnr_error_kind_range = 2;
inline constexpr int32_t tnr_error_kind_syntax = 3;
inline constexpr int32_t tnr_error_kind_domex = 4;
inline constexpr int32_t tnr_error_kinds = 5;

struct tnr_domex_code_row {
    const char *name;
    double code;
};
inline constexpr size_t tnr_domex_code_rows = 25;

// The uncaught-exception message buffer: "Uncaught " (9), at most 1013 bytes
// of rendering, a line feed and the NUL.
inline constexpr size_t tnr_uncaught_max = 1024;
inline constexpr size_t tnr_uncaught_render_max = 1013;
// Longest message of a failed checked cast, in bytes.
inline constexpr size_t tnr_checked_cast_max = 159;

typedef void (*tnr_domex_cause_drop_fn)(tnr_error *domex);

// Process-wide state.
TNR_API tnr_exc_cell tnr_main_exc;
TNR_API tnr_exc_cell *tnr_cur;  // starts at &tnr_main_exc
TNR_API tnr_error_vt tnr_error_vts[tnr_error_kinds];
TNR_API const char *const tnr_error_names[tnr_error_kinds];
TNR_API uint8_t tnr_error_traced;
TNR_API tnr_domex_cause_drop_fn tnr_domex_cause_drop;
TNR_API const tnr_domex_code_row tnr_domex_codes[tnr_domex_code_rows];
TNR_API int32_t tnr_exit_code_hint;

// ---- The cell --------------------------------------------------------------

// One load and compare.
TNR_API bool tnr_exc_pending(void) noexcept;
// Drop the pending value (releasing it) and set the kind to 0.
TNR_API void tnr_exc_clear(void);
TNR_API void tnr_exc_reset(void);
// Makes cell current (null: tnr_main_exc); returns the previous one. Borrowed.
TNR_API tnr_exc_cell *tnr_exc_swap_cell(tnr_exc_cell *cell) noexcept;
TNR_API tnr_exc_cell *tnr_exc_current_cell(void) noexcept;

// Throwing: each drops the pending value first. Takes: s, value, object.
TNR_API void tnr_throw_f64(double value);
TNR_API void tnr_throw_bool(bool value);
TNR_API void tnr_throw_str(tnr_str *s);
TNR_API void tnr_throw_ref(void *value, tnr_retain_fn retain, tnr_release_fn release, tnr_trace_fn trace);
TNR_API void tnr_throw_obj(void *object, tnr_retain_fn retain, tnr_release_fn release, tnr_trace_fn trace);

// ---- Catching --------------------------------------------------------------

// New: a record (count 1) holding the pending value, whose reference moves
// into it; the cell is left at kind 0 without releasing anything.
TNR_API tnr_caught *tnr_exc_take(void);
TNR_API void tnr_caught_retain(tnr_caught *record) noexcept;
// Takes: one reference to the record (null ignored).
TNR_API void tnr_caught_release(tnr_caught *record);
// Makes the record's value pending again; the record keeps its reference.
// Borrowed: record.
TNR_API void tnr_rethrow(tnr_caught *record);
// Borrowed: record.
TNR_API bool tnr_caught_instanceof(const tnr_caught *record, int64_t first, int64_t last) noexcept;
// New (through the record's retain): the object when it is an instance;
// otherwise null with a TypeError pending. Borrowed: record, class_name.
TNR_API void *tnr_caught_check_obj(tnr_caught *record, int64_t first, int64_t last, const char *class_name);
// New: the record's value as text. Borrowed: record.
TNR_API tnr_str *tnr_caught_to_string(tnr_caught *record);

// ---- Uncaught exceptions -----------------------------------------------------

// The last call of every export: returns at once when nothing is pending;
// otherwise clears the cell and traps (TN4013, or the ready record a thrown
// string or error message carries).
TNR_API void tnr_library_check_exc(void);
// Writes "Uncaught <rendering>\n" to standard error (after flushing standard
// output), sets the exit-code hint to 1 and clears the cell.
TNR_API void tnr_exc_print_uncaught(void);
TNR_API void tnr_exit_code_note(int32_t code) noexcept;
TNR_API int32_t tnr_exit_code_hint_get(void) noexcept;

// ---- Errors ----------------------------------------------------------------

// A kind outside 0 to 4 is taken as 0 (Error) by every function here.
// New: an error of the kind with its default name; message borrowed (one
// reference added; null gives the empty string).
TNR_API tnr_error *tnr_error_new(int32_t kind, tnr_str *message);
// Sets name and message of an error compiled code allocated itself (all of
// its fields zero). Borrowed: message.
TNR_API void tnr_error_init(tnr_error *error, int32_t kind, tnr_str *message);
// Makes errors collectable from now on. Only honoured before the first error
// exists: an error allocated plain has no collectable header, so switching
// while one lives traps as an internal error.
TNR_API void tnr_error_set_traced(void);
// Null and immortal ignored.
TNR_API void tnr_error_retain(tnr_error *error) noexcept;
TNR_API void *tnr_error_retain_v(void *error) noexcept;
// Takes one reference: calls the release function of the error's class row.
TNR_API void tnr_error_release(tnr_error *error);
TNR_API void tnr_error_release_v(void *error);
// Class-row release functions and collector callbacks.
TNR_API void tnr_error_reld(tnr_error *error);
TNR_API void tnr_domex_reld(tnr_error *error);
TNR_API void tnr_error_gcfree(void *error);
TNR_API void tnr_domex_gcfree(void *error);
TNR_API void tnr_error_trace(void *error, tnr_visit_fn visit, void *context);
TNR_API tnr_trace_fn tnr_error_trace_arg(void) noexcept;
// Borrowed: object (any program object with a class row).
TNR_API bool tnr_error_is(const void *object) noexcept;
// New: name [code]: message, name: message, name or message (see the .cpp).
// Borrowed: error.
TNR_API tnr_str *tnr_error_to_string(const tnr_error *error);
// Borrowed: code (a NUL-terminated text, or null to remove the code).
TNR_API void tnr_error_set_code(tnr_error *error, const char *code);
// New (or null). Borrowed: error.
TNR_API tnr_str *tnr_error_code(const tnr_error *error);

// Throwing errors: each makes the error and throws it as kind 5 with
// tnr_error_retain_v, tnr_error_release_v and tnr_error_trace_arg().
// Takes: message.
TNR_API void tnr_throw_error(int32_t kind, tnr_str *message);
// Borrowed: bytes, code.
TNR_API void tnr_throw_error_msg(int32_t kind, const uint8_t *bytes, size_t length);
TNR_API void tnr_throw_error_msg_code(int32_t kind, const uint8_t *bytes, size_t length, const char *code);
// Borrowed: code and message. kind is truncated toward zero.
TNR_API void tnr_throw_node_coded(tnr_str *code, tnr_str *message, double kind);
// Takes: name and message. Class TypeError, RangeError or SyntaxError when
// the name is exactly that, else Error; the name is kept as given.
TNR_API void tnr_throw_error_named(tnr_str *name, tnr_str *message);
// Throws a ReferenceError "<name> is not defined". Borrowed: name.
TNR_API void tnr_undef_global_read(tnr_str *name);

// ---- DOMException ----------------------------------------------------------

// New: a zeroed DOMException with count 1 and the DOMException class row.
TNR_API tnr_error *tnr_domex_alloc(void);
TNR_API double tnr_domex_code(const tnr_error *domex) noexcept;
TNR_API bool tnr_domex_has_cause(const tnr_error *domex) noexcept;
// Legacy code of a name, 0 when not in the table. Borrowed: name.
TNR_API double tnr_domex_code_of(const tnr_str *name) noexcept;
// Borrowed: name, message.
TNR_API void tnr_throw_domex(const char *name, const char *message);
// Borrowed: name. Takes: message.
TNR_API void tnr_throw_domex_str(const char *name, tnr_str *message);
TNR_API void tnr_domex_install_cause_drop(tnr_domex_cause_drop_fn fn) noexcept;
