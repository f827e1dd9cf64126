// Process services; the rules are in tnr_process.h.

#include "runtime/host/tnr_process.h"

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_entry.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_num.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"
#include "runtime/host/tnr_codec.h"
#include "runtime/host/tnr_errno.h"
#include "runtime/host/tnr_hostarg.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

// Gives programs their view of the process: arguments, platform facts, environment, signals,
// clocks, resource use, exit and terminal mode. Facts that stay the same are built on first
// request, kept in global slots and handed out with an extra reference until
// tnr_lib_session_cleanup empties the slots. A static object sets the uptime anchor and registers
// that cleanup at load time, before any clock is read. Bad arguments mostly become pending
// exceptions with a neutral return value, so callers have to check for one before trusting the
// result. Exit and raw input mode keep their state in globals that the cleanup does not touch.
extern char **environ;

// This slot and the string slots below each own one reference. Null means not built yet, or
// released by the cleanup.
tnr_arr *tnr_argv_arr = nullptr;
tnr_str *tnr_platform_str = nullptr;
tnr_str *tnr_arch_str = nullptr;
tnr_str *tnr_versions_node_str = nullptr;
tnr_str *tnr_versions_openssl_str = nullptr;
tnr_str *tnr_exec_path_str = nullptr;
double tnr_uptime_t0_ms = 0.0;
uint8_t tnr_process_in_exit = 0;
tnr_exit_hook_fn tnr_process_exit_hook = nullptr;
tnr_stdin_destroy_fn tnr_stdin_destroy_hook = nullptr;
// Holds the terminal settings from before raw mode and is meaningful only while
// tnr_stdin_cooked_saved is 1.
struct termios tnr_stdin_cooked;
uint8_t tnr_stdin_cooked_saved = 0;

