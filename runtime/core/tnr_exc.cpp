// Exceptions and error objects. See tnr_exc.h.

#include "runtime/core/tnr_exc.h"

#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {

// Keeps the pending exception in the cell tnr_cur points at, and makes the error objects thrown
// through it. A throw empties the current cell and then stores its value, taking over the
// reference. Catching moves the contents into a counted record, and a rethrow puts them back with
// a reference of their own. Errors are counted either plainly or through the cycle collector, a
// choice fixed once the first error exists. An exception nobody catches ends as a trap or as text
// on standard error.
tnr_exc_cell tnr_main_exc = {};
tnr_exc_cell *tnr_cur = &tnr_main_exc;
// Each row starts with the class id and the last id of its range, followed by the release
// function. Row 0 spans 0 to 4 and so covers every error kind, which is what tnr_error_is tests.
// The last row has its own release function because its objects may hold a cause.
tnr_error_vt tnr_error_vts[tnr_error_kinds] = {
    {0, 4, &tnr_error_reld},
    {1, 1, &tnr_error_reld},
    {2, 2, &tnr_error_reld},
    {3, 3, &tnr_error_reld},
    {4, 4, &tnr_domex_reld},
};
// Indexed by kind. The last entry is the name an error of the DOMException kind gets from
// tnr_error_init; tnr_throw_domex_str writes the caller's name instead.
const char *const tnr_error_names[tnr_error_kinds] = {"Error", "TypeError", "RangeError", "SyntaxError", "Error"};
uint8_t tnr_error_traced = 0;
tnr_domex_cause_drop_fn tnr_domex_cause_drop = nullptr;
// The WebIDL legacy codes.
const tnr_domex_code_row tnr_domex_codes[tnr_domex_code_rows] = {
    {"IndexSizeError", 1},
    {"DOMStringSizeError", 2},
    {"HierarchyRequestError", 3},
    {"WrongDocumentError", 4},
    {"InvalidCharacterError", 5},
    {"NoDataAllowedError", 6},
    {"NoModificationAllowedError", 7},
    {"NotFoundError", 8},
    {"NotSupportedError", 9},
    {"InUseAttributeError", 10},
    {"InvalidStateError", 11},
    {"SyntaxError", 12},
    {"InvalidModificationError", 13},
    {"NamespaceError", 14},
    {"InvalidAccessError", 15},
    {"ValidationError", 16},
    {"TypeMismatchError", 17},
    {"SecurityError", 18},
    {"NetworkError", 19},
    {"AbortError", 20},
    {"URLMismatchError", 21},
    {"QuotaExceededError", 22},
    {"TimeoutError", 23},
    {"InvalidNodeTypeError", 24},
    {"DataCloneError", 25},
};
int32_t tnr_exit_code_hint = 0;

}  // extern "C"

