#pragma once
// Process services for programs on the runtime: process facts, the
// environment, signals and kill, uptime and the high-resolution clock, CPU
// and resource use, free memory, terminal facts and raw mode, exit, and the
// session cleanup that the core's full reset runs.
//
// Cached facts. The argument vector (["tarnlex"]), the platform ("linux"),
// the architecture (uname's machine in the script language's words, "x64" on
// x86_64), the language version ("24.0.0"), the linked OpenSSL's version and
// the executable path are each built on first request and held until
// tnr_lib_session_cleanup, which releases them (argument vector, platform,
// executable path, architecture, node version, openssl version) and leaves
// every cache null. The next request builds a fresh value.
//
// Load-time work: a static initialiser of this library fixes the uptime
// anchor (the monotonic clock in milliseconds) and installs
// tnr_lib_session_cleanup as the core's session-cleanup hook. Nothing calls
// into the host library, so it must be linked whole for that to run.
//
// Signals are this platform's (<signal.h>): one table of 30 rows, searched by
// name for tnr_signal_from_name and by number (first match) for
// tnr_signal_name, so SIGIOT reads as 6 and 6 reads back as SIGABRT.
//
// Failures: failed system queries give the neutral value each function names
// (0, -1, an empty path, null), never an exception. Pending exceptions: the
// pid TypeError and "Unknown signal" of kill, kill's own Error, the
// prevValue RangeError, raw mode without a terminal, chdir's file-system
// error and the NUL-byte TypeError of texts handed to the system. Traps: an
// unreadable working directory and exhausted memory.
//
// Ownership: strings and arrays passed in are borrowed; every string or
// array returned is a new reference the caller releases (cached facts come
// with one reference added). Single-threaded like the rest of the runtime;
// the thread CPU figures are those of the calling thread.

#include "runtime/core/tnr_base.h"

#include <termios.h>

struct tnr_str;
struct tnr_arr;

typedef void (*tnr_exit_hook_fn)(double code);
typedef void (*tnr_stdin_destroy_fn)(void);

// ---- Process-wide state -------------------------------------------------------

TNR_API tnr_arr *tnr_argv_arr;
TNR_API tnr_str *tnr_platform_str;
TNR_API tnr_str *tnr_arch_str;
TNR_API tnr_str *tnr_versions_node_str;
TNR_API tnr_str *tnr_versions_openssl_str;
TNR_API tnr_str *tnr_exec_path_str;
TNR_API double tnr_uptime_t0_ms;
// 0 until tnr_process_exit starts, then 1.
TNR_API uint8_t tnr_process_in_exit;
// Called by tnr_process_exit with the code before standard output is flushed;
// the embedding program may set it, nothing in the module does.
TNR_API tnr_exit_hook_fn tnr_process_exit_hook;
// Called by tnr_process_stdin_destroy; nothing in the module sets it.
TNR_API tnr_stdin_destroy_fn tnr_stdin_destroy_hook;
// Standard input's settings from before raw mode was first switched on:
// saved once, never replaced.
TNR_API struct termios tnr_stdin_cooked;
TNR_API uint8_t tnr_stdin_cooked_saved;

// Room for the executable path and the working directory.
inline constexpr size_t tnr_process_path_max = 4096;
// Rows of the signal table.
inline constexpr size_t tnr_signal_rows = 30;
// Resource-usage fields of tnr_process_rusage.
inline constexpr int32_t tnr_rusage_fields = 16;

struct tnr_signal_row {
    const char *name;
    int32_t number;
};
TNR_API const tnr_signal_row tnr_signal_table[tnr_signal_rows];

// ---- Process facts (each new) ---------------------------------------------------