// SIGIOT follows SIGABRT so that a search by number finds SIGABRT first.
const tnr_signal_row tnr_signal_table[tnr_signal_rows] = {
    {"SIGHUP", SIGHUP},       {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT},   {"SIGILL", SIGILL},
    {"SIGABRT", SIGABRT},     {"SIGIOT", SIGIOT},       {"SIGFPE", SIGFPE},     {"SIGKILL", SIGKILL},
    {"SIGSEGV", SIGSEGV},     {"SIGTERM", SIGTERM},     {"SIGWINCH", SIGWINCH}, {"SIGTRAP", SIGTRAP},
    {"SIGBUS", SIGBUS},       {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},   {"SIGPIPE", SIGPIPE},
    {"SIGALRM", SIGALRM},     {"SIGCHLD", SIGCHLD},     {"SIGCONT", SIGCONT},   {"SIGSTOP", SIGSTOP},
    {"SIGTSTP", SIGTSTP},     {"SIGTTIN", SIGTTIN},     {"SIGTTOU", SIGTTOU},   {"SIGURG", SIGURG},
    {"SIGXCPU", SIGXCPU},     {"SIGXFSZ", SIGXFSZ},     {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
    {"SIGSYS", SIGSYS},       {"SIGIO", SIGIO},
};

namespace {

// A system text (path, variable, name) as a runtime string: the bytes are
// not promised to be UTF-8, so malformed sequences become U+FFFD.
tnr_str *sys_text(const char *text, size_t length) {
    return tnr_str_from_utf8_lossy(reinterpret_cast<const uint8_t *>(text), length);
}
tnr_str *sys_text(const char *text) { return sys_text(text, std::strlen(text)); }

// Takes the bytes as they are, without the UTF-8 repair of sys_text, so it is used only for texts
// fixed in this code.
tnr_str *ascii_text(const char *text) {
    return tnr_str_new(reinterpret_cast<const uint8_t *>(text), std::strlen(text));
}

// A cached fact handed out with one more reference (immortals unchanged).
tnr_str *cached(tnr_str **slot, tnr_str *(*build)()) {
    // The slot is filled only after build returns. If building is cut short by an exception, the
    // slot stays null and the next call tries again.
    if (*slot == nullptr) *slot = build();
    return tnr_str_retain(*slot);
}

void release_str(tnr_str **slot) {
    // The slot is emptied before the release, so it never points to a string that may already be
    // gone.
    tnr_str *s = *slot;
    *slot = nullptr;
    tnr_str_release(s);
}

// The script language's names for uname's machine field; any other machine
// is shown as the system names it.
struct arch_row {
    const char *machine;
    const char *arch;
};
constexpr arch_row k_arch_rows[] = {
    {"x86_64", "x64"},   {"amd64", "x64"},     {"i386", "ia32"},      {"i486", "ia32"},
    {"i586", "ia32"},    {"i686", "ia32"},     {"aarch64", "arm64"},  {"arm64", "arm64"},
    {"armv6l", "arm"},   {"armv7l", "arm"},    {"armv8l", "arm"},     {"ppc64le", "ppc64"},
    {"ppc64", "ppc64"},  {"ppc", "ppc"},       {"s390x", "s390x"},    {"s390", "s390"},
    {"riscv64", "riscv64"}, {"loongarch64", "loong64"}, {"mips", "mips"}, {"mipsel", "mipsel"},
};

// "armv7l" is found in the table and gives "arm"; a machine that is not listed keeps its own name,
// and a failed uname gives an empty text.
tnr_str *build_arch() {
    struct utsname u;
    if (uname(&u) != 0) return ascii_text("");
    for (const arch_row &row : k_arch_rows) {
        if (std::strcmp(u.machine, row.machine) == 0) return ascii_text(row.arch);
    }
    return sys_text(u.machine);
}

tnr_str *build_platform() { return ascii_text("linux"); }
tnr_str *build_node_version() { return ascii_text("24.0.0"); }
// Asks the OpenSSL library in use at run time, which can differ from the headers this was built
// with.
tnr_str *build_openssl_version() { return sys_text(OpenSSL_version(OPENSSL_VERSION_STRING)); }

tnr_str *build_exec_path() {
    char link[tnr_process_path_max];
    const ssize_t n = readlink("/proc/self/exe", link, sizeof link);
    // A link that fills the buffer may have been cut: it would name another
    // file, so it counts as unreadable.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof link) return ascii_text("");
    // readlink writes no NUL. The length test above leaves at least one byte free for it.
    link[n] = '\0';
    char *resolved = realpath(link, nullptr);
    // realpath fails when the file is no longer at that path, for instance after being deleted
    // while running; the link text is then returned as read.
    if (resolved == nullptr) return sys_text(link, static_cast<size_t>(n));
    tnr_str *s = nullptr;
    // realpath allocated the text with malloc, so it has to be freed on the exception path as well
    // as the normal one.
    try {
        s = sys_text(resolved);
    } catch (...) {
        std::free(resolved);
        throw;
    }
    std::free(resolved);
    return s;
}

double monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // fma rounds once instead of after both the product and the sum. 12 s and 345678900 ns give
    // 12000 + 345.6789 = 12345.6789 ms.
    return std::fma(static_cast<double>(ts.tv_sec), 1000.0, static_cast<double>(ts.tv_nsec) / 1e6);
}

// Fixes the uptime anchor and installs the session cleanup when the module
// (or a program linking the library whole) is loaded.
struct load_time_work {
    // Runs during static initialisation. The anchor global has a constant initial value, so it is
    // already in place and cannot be reset afterwards.
    load_time_work() noexcept {
        tnr_uptime_anchor_init();
        tnr_library_session_cleanup = &tnr_lib_session_cleanup;
    }
};
const load_time_work k_load_time_work;

}  // namespace

// ---- Process facts ------------------------------------------------------------

tnr_arr *tnr_process_argv(void) {
    // If nothing has filled the slot, the argument list is the single text "tarnlex". The array is
    // stored only once it is complete.
    if (tnr_argv_arr == nullptr) {
        tnr_arr *a = tnr_arr_new(tnr_arr_str, 1);
        tnr_arr_push_ref(a, ascii_text("tarnlex"));
        tnr_argv_arr = a;
    }
    // Callers share one array, so a change made through one reference is seen through the others.
    return static_cast<tnr_arr *>(tnr_arr_retain_v(tnr_argv_arr));
}