namespace {

// Set by the first error made here; from then on the traced flag is fixed,
// since a plain error has no collectable header to colour.
bool g_error_made = false;

// The uncaught-exception message (a trap passes it on as NUL-terminated text)
// and the copy of a ready trap record.
char g_uncaught[tnr_uncaught_max];
uint8_t g_ready_record[tnr_uncaught_max];

// An unknown kind becomes a plain Error, so the result can index the error tables directly.
int32_t kind_row(int32_t kind) { return kind >= 0 && kind < tnr_error_kinds ? kind : tnr_error_kind_error; }

// Largest n <= room (and <= length) that does not split a UTF-8 character.
size_t utf8_cut(const uint8_t *text, size_t length, size_t room) {
    if (length <= room) return length;
    // Here length exceeds room, so text[room] can be read. If that byte continues a character, the
    // cut moves back to the character's first byte. For the two bytes C3 A9 with room 1, text[1]
    // is a continuation byte and n drops to 0.
    size_t n = room;
    while (n > 0 && (text[n] & 0xC0) == 0x80) --n;
    return n;
}

tnr_str *str_of(const char *text) {
    return tnr_str_new(reinterpret_cast<const uint8_t *>(text), std::strlen(text));
}

// New: the concatenation of up to five byte ranges.
struct piece {
    // Borrowed, and null only together with a length of 0 for an absent string.
    const uint8_t *bytes;
    size_t length;
};
// A null string counts as empty, so callers can pass an error's fields without testing them. The
// overload for plain text does need a non-null pointer.
piece piece_of(const tnr_str *s) { return s != nullptr ? piece{s->bytes, s->len} : piece{nullptr, 0}; }
piece piece_of(const char *text) { return {reinterpret_cast<const uint8_t *>(text), std::strlen(text)}; }

// Works in two passes: the first adds up the lengths with an overflow check, the second copies
// into a string allocated at exactly that size. The pieces must stay alive until it returns.
template <size_t N>
tnr_str *join_pieces(const piece (&pieces)[N]) {
    size_t total = 0;
    for (const piece &p : pieces) {
        if (!tnr_size_add(total, p.length, &total)) tnr_error_oom();
    }
    tnr_str *s = tnr_str_alloc_raw(total, total);
    size_t at = 0;
    for (const piece &p : pieces) {
        // An empty piece may have a null pointer, which must not reach memcpy even with a count of
        // 0.
        if (p.length != 0) std::memcpy(s->bytes + at, p.bytes, p.length);
        at += p.length;
    }
    s->bytes[total] = 0;
    return s;
}

// Drops what the cell holds and leaves it at kind 0.
void drop_pending(tnr_exc_cell *cell) {
    const uint32_t kind = cell->kind;
    void *ref = cell->reference;
    tnr_release_fn release = cell->release;
    // The number and boolean fields keep their old contents; kind alone tells which field counts.
    cell->kind = tnr_exc_none;
    cell->reference = nullptr;
    cell->retain = nullptr;
    cell->release = nullptr;
    cell->trace = nullptr;
    // Released after the cell is empty, so a release that throws or inspects
    // the cell finds a consistent state.
    if ((kind == tnr_exc_value || kind == tnr_exc_object) && release != nullptr && ref != nullptr) {
        release(ref);
    } else if (kind == tnr_exc_string) {
        tnr_str_release(static_cast<tnr_str *>(ref));
    }
}

// Takes over the caller's reference. The caller must own it beforehand, because dropping the old
// exception may release the very same value. The kind is written last, so the cell does not read
// as pending until its other fields are set.
void store_ref(uint32_t kind, void *ref, tnr_retain_fn retain, tnr_release_fn release, tnr_trace_fn trace) {
    drop_pending(tnr_cur);
    tnr_cur->reference = ref;
    tnr_cur->retain = retain;
    tnr_cur->release = release;
    tnr_cur->trace = trace;
    tnr_cur->kind = kind;
}

// New: a zeroed error block of size bytes, count 1, the row of kind.
tnr_error *error_block(size_t size, int32_t kind) {
    // The kind must already be a valid row, since it indexes the table below. Name, message and
    // code start out null, and callers fill them in.
    void *block;
    if (tnr_error_traced != 0) {
        // A DOMException gets its own collector callback so that its cause is dropped when the
        // collector frees it, just as on an ordinary release.
        block = tnr_cyc_alloc(size, &tnr_error_trace, kind == tnr_error_kind_domex ? &tnr_domex_gcfree : &tnr_error_gcfree);
    } else {
        block = std::calloc(1, size);
        if (block == nullptr) tnr_error_oom();
    }
    g_error_made = true;
    auto *e = static_cast<tnr_error *>(block);
    e->rc = 1;
    e->vt = &tnr_error_vts[kind];
    tnr_obj_alloc_note(e);
    return e;
}

tnr_error *error_make(int32_t kind, tnr_str *message) {
    // Normalised before the size is chosen, so the block size and the table row agree. With kind 9
    // both are those of a plain Error.
    kind = kind_row(kind);
    tnr_error *e = error_block(kind == tnr_error_kind_domex ? sizeof(tnr_domex) : sizeof(tnr_error), kind);
    tnr_error_init(e, kind, message);
    return e;
}

// Gives the error's one reference to the cell. The trace argument is null when errors are not
// traced.
void throw_error_obj(tnr_error *e) { tnr_throw_obj(e, &tnr_error_retain_v, &tnr_error_release_v, tnr_error_trace_arg()); }

bool is_error_object(uint32_t kind, const void *ref) {
    return kind == tnr_exc_object && ref != nullptr && tnr_error_is(ref);
}

void release_fields(tnr_error *e) {
    tnr_str *name = e->name;
    tnr_str *message = e->message;
    tnr_str *code = e->code;
    // The fields are emptied before anything is released, so the error never points at a string
    // that is already gone.
    e->name = e->message = e->code = nullptr;
    tnr_str_release(name);
    tnr_str_release(message);
    tnr_str_release(code);
}

// The cast is unchecked, so the caller must know that the error is a DOMException. The hook
// receives the whole error and not just the cause.
void drop_cause(tnr_error *e) {
    auto *d = reinterpret_cast<tnr_domex *>(e);
    if (d->cause != nullptr && tnr_domex_cause_drop != nullptr) tnr_domex_cause_drop(e);
}

// Compares the length first, so a string with a NUL inside does not match a shorter text.
bool str_is(const tnr_str *s, const char *text) {
    const size_t n = std::strlen(text);
    return s != nullptr && s->len == n && std::memcmp(s->bytes, text, n) == 0;
}

// Writes "Uncaught " + rendering + "\n" into g_uncaught (NUL-terminated);
// whole: the rendering of strings and errors is not cut (for standard
// error). Returns the message, which is g_uncaught unless whole.
struct uncaught_text {
    tnr_str *owned = nullptr;  // a rendered error text, when one was made
    const uint8_t *bytes = nullptr;
    size_t length = 0;
    // For a thrown number, bytes points into this buffer. A rendered value must therefore stay
    // where it is and not be copied.
    char number[tnr_num_buffer_size];
    ~uncaught_text() { tnr_str_release(owned); }
};

// The result mostly points into what the cell holds, so the cell must not be cleared until the
// text has been used. Numbers and error texts are the exceptions: they live in out itself.
void render(const tnr_exc_cell *cell, uncaught_text &out) {
    auto set = [&](const char *text) {
        out.bytes = reinterpret_cast<const uint8_t *>(text);
        out.length = std::strlen(text);
    };
    switch (cell->kind) {
    case tnr_exc_number:
        out.length = tnr_f64_to_str(out.number, cell->number);
        out.bytes = reinterpret_cast<const uint8_t *>(out.number);
        return;
    case tnr_exc_boolean: set(cell->boolean != 0 ? "true" : "false"); return;
    case tnr_exc_string: {
        const auto *s = static_cast<const tnr_str *>(cell->reference);
        // A null string leaves the length at 0, which callers print as nothing.
        if (s != nullptr) {
            out.bytes = s->bytes;
            out.length = s->len;
        }
        return;
    }
    case tnr_exc_object:
        if (is_error_object(cell->kind, cell->reference)) {
            out.owned = tnr_error_to_string(static_cast<const tnr_error *>(cell->reference));
            out.bytes = out.owned->bytes;
            out.length = out.owned->len;
            return;
        }
        set("[object]");
        return;
    case tnr_exc_value: set("[object]"); return;
    default: set("(no exception)"); return;
    }
}

}  // namespace