TNR_API tnr_arr *tnr_process_argv(void);
TNR_API double tnr_lib_arg_count(void);  // always 0
// There is no valid index: every call traps as a RangeError.
TNR_API tnr_str *tnr_lib_arg(double index);
TNR_API tnr_str *tnr_process_platform(void);
TNR_API tnr_str *tnr_process_arch(void);
TNR_API tnr_str *tnr_process_versions_node(void);
TNR_API tnr_str *tnr_process_versions_openssl(void);
// /proc/self/exe resolved with realpath; the unresolved link when resolution
// fails; empty when the link cannot be read.
TNR_API tnr_str *tnr_process_exec_path(void);
TNR_API double tnr_process_pid(void);
TNR_API double tnr_process_getuid(void);
TNR_API double tnr_process_getgid(void);
// Traps "tarnlex: process.cwd() failed\n" when it cannot be read.
TNR_API tnr_str *tnr_process_cwd(void);
// Borrowed: path. Raises the file-system error (syscall "chdir") on failure.
TNR_API void tnr_process_chdir(const tnr_str *path);
// A negative mask only reads; otherwise the truncated mask is set. Returns
// the previous mask.
TNR_API double tnr_process_umask(double mask);

// ---- Environment (names and values borrowed) ---------------------------------------

// New, or null when the variable is not set.
TNR_API tnr_str *tnr_env_get(const tnr_str *name);
// 0 on success, -1 on failure.
TNR_API int32_t tnr_env_set(const tnr_str *name, const tnr_str *value);
TNR_API int32_t tnr_env_unset(const tnr_str *name);
// New string array: names and values alternating, in the environment's
// order; an entry without "=" or with an empty name is skipped.
TNR_API tnr_arr *tnr_env_pairs(void);

// ---- Signals and kill ----------------------------------------------------------------

// Exact, case-sensitive name (with "SIG"); -1 when absent. Borrowed: name.
TNR_API int32_t tnr_signal_from_name(const tnr_str *name);
// A static text, or null when the number has no row.
TNR_API const char *tnr_signal_name(int32_t number);
// Sends the truncated signal number to pid; false with an exception pending
// on failure.
TNR_API bool tnr_process_kill(double pid, double signal);
// Borrowed: name.
TNR_API bool tnr_process_kill_named(double pid, const tnr_str *name);

// ---- Time, CPU and memory ------------------------------------------------------------

TNR_API void tnr_uptime_anchor_init(void);
TNR_API double tnr_process_uptime(void);  // seconds since the anchor
TNR_API double tnr_perf_now(void);        // milliseconds since the anchor
// Microseconds of CPU time of the process / the calling thread; 0 on failure.
TNR_API double tnr_cpu_user(void);
TNR_API double tnr_cpu_system(void);
TNR_API double tnr_thread_cpu_user(void);
TNR_API double tnr_thread_cpu_system(void);
TNR_API void tnr_cpu_prev_validate(double user, double system);
TNR_API double tnr_cpu_user_diff(double prev);
TNR_API double tnr_cpu_system_diff(double prev);
TNR_API double tnr_thread_cpu_user_diff(double prev);
TNR_API double tnr_thread_cpu_system_diff(double prev);
// Field 0 to 15 of the process's resource usage (maximum resident size in
// KiB as Linux reports it); anything else, or a failed query, gives 0.
TNR_API double tnr_process_rusage(double index);
TNR_API double tnr_constrained_memory(void);  // 0
// Bytes of available memory (MemAvailable); 0 when it cannot be read.
TNR_API double tnr_available_memory(void);

// ---- Exit ----------------------------------------------------------------------------

TNR_API TNR_NORETURN void tnr_process_exit(double code);
TNR_API bool tnr_process_exiting(void);

// ---- Terminal --------------------------------------------------------------------------

TNR_API bool tnr_process_is_tty(double fd);
TNR_API double tnr_process_columns(double fd);
// 0 on success (or the failing call's result); 1 when switching off with
// nothing saved; a TypeError pending and -1 when standard input is no
// terminal.
TNR_API int32_t tnr_process_stdin_set_raw_mode(int32_t on);
TNR_API void tnr_process_stdin_destroy(void);
TNR_API void tnr_note_abandoned_fibers(void *fibers, double count);

// ---- Reset ---------------------------------------------------------------------------

// Releases the six cached facts; never traps.
TNR_API void tnr_lib_session_cleanup(void);