double tnr_lib_arg_count(void) { return 0.0; }

// The count above is fixed at 0, so every index is out of bounds and the call always traps. The
// number is formatted first so that the message shows the index as passed.
tnr_str *tnr_lib_arg(double index) {
    char text[tnr_num_buffer_size];
    tnr_f64_to_str(text, index);
    tnr_trap_fmt("tarnlex: RangeError: argument index %s out of bounds (count 0)\n", text);
}

tnr_str *tnr_process_platform(void) { return cached(&tnr_platform_str, build_platform); }
tnr_str *tnr_process_arch(void) { return cached(&tnr_arch_str, build_arch); }
tnr_str *tnr_process_versions_node(void) { return cached(&tnr_versions_node_str, build_node_version); }
tnr_str *tnr_process_versions_openssl(void) { return cached(&tnr_versions_openssl_str, build_openssl_version); }
tnr_str *tnr_process_exec_path(void) { return cached(&tnr_exec_path_str, build_exec_path); }

double tnr_process_pid(void) { return static_cast<double>(getpid()); }
double tnr_process_getuid(void) { return static_cast<double>(getuid()); }
double tnr_process_getgid(void) { return static_cast<double>(getgid()); }

tnr_str *tnr_process_cwd(void) {
    char buffer[tnr_process_path_max];
    // Fails when the path does not fit the buffer or the directory has been removed; this is a
    // trap that a program cannot catch.
    if (getcwd(buffer, sizeof buffer) == nullptr) tnr_trap("tarnlex: process.cwd() failed\n");
    return sys_text(buffer);
}

void tnr_process_chdir(const tnr_str *path) {
    const char *text = tnr_host_path(path, "directory");
    // Null means tnr_host_path has already raised the exception, so nothing more is reported.
    if (text == nullptr) return;
    // errno is read straight after the failed call, before other work can change it. The original
    // string goes along for the error.
    if (chdir(text) != 0) tnr_fs_throw_str(errno, "chdir", path);
}

double tnr_process_umask(double mask) {
    // NaN only reads, like a negative mask: truncating it to 0 would quietly
    // make every new file world-writable.
    if (!(mask >= 0.0)) {
        // The system has no call that only reads the mask, so it is replaced and put back at once.
        const mode_t old = umask(0);
        umask(old);
        return static_cast<double>(old);
    }
    // Large values saturate before the low 12 bits are kept, so the cast to mode_t is always in
    // range. The previous mask is returned: 18, octal 022, takes effect while the old value comes
    // back.
    return static_cast<double>(umask(static_cast<mode_t>(tnr_f64_to_u32_sat(mask) & 07777)));
}

// ---- Environment ---------------------------------------------------------------

tnr_str *tnr_env_get(const tnr_str *name) {
    const char *key = tnr_host_cstr(name, "name");
    // Null has two meanings for the caller: with a pending exception the name was refused, without
    // one the variable is not set.
    if (key == nullptr) return nullptr;
    const char *value = std::getenv(key);
    return value == nullptr ? nullptr : sys_text(value);
}

int32_t tnr_env_set(const tnr_str *name, const tnr_str *value) {
    const char *key = tnr_host_cstr(name, "name");
    if (key == nullptr) return -1;
    const char *text = tnr_host_cstr(value, "value");
    if (text == nullptr) return -1;
    // setenv refuses an empty name or one containing "=", which gives -1 without an exception
    // being raised here. The two checks above also give -1, but with one pending.
    return setenv(key, text, 1) == 0 ? 0 : -1;
}

int32_t tnr_env_unset(const tnr_str *name) {
    const char *key = tnr_host_cstr(name, "name");
    if (key == nullptr) return -1;
    // Removing a variable that does not exist succeeds and gives 0.
    return unsetenv(key) == 0 ? 0 : -1;
}

