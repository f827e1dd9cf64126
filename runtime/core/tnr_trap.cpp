// Traps, the panic sink and the reset registry. See tnr_trap.h.

#include "runtime/core/tnr_trap.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {

// Turns a fatal fault into one record for the host and a C++ throw that leaves the call. The
// raising functions pass a message and their caller's address to tnr_library_trap_deliver, which
// sets the poisoned flag, picks a code, builds the record in a static buffer, calls the installed
// sink and throws. The sink and the entry symbol must be in place before a trap for the record to
// reach the host and carry a name. Reset hooks are kept in a fixed array beside this state, and
// overflowing it is itself a trap.
tnr_panic_sink tnr_library_sink = nullptr;
void *tnr_library_sink_ctx = nullptr;
const char *tnr_library_entry_symbol = nullptr;
uint8_t tnr_library_poisoned = 0;
tnr_reset_fn tnr_library_resets[tnr_library_max_resets] = {};
uint32_t tnr_library_nresets = 0;

// The text must match from its first byte: "tarnlex: out of memory\n" takes TN4017, while
// "tarnlex: oops" matches no row and falls back to k_other_code.
const tnr_trap_kind tnr_library_trap_kinds[8] = {
    {"Uncaught ", "TN4013"},
    {"tarnlex: RangeError: ", "TN4014"},
    {"tarnlex: TypeError: ", "TN4015"},
    {"tarnlex: SyntaxError: ", "TN4016"},
    {"tarnlex: out of memory", "TN4017"},
    {"tarnlex: internal error: ", "TN4018"},
    {"tarnlex: library callback ", "TN4025"},
    {"tarnlex: library entry ", "TN4026"},
};
const tnr_trap_overlay *tnr_library_trap_overlays = nullptr;
size_t tnr_library_trap_overlays_len = 0;

}  // extern "C"

namespace {

constexpr const char k_other_code[] = "TN4019";
constexpr uint8_t k_record_start = 0x01;
constexpr uint8_t k_separator = 0x1F;

uint8_t g_record[tnr_trap_record_max];
char g_format[tnr_trap_format_max];
// Set while the sink runs: a trap raised from inside the sink skips the sink
// (the static record is in use) and only unwinds.
bool g_in_sink = false;

bool begins_with(const uint8_t *message, size_t length, const char *prefix) {
    const size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(message, prefix, n) == 0;
}

// Largest cut of text[0, length) no longer than room that ends at a UTF-8
// character boundary (a continuation byte never starts the dropped tail).
size_t utf8_cut(const uint8_t *text, size_t length, size_t room) {
    if (length <= room) return length;
    size_t n = room;
    for (int back = 0; back < 3 && n > 0 && (text[n] & 0xC0) == 0x80; ++back) --n;
    if ((text[n] & 0xC0) == 0x80) return room;  // not UTF-8 here: plain byte cut
    return n;
}

TNR_NORETURN void unwind(bool delivered) {
    throw tnr_trap_unwind{static_cast<uint8_t>(delivered ? 1 : 0)};
}

}  // namespace