extern "C" {

// ---- The cell --------------------------------------------------------------

bool tnr_exc_pending(void) noexcept { return tnr_cur->kind != tnr_exc_none; }

void tnr_exc_clear(void) { drop_pending(tnr_cur); }
void tnr_exc_reset(void) { drop_pending(tnr_cur); }

// Null selects the main cell. An exception pending in the old cell stays there, and the returned
// pointer lets the caller switch back. The cell is not owned here, so it must outlive its time as
// the current one.
tnr_exc_cell *tnr_exc_swap_cell(tnr_exc_cell *cell) noexcept {
    tnr_exc_cell *previous = tnr_cur;
    tnr_cur = cell != nullptr ? cell : &tnr_main_exc;
    return previous;
}

tnr_exc_cell *tnr_exc_current_cell(void) noexcept { return tnr_cur; }

void tnr_throw_f64(double value) {
    drop_pending(tnr_cur);
    tnr_cur->number = value;
    tnr_cur->kind = tnr_exc_number;
}

void tnr_throw_bool(bool value) {
    drop_pending(tnr_cur);
    tnr_cur->boolean = value ? 1 : 0;
    tnr_cur->kind = tnr_exc_boolean;
}

void tnr_throw_str(tnr_str *s) {
    if (s == nullptr) s = tnr_str_empty();  // a string exception always has a string
    store_ref(tnr_exc_string, s, nullptr, nullptr, nullptr);
}

// Takes over one reference to value. The retain function is kept for a later rethrow, the release
// function for when the cell or a caught record lets go.
void tnr_throw_ref(void *value, tnr_retain_fn retain, tnr_release_fn release, tnr_trace_fn trace) {
    store_ref(tnr_exc_value, value, retain, release, trace);
}

void tnr_throw_obj(void *object, tnr_retain_fn retain, tnr_release_fn release, tnr_trace_fn trace) {
    store_ref(tnr_exc_object, object, retain, release, trace);
}

// ---- Catching --------------------------------------------------------------

tnr_caught *tnr_exc_take(void) {
    // Allocated before the cell is touched, so running out of memory does not leave the exception
    // half moved. With nothing pending the caller still gets a record, of kind 0.
    auto *r = static_cast<tnr_caught *>(std::calloc(1, sizeof(tnr_caught)));
    if (r == nullptr) tnr_error_oom();
    tnr_exc_cell *cell = tnr_cur;
    r->rc = 1;
    r->kind = cell->kind;
    r->number = cell->number;
    r->boolean = cell->boolean;
    r->reference = cell->reference;
    r->retain = cell->retain;
    r->release = cell->release;
    r->trace = cell->trace;
    tnr_obj_alloc_note(r);
    // The reference moved into the record: clear without releasing.
    cell->kind = tnr_exc_none;
    cell->reference = nullptr;
    cell->retain = nullptr;
    cell->release = nullptr;
    cell->trace = nullptr;
    return r;
}

void tnr_caught_retain(tnr_caught *record) noexcept {
    if (record != nullptr) record->rc += 1;
}

void tnr_caught_release(tnr_caught *record) {
    if (record == nullptr) return;
    if (--record->rc > 0) return;
    // Follows the same rule as drop_pending: values and objects go through the stored function
    // when there is one, strings through the string release, and numbers and booleans hold
    // nothing.
    if ((record->kind == tnr_exc_value || record->kind == tnr_exc_object) && record->release != nullptr &&
        record->reference != nullptr) {
        record->release(record->reference);
    } else if (record->kind == tnr_exc_string) {
        tnr_str_release(static_cast<tnr_str *>(record->reference));
    }
    tnr_obj_free_note();
    std::free(record);
}

// The record keeps its own reference and stays usable, so it can be rethrown again and must still
// be released by its holder.
void tnr_rethrow(tnr_caught *record) {
    if (record == nullptr) return;
    switch (record->kind) {
    case tnr_exc_number: tnr_throw_f64(record->number); return;
    case tnr_exc_boolean: tnr_throw_bool(record->boolean != 0); return;
    case tnr_exc_string: {
        auto *s = static_cast<tnr_str *>(record->reference);
        // Retained before store_ref, which first drops the pending exception. If that is this same
        // string, the extra reference keeps it alive.
        tnr_str_retain(s);
        store_ref(tnr_exc_string, s, nullptr, nullptr, nullptr);
        return;
    }
    case tnr_exc_value:
    case tnr_exc_object: {
        void *ref = record->reference;
        // The pointer that retain returns is the one stored. Without a retain function the
        // reference is stored as it is, with no count added.
        if (record->retain != nullptr && ref != nullptr) ref = record->retain(ref);
        store_ref(record->kind, ref, record->retain, record->release, record->trace);
        return;
    }
    case tnr_exc_empty:
        // This kind has no payload, yet it still counts as pending, because tnr_exc_pending only
        // tests for a kind other than none.
        drop_pending(tnr_cur);
        tnr_cur->kind = tnr_exc_empty;
        return;
    default: return;  // kind 0: nothing to throw
    }
}

// Class ids are numbered so that a class and those derived from it form one range. For the range 0
// to 4, a caught RangeError with id 2 matches. Thrown strings, numbers and plain values give false
// before any class row is read.
bool tnr_caught_instanceof(const tnr_caught *record, int64_t first, int64_t last) noexcept {
    if (record == nullptr || record->kind != tnr_exc_object || record->reference == nullptr) return false;
    const auto *head = static_cast<const tnr_class_head *>(record->reference);
    const auto id = static_cast<uint64_t>(head->class_row[0]);
    return id >= static_cast<uint64_t>(first) && id <= static_cast<uint64_t>(last);
}

// On a match the caller gets the object with a reference added through retain, and the record
// keeps its own. On a mismatch a TypeError becomes pending and null is returned, so the caller
// must check before going on.
void *tnr_caught_check_obj(tnr_caught *record, int64_t first, int64_t last, const char *class_name) {
    if (tnr_caught_instanceof(record, first, last)) {
        void *ref = record->reference;
        return record->retain != nullptr ? record->retain(ref) : ref;
    }
    // The text is held to 159 bytes, cut where no character is split.
    const piece pieces[] = {piece_of("caught value is not an instance of "),
                            piece_of(class_name != nullptr ? class_name : ""), piece_of(" (checked cast)")};
    // One byte longer than the limit, so a full buffer shows that the text was too long. That
    // spare byte is also the one utf8_cut looks at to see whether the limit falls inside a
    // character.
    uint8_t message[tnr_checked_cast_max + 1];
    size_t length = 0;
    for (const piece &p : pieces) {
        for (size_t i = 0; i < p.length && length < sizeof message; ++i) message[length++] = p.bytes[i];
    }
    if (length > tnr_checked_cast_max) length = utf8_cut(message, length, tnr_checked_cast_max);
    tnr_throw_error_msg(tnr_error_kind_type, message, length);
    return nullptr;
}

// The caller owns the result on each path, so a caught string is retained and not just returned.
// Objects that are not errors read "[object Object]" here, while the uncaught message shows them
// as "[object]".
tnr_str *tnr_caught_to_string(tnr_caught *record) {
    if (record == nullptr) return tnr_str_empty();
    switch (record->kind) {
    case tnr_exc_number: return tnr_f64_to_scrstr(record->number);
    case tnr_exc_boolean: return tnr_bool_to_scrstr(record->boolean != 0);
    case tnr_exc_string: return tnr_str_retain(static_cast<tnr_str *>(record->reference));
    case tnr_exc_object:
        if (is_error_object(record->kind, record->reference)) {
            return tnr_error_to_string(static_cast<const tnr_error *>(record->reference));
        }
        return str_of("[object Object]");
    case tnr_exc_value: return str_of("[object Object]");
    default: return tnr_str_empty();
    }
}

// ---- Uncaught exceptions -----------------------------------------------------

void tnr_library_check_exc(void) {
    tnr_exc_cell *cell = tnr_cur;
    if (cell->kind == tnr_exc_none) return;

    // A thrown string, or an error whose message, is a ready trap record.
    const tnr_str *carried = nullptr;
    if (cell->kind == tnr_exc_string) {
        carried = static_cast<const tnr_str *>(cell->reference);
    } else if (is_error_object(cell->kind, cell->reference)) {
        carried = static_cast<const tnr_error *>(cell->reference)->message;
    }
    // A leading byte 0x01 marks text that is already a complete trap record, so it is passed on
    // without the "Uncaught " prefix.
    if (carried != nullptr && carried->len > 0 && carried->bytes[0] == 0x01) {
        const size_t n = carried->len < tnr_uncaught_max ? carried->len : tnr_uncaught_max;
        // Copied out first, because clearing the exception may free the string that the record
        // lies in.
        std::memcpy(g_ready_record, carried->bytes, n);
        tnr_exc_clear();
        tnr_trap_len(g_ready_record, n);
    }

    size_t at = 0;
    {
        // The inner block ends before the trap, so a text rendered for an error is released before
        // control leaves through tnr_trap.
        uncaught_text text;
        render(cell, text);
        static constexpr char k_prefix[] = "Uncaught ";
        std::memcpy(g_uncaught, k_prefix, sizeof k_prefix - 1);
        at = sizeof k_prefix - 1;
        // Cut at a whole character. Around the rendering the buffer also holds the 9-byte prefix,
        // the newline and the closing NUL, so its size must exceed the rendering limit by at least
        // 11.
        const size_t n = utf8_cut(text.bytes, text.length, tnr_uncaught_render_max);
        if (n != 0) std::memcpy(g_uncaught + at, text.bytes, n);
        at += n;
    }
    g_uncaught[at++] = '\n';
    g_uncaught[at] = 0;
    // Must follow the rendering, whose bytes may belong to the exception. It comes before the trap
    // so that nothing stays pending afterwards.
    tnr_exc_clear();
    // Passed as text: it ends at the first NUL byte of the rendering.
    tnr_trap(g_uncaught);
}

void tnr_exc_print_uncaught(void) {
    tnr_exit_code_hint = 1;
    // Flushed first so that the program's own output appears ahead of the error text when both go
    // to the same place.
    std::fflush(stdout);
    {
        uncaught_text text;
        render(tnr_cur, text);
        std::fputs("Uncaught ", stderr);
        // Written by length, so the text is not cut and may contain NUL bytes, unlike the message
        // sent through the trap.
        if (text.length != 0) std::fwrite(text.bytes, 1, text.length, stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    tnr_exc_clear();
}

void tnr_exit_code_note(int32_t code) noexcept { tnr_exit_code_hint = code; }
int32_t tnr_exit_code_hint_get(void) noexcept { return tnr_exit_code_hint; }

// ---- Errors ----------------------------------------------------------------

tnr_error *tnr_error_new(int32_t kind, tnr_str *message) { return error_make(kind, message); }

// The message is borrowed: the error adds its own reference, and a null message becomes an empty
// string. The new strings are in place before the old ones are released, so passing the error's
// current message works. The block must be zeroed or already initialised, since its old name and
// message are released.
void tnr_error_init(tnr_error *error, int32_t kind, tnr_str *message) {
    kind = kind_row(kind);
    tnr_str *name = str_of(tnr_error_names[kind]);
    tnr_str *text = message != nullptr ? tnr_str_retain(message) : tnr_str_new(nullptr, 0);
    tnr_str *old_name = error->name;
    tnr_str *old_message = error->message;
    error->name = name;
    error->message = text;
    tnr_str_release(old_name);
    tnr_str_release(old_message);
}

void tnr_error_set_traced(void) {
    // A repeated call does nothing, even after errors have been made. Only the first switch to
    // tracing has to come before them.
    if (tnr_error_traced != 0) return;
    if (g_error_made) tnr_trap("tarnlex: internal error: errors made traced after the first error\n");
    tnr_error_traced = 1;
}

void tnr_error_retain(tnr_error *error) noexcept {
    // A count of -1 marks an immortal error, which is neither counted nor freed.
    if (error == nullptr || error->rc == -1) return;
    if (tnr_error_traced != 0) {
        tnr_cyc_retain(error);
    } else {
        error->rc += 1;
    }
}

void *tnr_error_retain_v(void *error) noexcept {
    tnr_error_retain(static_cast<tnr_error *>(error));
    return error;
}

void tnr_error_release(tnr_error *error) {
    if (error == nullptr || error->rc == -1) return;
    // Goes through the error's table row, so a DOMException reaches the release function that also
    // drops its cause.
    error->vt->release(error);
}

void tnr_error_release_v(void *error) { tnr_error_release(static_cast<tnr_error *>(error)); }

void tnr_error_reld(tnr_error *error) {
    if (error == nullptr || error->rc == -1) return;
    if (tnr_error_traced != 0) {
        // In traced mode the cycle collector's functions do the counting. The callback gives up
        // the fields and the allocation note but does not free the block, as the plain path below
        // does.
        tnr_cyc_release(error, [](void *e) {
            release_fields(static_cast<tnr_error *>(e));
            tnr_obj_free_note();
        });
        return;
    }
    if (--error->rc > 0) return;
    release_fields(error);
    tnr_obj_free_note();
    std::free(error);
}

void tnr_domex_reld(tnr_error *error) {
    if (error == nullptr || error->rc == -1) return;
    // The cause goes only with the last reference: at a count of 2 this call merely lowers it to
    // 1. It has to happen before the release below, after which the block may no longer exist.
    if (error->rc == 1) drop_cause(error);
    tnr_error_reld(error);
}

// Used when the collector frees the error. The count is not consulted, and the block goes back
// through tnr_cyc_free because it came from tnr_cyc_alloc.
void tnr_error_gcfree(void *error) {
    release_fields(static_cast<tnr_error *>(error));
    tnr_obj_free_note();
    tnr_cyc_free(error);
}

void tnr_domex_gcfree(void *error) {
    // The cause goes first, while the error is still intact for the hook to read.
    drop_cause(static_cast<tnr_error *>(error));
    tnr_error_gcfree(error);
}

// Reports no children to the collector: name, message and code are strings, which are released
// directly.
void tnr_error_trace(void *, tnr_visit_fn, void *) {}

tnr_trace_fn tnr_error_trace_arg(void) noexcept { return tnr_error_traced != 0 ? &tnr_error_trace : nullptr; }

// Works on any object that begins with a class row pointer. An error's vt serves as that pointer,
// and the first word of its row is the id. A null row gives false.
bool tnr_error_is(const void *object) noexcept {
    if (object == nullptr) return false;
    const auto *head = static_cast<const tnr_class_head *>(object);
    if (head->class_row == nullptr) return false;
    const auto id = static_cast<uint64_t>(head->class_row[0]);
    return id >= static_cast<uint64_t>(tnr_error_vts[0].id) && id <= static_cast<uint64_t>(tnr_error_vts[0].last);
}

// Gives one of four shapes, each as a reference the caller owns: the message alone when the name
// is empty, "TypeError [ERR_X]: text" for a coded error, the name alone when there is no message,
// and otherwise "TypeError: text".
tnr_str *tnr_error_to_string(const tnr_error *error) {
    const tnr_str *name = error->name;
    const tnr_str *message = error->message;
    if (name == nullptr || name->len == 0) {
        return message != nullptr ? tnr_str_retain(const_cast<tnr_str *>(message)) : tnr_str_new(nullptr, 0);
    }
    const tnr_str *code = error->code;
    // Only codes that begin with "ERR_" are shown; "ENOENT" would be left out of the text. The
    // length test keeps the comparison inside the string.
    const bool coded = code != nullptr && code->len >= 4 && std::memcmp(code->bytes, "ERR_", 4) == 0;
    if (coded) {
        const piece pieces[] = {piece_of(name), piece_of(" ["), piece_of(code), piece_of("]: "), piece_of(message)};
        return join_pieces(pieces);
    }
    // Tested after the coded form, so a coded error with no message still ends in "]: ".
    if (message == nullptr || message->len == 0) return tnr_str_retain(const_cast<tnr_str *>(name));
    const piece pieces[] = {piece_of(name), piece_of(": "), piece_of(message)};
    return join_pieces(pieces);
}

void tnr_error_set_code(tnr_error *error, const char *code) {
    // The text is copied, so the caller keeps its own. Null removes the code.
    tnr_str *fresh = code != nullptr ? str_of(code) : nullptr;
    tnr_str *old = error->code;
    error->code = fresh;
    tnr_str_release(old);
}

tnr_str *tnr_error_code(const tnr_error *error) { return tnr_str_retain(error->code); }

// Takes over the message. The error holds its own reference by the time the caller's is released.
void tnr_throw_error(int32_t kind, tnr_str *message) {
    tnr_error *e = error_make(kind, message);
    tnr_str_release(message);
    throw_error_obj(e);
}

void tnr_throw_error_msg(int32_t kind, const uint8_t *bytes, size_t length) {
    tnr_throw_error(kind, tnr_str_new(bytes, length));
}

void tnr_throw_error_msg_code(int32_t kind, const uint8_t *bytes, size_t length, const char *code) {
    tnr_str *message = tnr_str_new(bytes, length);
    tnr_error *e = error_make(kind, message);
    tnr_str_release(message);
    tnr_error_set_code(e, code);
    throw_error_obj(e);
}

// Borrows both strings, unlike tnr_throw_error, which takes over its message.
void tnr_throw_node_coded(tnr_str *code, tnr_str *message, double kind) {
    // Truncated toward zero; anything that is not 0 to 4 is an Error.
    const int32_t k = kind_row(tnr_f64_to_i32_sat(kind));
    tnr_error *e = error_make(k, message);
    // An empty code counts as none, and the error's code field stays null.
    if (code != nullptr && code->len != 0) {
        tnr_str *old = e->code;
        e->code = tnr_str_retain(code);
        tnr_str_release(old);
    }
    throw_error_obj(e);
}

// Takes over both strings. The name selects the class that instanceof checks see, and also becomes
// the displayed name. A name outside the three tested here, such as "ReferenceError", gives a
// plain Error that carries that name.
void tnr_throw_error_named(tnr_str *name, tnr_str *message) {
    int32_t kind = tnr_error_kind_error;
    if (str_is(name, "TypeError")) {
        kind = tnr_error_kind_type;
    } else if (str_is(name, "RangeError")) {
        kind = tnr_error_kind_range;
    } else if (str_is(name, "SyntaxError")) {
        kind = tnr_error_kind_syntax;
    }
    tnr_error *e = error_make(kind, message);
    tnr_str_release(message);
    if (name != nullptr) {
        // Replaces the name set from the table, whose reference is dropped once the new one is in
        // place.
        tnr_str *old = e->name;
        e->name = name;  // taken over
        tnr_str_release(old);
    }
    throw_error_obj(e);
}

void tnr_undef_global_read(tnr_str *name) {
    const piece pieces[] = {piece_of(name), piece_of(" is not defined")};
    // For the name x the message reads "x is not defined". The name itself is only borrowed, while
    // the two new strings are handed over to the throw.
    tnr_str *message = join_pieces(pieces);
    tnr_throw_error_named(str_of("ReferenceError"), message);
}

// ---- DOMException ----------------------------------------------------------

tnr_error *tnr_domex_alloc(void) { return error_block(sizeof(tnr_domex), tnr_error_kind_domex); }

double tnr_domex_code(const tnr_error *domex) noexcept { return reinterpret_cast<const tnr_domex *>(domex)->legacy_code; }

bool tnr_domex_has_cause(const tnr_error *domex) noexcept {
    return reinterpret_cast<const tnr_domex *>(domex)->has_cause != 0;
}

// An exact, case-sensitive search through the table: "AbortError" gives 20, and a null or unlisted
// name gives 0.
double tnr_domex_code_of(const tnr_str *name) noexcept {
    if (name == nullptr) return 0;
    for (const tnr_domex_code_row &row : tnr_domex_codes) {
        if (str_is(name, row.name)) return row.code;
    }
    return 0;
}

void tnr_throw_domex(const char *name, const char *message) {
    tnr_throw_domex_str(name, str_of(message != nullptr ? message : ""));
}

// Takes over the message but copies the name. The fields are written directly, without releasing
// old ones, because the new block starts zeroed. That also leaves the error with no cause.
void tnr_throw_domex_str(const char *name, tnr_str *message) {
    tnr_error *e = tnr_domex_alloc();
    auto *d = reinterpret_cast<tnr_domex *>(e);
    e->name = str_of(name != nullptr ? name : "");
    e->message = message != nullptr ? message : tnr_str_new(nullptr, 0);  // taken over
    // Derived from the name just stored, so the two agree; a name not in the table gets 0.
    d->legacy_code = tnr_domex_code_of(e->name);
    throw_error_obj(e);
}

void tnr_domex_install_cause_drop(tnr_domex_cause_drop_fn fn) noexcept { tnr_domex_cause_drop = fn; }

}  // extern "C"