// Returns a flat list in which each name is followed by its value, so the length is always even.
// "A=b=c" is split at its first "=" into "A" and "b=c".
tnr_arr *tnr_env_pairs(void) {
    tnr_arr *pairs = tnr_arr_new(tnr_arr_str, 0);
    try {
        for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            const char *e = *entry;
            const char *eq = std::strchr(e, '=');
            // Entries without "=" or with an empty name cannot form a pair and are left out.
            if (eq == nullptr || eq == e) continue;
            tnr_arr_push_ref(pairs, sys_text(e, static_cast<size_t>(eq - e)));
            tnr_arr_push_ref(pairs, sys_text(eq + 1));
        }
    } catch (...) {
        // Converting a text or growing the array may fail halfway; the partial list is released
        // before the exception goes on.
        tnr_arr_release(pairs);
        throw;
    }
    return pairs;
}

// ---- Signals and kill ------------------------------------------------------------

int32_t tnr_signal_from_name(const tnr_str *name) {
    if (name == nullptr) return -1;
    for (const tnr_signal_row &row : tnr_signal_table) {
        const size_t n = std::strlen(row.name);
        // The length is compared first, so prefixes and names with embedded NUL bytes do not
        // match. Case matters: "sigint" is not found.
        if (name->len == n && std::memcmp(name->bytes, row.name, n) == 0) return row.number;
    }
    return -1;
}

const char *tnr_signal_name(int32_t number) {
    for (const tnr_signal_row &row : tnr_signal_table) {
        if (row.number == number) return row.name;
    }
    return nullptr;
}

namespace {

bool pid_ok(double pid) {
    // The negated range test also catches NaN, for which both comparisons are false. Zero and
    // negative whole numbers pass, because kill uses them to address process groups.
    if (!(pid >= -2147483648.0 && pid <= 2147483647.0) || std::trunc(pid) != pid) {
        char text[tnr_num_buffer_size];
        tnr_f64_to_str(text, pid);
        tnr_host_throwf(tnr_error_kind_type, nullptr,
                        "The \"pid\" argument must be of type number. Received type number (%s)", text);
        return false;
    }
    return true;
}

bool send_signal(double pid, int32_t signal) {
    // pid_ok has already limited pid to whole int32 values, so the conversion changes nothing.
    // Signal 0 delivers nothing and only tests whether the target exists and may be signalled.
    if (kill(static_cast<pid_t>(tnr_f64_to_i32_sat(pid)), signal) == 0) return true;
    // Saved at once, because building the message may change errno.
    const int e = errno;
    const char *name = e == ESRCH ? "ESRCH" : e == EPERM ? "EPERM" : e == EINVAL ? "EINVAL" : nullptr;
    if (name != nullptr) {
        tnr_host_throwf(tnr_error_kind_error, name, "kill %s", name);
    } else {
        // Any other error has no code and shows its number in the message.
        tnr_host_throwf(tnr_error_kind_error, nullptr, "kill E%d", e);
    }
    return false;
}

}  // namespace

bool tnr_process_kill(double pid, double signal) {
    if (!pid_ok(pid)) return false;
    // The signal number is not compared with the table; one the system does not know comes back as
    // EINVAL and becomes an exception.
    return send_signal(pid, tnr_f64_to_i32_sat(signal));
}

bool tnr_process_kill_named(double pid, const tnr_str *name) {
    if (!pid_ok(pid)) return false;
    // The pid was checked first, so when both arguments are bad the program sees the pid error.
    // The table holds positive numbers only, so a negative result always means not found.
    const int32_t number = tnr_signal_from_name(name);
    if (number < 0) {
        tnr_host_text message;
        message.put("Unknown signal: ");
        // The bytes are added with their length rather than through a format, so a name holding
        // NUL bytes is shown whole. A null name leaves the text after the colon empty.
        if (name != nullptr) message.put(name->bytes, name->len);
        tnr_throw_error_msg(tnr_error_kind_type, message.bytes(), message.len);
        return false;
    }
    return send_signal(pid, number);
}

// ---- Time, CPU and memory -----------------------------------------------------------

void tnr_uptime_anchor_init(void) { tnr_uptime_t0_ms = monotonic_ms(); }
// Milliseconds since the anchor, while tnr_process_uptime gives seconds. Both use the monotonic
// clock, so setting the system time does not make them jump.
double tnr_perf_now(void) { return monotonic_ms() - tnr_uptime_t0_ms; }
double tnr_process_uptime(void) { return (monotonic_ms() - tnr_uptime_t0_ms) / 1000.0; }