extern "C" {

void tnr_library_set_sink(tnr_panic_sink sink, void *context) {
    tnr_library_sink = sink;
    // Removing the sink also drops the context, so no stale host pointer stays behind.
    tnr_library_sink_ctx = sink != nullptr ? context : nullptr;
}

__attribute__((noinline)) void tnr_library_register_reset(tnr_reset_fn fn) {
    if (fn == nullptr) return;
    for (uint32_t i = 0; i < tnr_library_nresets; ++i) {
        if (tnr_library_resets[i] == fn) return;
    }
    // The deliver call does not return, so the store below never runs with a full array.
    if (tnr_library_nresets >= tnr_library_max_resets) {
        static const char k_msg[] = "tarnlex: internal error: library reset registry overflow\n";
        tnr_library_trap_deliver(reinterpret_cast<const uint8_t *>(k_msg), sizeof k_msg - 1,
                                 reinterpret_cast<uint64_t>(__builtin_return_address(0)));
    }
    tnr_library_resets[tnr_library_nresets++] = fn;
}

// Hooks stay registered afterwards, so a later run calls them again. A hook that traps leaves the
// ones after it uncalled.
void tnr_library_run_resets(void) {
    // A hook may register another; the count is read afresh each step.
    for (uint32_t i = 0; i < tnr_library_nresets; ++i) tnr_library_resets[i]();
}

void tnr_library_trap_deliver(const uint8_t *message, size_t length, uint64_t where) {
    // Set before the nested-trap exit below, so a trap raised inside the sink poisons the runtime
    // too.
    tnr_library_poisoned = 1;
    if (message == nullptr) length = 0;
    if (g_in_sink) unwind(false);

    const uint8_t *record = message;
    size_t record_len = length;
    // Testing length first keeps a null message from being read. A ready-made record skips
    // classification, overlays and the size limit, and the sink gets the caller's own pointer.
    if (length == 0 || message[0] != k_record_start) {
        const char *code = k_other_code;
        if (length != 0) {
            for (const tnr_trap_kind &kind : tnr_library_trap_kinds) {
                if (begins_with(message, length, kind.prefix)) {
                    code = kind.code;
                    break;
                }
            }
        }
        const char *hint = nullptr;
        // The overlay is looked up by the code already chosen, so a replacement message cannot
        // change the code. The first matching row wins.
        for (size_t i = 0; i < tnr_library_trap_overlays_len; ++i) {
            const tnr_trap_overlay &row = tnr_library_trap_overlays[i];
            if (std::strcmp(row.code, code) == 0) {
                if (row.message != nullptr) {
                    message = reinterpret_cast<const uint8_t *>(row.message);
                    length = std::strlen(row.message);
                }
                hint = row.hint;
                break;
            }
        }

        // Room after the leading 0x01. The code is always six bytes; the
        // entry name is one of the program's export names and is kept whole
        // unless it alone would not fit the record (then it is cut too).
        constexpr size_t room = tnr_trap_record_max - 1;
        const char *entry = tnr_library_entry_symbol != nullptr ? tnr_library_entry_symbol : "";
        const size_t code_len = std::strlen(code);
        size_t entry_len = std::strlen(entry);
        // The 2 covers the separators before the code and the entry name. With a six-byte code the
        // name may take 2047 - 6 - 2 = 2039 bytes.
        entry_len = utf8_cut(reinterpret_cast<const uint8_t *>(entry), entry_len, room - code_len - 2);
        size_t hint_len = hint != nullptr ? std::strlen(hint) : 0;
        // A hint is dropped whole, never cut, and only when it would not fit beside an empty
        // message. Otherwise it takes its space from the message.
        if (hint != nullptr && code_len + entry_len + hint_len + 3 > room) {
            hint = nullptr;
            hint_len = 0;
        }
        const size_t fixed = code_len + entry_len + 2 + (hint != nullptr ? hint_len + 1 : 0);
        // The entry cut and the hint test keep fixed <= room, so the subtraction cannot wrap. With
        // a 20-byte entry and a 100-byte hint, fixed is 6 + 20 + 2 + 101 = 129, leaving 1918 bytes
        // for the message.
        const size_t msg_len = utf8_cut(message, length, room - fixed);

        uint8_t *out = g_record;
        *out++ = k_record_start;
        for (size_t i = 0; i < msg_len; ++i) {
            // Replacing byte for byte keeps the length at msg_len and lets a reader split the
            // record on 0x1F. Both values are ASCII, so no multi-byte character is damaged.
            const uint8_t c = message[i];
            *out++ = (c == k_record_start || c == k_separator) ? 0x20 : c;
        }
        *out++ = k_separator;
        std::memcpy(out, code, code_len);
        out += code_len;
        *out++ = k_separator;
        std::memcpy(out, entry, entry_len);
        out += entry_len;
        if (hint != nullptr) {
            *out++ = k_separator;
            std::memcpy(out, hint, hint_len);
            out += hint_len;
        }
        record = g_record;
        record_len = static_cast<size_t>(out - g_record);
    }

    if (tnr_library_sink != nullptr) {
        // The destructor clears the flag even when the sink exits by an exception; otherwise later
        // traps would skip the sink.
        struct in_sink {
            in_sink() { g_in_sink = true; }
            ~in_sink() { g_in_sink = false; }
        } guard;
        // A record built here sits in g_record, which the next trap overwrites, so a sink that
        // keeps it must copy it.
        tnr_library_sink(tnr_library_sink_ctx, record, record_len, where);
    }
    // Reached without a sink as well, so delivered = 1 does not prove that a host saw the record.
    unwind(true);
}

// Kept out of line so that the return address is the place that raised the trap, not a frame
// further out.
__attribute__((noinline)) void tnr_trap(const char *message) {
    const size_t length = message != nullptr ? std::strlen(message) : 0;
    tnr_library_trap_deliver(reinterpret_cast<const uint8_t *>(message), length,
                             reinterpret_cast<uint64_t>(__builtin_return_address(0)));
}

__attribute__((noinline)) void tnr_trap_len(const uint8_t *message, size_t length) {
    tnr_library_trap_deliver(message, length, reinterpret_cast<uint64_t>(__builtin_return_address(0)));
}

__attribute__((noinline)) void tnr_trap_fmt(const char *format, ...) {
    size_t length = 0;
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(g_format, sizeof g_format, format, args);
        va_end(args);
        // vsnprintf returns the untruncated length: 600 is clamped to 511, the bytes actually
        // stored before the NUL. A negative result leaves length at 0.
        if (n > 0) length = static_cast<size_t>(n) < sizeof g_format ? static_cast<size_t>(n) : sizeof g_format - 1;
    }
    tnr_library_trap_deliver(reinterpret_cast<const uint8_t *>(g_format), length,
                             reinterpret_cast<uint64_t>(__builtin_return_address(0)));
}

// Each name expands to its own function, so the return address points at that name's caller. The
// text is static, so reporting needs no heap.
#define TNR_DEFINE_OOM(name)                                                                        \
    __attribute__((noinline)) void name(void) {                                                     \
        static const char k_msg[] = "tarnlex: out of memory\n";                                     \
        tnr_library_trap_deliver(reinterpret_cast<const uint8_t *>(k_msg), sizeof k_msg - 1,        \
                                 reinterpret_cast<uint64_t>(__builtin_return_address(0)));          \
    }
TNR_DEFINE_OOM(tnr_oom)
TNR_DEFINE_OOM(tnr_arr_oom)
TNR_DEFINE_OOM(tnr_map_oom)
TNR_DEFINE_OOM(tnr_error_oom)
#undef TNR_DEFINE_OOM

void tnr_library_unwind(void) { unwind(false); }

}  // extern "C"
