// Console printing and raw writes; the rules are in tnr_console.h.

#include "runtime/host/tnr_console.h"

#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <cmath>
#include <cstdio>

namespace {

void put_arg(FILE *stream, const tnr_console_arg &arg) {
    switch (arg.tag) {
    case tnr_console_number: {
        const double x = arg.payload.f64;
        // -0 == 0.0 is true, so the sign bit has to tell them apart; the Number text would be "0"
        // for both.
        if (x == 0.0 && std::signbit(x)) {
            std::fputs("-0", stream);
            return;
        }
        char text[tnr_num_buffer_size];
        const size_t n = tnr_f64_to_str(text, x);
        std::fwrite(text, 1, n, stream);
        return;
    }
    case tnr_console_string: {
        const tnr_str *s = arg.payload.str;
        if (s == nullptr) tnr_trap("tarnlex: internal error: console string argument is null\n");
        if (s->len != 0) std::fwrite(s->bytes, 1, s->len, stream);
        return;
    }
    case tnr_console_boolean:
        // Only the low byte counts: a word of 0x100 prints false.
        std::fputs((arg.payload.word & 0xFF) != 0 ? "true" : "false", stream);
        return;
    default:
        return;  // an unknown tag prints nothing
    }
}

void print_line(FILE *stream, double count, const tnr_console_arg *args) {
    uint64_t n = 0;
    // The count arrives as a double and must be a whole index before it can bound the loop. The
    // check on args follows, since a null args is accepted only when there is nothing to print.
    if (!tnr_f64_exact_index(count, &n)) tnr_trap("tarnlex: internal error: console argument count is not a count\n");
    if (n != 0 && args == nullptr) tnr_trap("tarnlex: internal error: console arguments are null\n");
    for (uint64_t i = 0; i < n; ++i) {
        // The space goes before each argument after the first, so the separator never trails the
        // line.
        if (i != 0) std::fputc(' ', stream);
        put_arg(stream, args[i]);
    }
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

TNR_API void tnr_console_log(double count, const tnr_console_arg *args) { print_line(stdout, count, args); }

TNR_API void tnr_console_error(double count, const tnr_console_arg *args) {
    std::fflush(stdout);
    print_line(stderr, count, args);
}

TNR_API int32_t tnr_stdio_write(int32_t fd, const uint8_t *data, uint64_t length) {
    FILE *stream = stdout;
    if (fd == 2) {
        std::fflush(stdout);
        stream = stderr;
    }
    if (length != 0) {
        if (data == nullptr) tnr_trap("tarnlex: internal error: write of a null span with nonzero length\n");
        std::fwrite(data, 1, length, stream);
    }
    // Flushing here keeps this output in step with the console calls, which use the same two C
    // streams.
    return std::fflush(stream);
}

namespace {
const tnr_str *need_text(const tnr_str *text) {
    if (text == nullptr) tnr_trap("tarnlex: internal error: stream write of a null string\n");
    return text;
}
}  // namespace

TNR_API bool tnr_process_stdout_write(const tnr_str *text) {
    need_text(text);
    tnr_stdio_write(1, text->bytes, text->len);
    // The flush result is dropped, so true says only that the write was attempted.
    return true;
}

TNR_API bool tnr_process_stderr_write(const tnr_str *text) {
    need_text(text);
    tnr_stdio_write(2, text->bytes, text->len);
    return true;
}

TNR_API bool tnr_proc_stream_write(const tnr_str *text, double fd) {
    need_text(text);
    // Folding the number to 1 or 2 first gives tnr_stdio_write a known descriptor: 2.9 truncates
    // to 2 and goes to standard error, 3 goes to standard output.
    tnr_stdio_write(tnr_f64_to_i32_sat(fd) == 2 ? 2 : 1, text->bytes, text->len);
    return true;
}