namespace {

// 2 s and 500000 µs give 2500000.
double micros(const struct timeval &tv) {
    return static_cast<double>(tv.tv_sec) * 1e6 + static_cast<double>(tv.tv_usec);
}

// One field of getrusage(who): 0 user, 1 system; false when the query fails.
bool cpu_sample(int who, int field, double *out) {
    struct rusage ru;
    if (getrusage(who, &ru) != 0) return false;
    *out = micros(field == 0 ? ru.ru_utime : ru.ru_stime);
    return true;
}

// A failed query reads as 0, so callers cannot tell it from no CPU time used.
double cpu_or_zero(int who, int field) {
    double v = 0.0;
    return cpu_sample(who, field, &v) ? v : 0.0;
}

void check_prev(const char *which, double value) {
    // The upper bound rejects infinity, and NaN fails both comparisons; negative values fail the
    // first.
    if (value >= 0.0 && value <= DBL_MAX) return;
    char text[tnr_num_buffer_size];
    tnr_f64_to_str(text, value);
    tnr_host_throwf(tnr_error_kind_range, "ERR_INVALID_ARG_VALUE", "The property 'prevValue.%s' is invalid. Received %s",
                    which, text);
}

}  // namespace

double tnr_cpu_user(void) { return cpu_or_zero(RUSAGE_SELF, 0); }
double tnr_cpu_system(void) { return cpu_or_zero(RUSAGE_SELF, 1); }
double tnr_thread_cpu_user(void) { return cpu_or_zero(RUSAGE_THREAD, 0); }
double tnr_thread_cpu_system(void) { return cpu_or_zero(RUSAGE_THREAD, 1); }

void tnr_cpu_prev_validate(double user, double system) {
    check_prev("user", user);
    // Stops after the first bad property, so the error for user is not followed by a second one
    // for system.
    if (tnr_exc_pending()) return;
    check_prev("system", system);
}

// The four differences do not check prev themselves; tnr_cpu_prev_validate is the check meant to
// come first. All values are in microseconds.
double tnr_cpu_user_diff(double prev) { return tnr_cpu_user() - prev; }
double tnr_cpu_system_diff(double prev) { return tnr_cpu_system() - prev; }
double tnr_thread_cpu_user_diff(double prev) { return tnr_thread_cpu_user() - prev; }
double tnr_thread_cpu_system_diff(double prev) { return tnr_thread_cpu_system() - prev; }

double tnr_process_rusage(double index) {
    uint64_t i = 0;
    // A fraction, a negative number or an index past the end gives 0 instead of an error.
    // tnr_rusage_fields must not exceed the 16 entries of the array below, which this test
    // protects.
    if (!tnr_f64_exact_index(index, &i) || i >= static_cast<uint64_t>(tnr_rusage_fields)) return 0.0;
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return 0.0;
    // Linux reports ru_maxrss in KiB already.
    const long fields[] = {0,           0,           ru.ru_maxrss, ru.ru_ixrss,  ru.ru_idrss,   ru.ru_isrss,
                           ru.ru_minflt, ru.ru_majflt, ru.ru_nswap,  ru.ru_inblock, ru.ru_oublock, ru.ru_msgsnd,
                           ru.ru_msgrcv, ru.ru_nsignals, ru.ru_nvcsw, ru.ru_nivcsw};
    // The first two fields are times, returned in microseconds; their zeros in the array only keep
    // the later positions aligned.
    if (i == 0) return micros(ru.ru_utime);
    if (i == 1) return micros(ru.ru_stime);
    return static_cast<double>(fields[i]);
}

double tnr_constrained_memory(void) { return 0.0; }

double tnr_available_memory(void) {
    // The "e" flag closes the file on exec, so a child program started meanwhile does not inherit
    // it.
    FILE *f = std::fopen("/proc/meminfo", "re");
    if (f == nullptr) return 0.0;
    char line[256];
    double bytes = 0.0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned long long kib = 0;
        // Other lines fail to match the literal and convert nothing. "MemAvailable: 16384000 kB"
        // gives 16384000 × 1024 = 16777216000 bytes; without such a line the result stays 0.
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            bytes = static_cast<double>(kib) * 1024.0;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

// ---- Exit ------------------------------------------------------------------------------

void tnr_process_exit(double code) {
    // Set before the hook runs, so code called from it already sees tnr_process_exiting as true.
    tnr_process_in_exit = 1;
    if (tnr_process_exit_hook != nullptr) tnr_process_exit_hook(code);
    // _exit skips the flushing of stdio buffers, so text still waiting in stdout would be lost
    // without this. Exit handlers and static destructors do not run either.
    std::fflush(stdout);
    // The system keeps only the low 8 bits of the status, so 257 is seen by the parent as 1.
    _exit(static_cast<int32_t>(tnr_to_uint32(code)));
}

bool tnr_process_exiting(void) { return tnr_process_in_exit != 0; }

// ---- Terminal ----------------------------------------------------------------------------

bool tnr_process_is_tty(double fd) { return isatty(tnr_f64_to_i32_sat(fd)) == 1; }

double tnr_process_columns(double fd) {
    const int d = tnr_f64_to_i32_sat(fd);
    // -1 means not a terminal or no size available, while 0 can be a real answer from a terminal
    // that reports no width.
    if (isatty(d) != 1) return -1.0;
    struct winsize ws;
    if (ioctl(d, TIOCGWINSZ, &ws) != 0) return -1.0;
    return static_cast<double>(ws.ws_col);
}

int32_t tnr_process_stdin_set_raw_mode(int32_t on) {
    if (isatty(STDIN_FILENO) != 1) {
        tnr_host_throwf(tnr_error_kind_type, nullptr, "process.stdin.setRawMode is not a function");
        return -1;
    }
    if (on == 0) {
        // Without saved settings there is nothing to restore. The 1 keeps this case apart from the
        // 0 or -1 of tcsetattr.
        if (tnr_stdin_cooked_saved == 0) return 1;
        return tcsetattr(STDIN_FILENO, TCSADRAIN, &tnr_stdin_cooked);
    }
    struct termios t;
    const int got = tcgetattr(STDIN_FILENO, &t);
    if (got != 0) return got;
    // Only the first call saves. A second call while raw mode is on would read the raw settings
    // and lose the ones to go back to.
    if (tnr_stdin_cooked_saved == 0) {
        tnr_stdin_cooked = t;
        tnr_stdin_cooked_saved = 1;
    }
    // With ICRNL off, Enter arrives as CR rather than LF, and with IXON off Ctrl-S and Ctrl-Q
    // reach the program instead of pausing output.
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | INPCK | ISTRIP | ICRNL | IXON);
    t.c_oflag |= ONLCR;  // output processing stays on: line feeds still become CR LF
    t.c_cflag |= CS8;
    // Input is no longer echoed or collected into lines, and with ISIG off Ctrl-C arrives as byte
    // 3 instead of raising SIGINT.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    // A read waits for at least one byte and has no time limit, so single key presses come through
    // at once.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // TCSADRAIN lets pending output finish under the old settings and keeps input that has not
    // been read yet.
    return tcsetattr(STDIN_FILENO, TCSADRAIN, &t);
}

void tnr_process_stdin_destroy(void) {
    if (tnr_stdin_destroy_hook != nullptr) tnr_stdin_destroy_hook();
}

void tnr_note_abandoned_fibers(void *fibers, double count) {
    (void)fibers;
    (void)count;
}

// ---- Reset -------------------------------------------------------------------------------

void tnr_lib_session_cleanup(void) {
    tnr_arr *argv = tnr_argv_arr;
    tnr_argv_arr = nullptr;
    tnr_arr_release(argv);
    release_str(&tnr_platform_str);
    release_str(&tnr_exec_path_str);
    release_str(&tnr_arch_str);
    release_str(&tnr_versions_node_str);
    release_str(&tnr_versions_openssl_str);
}
