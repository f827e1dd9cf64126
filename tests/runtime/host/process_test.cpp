// Process services: console output and its ordering, process facts and their
// reset, the environment, signals and kill (only on children this test
// starts), CPU and resource figures, exit, terminals and raw mode.

#include "runtime/host/tnr_console.h"
#include "runtime/host/tnr_process.h"

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_entry.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/trap_capture.h"
#include "tests/runtime/host/pending_error.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// These tests drive the console and process services of the host library inside the real test
// process and compare the results with the system's own. Output is observed by pointing
// descriptors 1 and 2 at a temporary file, or descriptor 1 at a pipe in a forked child where the
// call ends the process. Much of what is touched belongs to the whole process: descriptors,
// environ, working directory, umask and hooks. Tests therefore save such state, change it and put
// it back in that order. Errors raised by the library are taken out of the exception cell, which
// must be empty when a test ends.
extern char **environ;

namespace {

using htest::Str;
using htest::take_pending;
using htest::take_text;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class HostProcess : public ::testing::Test {
protected:
    void SetUp() override {
        trap.install();
        tnr_exc_clear();
    }
    // A test that provokes an error must take it out itself, or it fails here.
    void TearDown() override { EXPECT_FALSE(tnr_exc_pending()); }
    rtest::TrapCapture trap;
};

// Everything written to fds 1 and 2 while body runs, in the order it reached
// them (both go to one file).
template <class Body>
std::string capture_out_err(Body &&body) {
    // Text buffered before the capture has to go to the real descriptors first; otherwise it would
    // be flushed into the file and appear in the result.
    std::fflush(stdout);
    std::fflush(stderr);
    FILE *f = std::tmpfile();
    const int saved1 = dup(1), saved2 = dup(2);
    dup2(fileno(f), 1);
    // Both descriptors refer to the same open file and share one offset, so writes follow each
    // other instead of overwriting, and their order is kept.
    dup2(fileno(f), 2);
    body();
    // What body left in the stdio buffers must reach the file before the descriptors are switched
    // back, or it would go to the real output and be missing from the result.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved1, 1);
    dup2(saved2, 2);
    close(saved1);
    close(saved2);
    std::string out;
    std::rewind(f);
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

tnr_console_arg num(double x) {
    tnr_console_arg a{};
    a.tag = tnr_console_number;
    a.payload.f64 = x;
    return a;
}
tnr_console_arg str(tnr_str *s) {
    tnr_console_arg a{};
    a.tag = tnr_console_string;
    a.payload.str = s;
    return a;
}
tnr_console_arg boolean(bool b) {
    tnr_console_arg a{};
    a.tag = tnr_console_boolean;
    // The bits above the low byte are set on purpose: true is 0x101 and false is 0x100. Code that
    // tested the whole word would print true for both.
    a.payload.word = b ? 0x100 | 1 : 0x100;  // only the low byte counts
    return a;
}
tnr_console_arg other() {
    tnr_console_arg a{};
    // None of the three tags used above is meant to match, so the console must not try to read the
    // payload.
    a.tag = 7;
    a.payload.word = 12345;
    return a;
}

TEST_F(HostProcess, ConsoleLinesAndTheirOrder) {
    Str abc("abc");
    // The explicit length keeps the text after the NUL; building from the literal alone would stop
    // at "a".
    Str nul(std::string("a\0b", 3));
    struct Case {
        const char *label;
        std::vector<tnr_console_arg> args;
        const char *expected;
        // Given separately because one expected line contains a NUL, where a length taken from the
        // C string would end too early.
        size_t expected_len;
    } cases[] = {
        {"mixed", {num(-0.0), str(abc), boolean(true), num(kNaN)}, "-0 abc true NaN\n", 16},
        {"none", {}, "\n", 1},
        {"numbers", {num(0.1), num(1e21), num(-kInf), num(0.0)}, "0.1 1e+21 -Infinity 0\n", 22},
        {"unknown tag keeps its space", {num(1), other(), num(2)}, "1  2\n", 5},
        {"false and a string with NUL", {boolean(false), str(nul)}, "false a\0b\n", 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = capture_out_err(
            [&] { EXPECT_TRUE(rtest::traps([&] { tnr_console_log(double(c.args.size()), c.args.data()); }) == false); });
        // Arguments are joined by one space and closed by a newline. The unknown tag adds no text
        // but keeps its separators, so 1, unknown, 2 gives "1", two spaces and "2".
        EXPECT_EQ(out, std::string(c.expected, c.expected_len));
    }

    // Standard error comes after what standard output still buffered.
    Str err("err");
    tnr_console_arg e[] = {str(err)};
    const std::string ordered = capture_out_err([&] {
        std::fputs("out1 ", stdout);  // left in the buffer
        tnr_console_error(1, e);
        std::fputs("out2 ", stdout);
        tnr_stdio_write(2, reinterpret_cast<const uint8_t *>("raw"), 3);
        Str tail("tail");
        tnr_proc_stream_write(tail, 2.9);  // truncated to 2: standard error
        tnr_proc_stream_write(tail, 1);
    });
    // "out1 " was still buffered when the error line was written, so it must be flushed first; the
    // same goes for "out2 " before "raw". The two tails follow, the first through descriptor 2 and
    // the second through descriptor 1.
    EXPECT_EQ(ordered, "out1 err\nout2 rawtailtail");

    // A null pointer is acceptable when the length is zero, and nothing may be written.
    const std::string quiet = capture_out_err([&] { EXPECT_EQ(tnr_stdio_write(1, nullptr, 0), 0); });
    EXPECT_EQ(quiet, "");

    // A count that is no count is misuse.
    EXPECT_TRUE(rtest::traps([&] { tnr_console_log(1.5, e); }));
    EXPECT_NE(trap.message().find("console argument count"), std::string::npos);
}

TEST_F(HostProcess, FactsAreCachedAndAResetDropsThem) {
    EXPECT_EQ(tnr_library_session_cleanup, &tnr_lib_session_cleanup);  // installed at load

    tnr_arr *a = tnr_process_argv();
    tnr_arr *b = tnr_process_argv();
    // Both calls must hand out the same cached object, each with a reference of its own that the
    // caller has to release.
    EXPECT_EQ(a, b);
    ASSERT_EQ(a->len, 1u);
    EXPECT_EQ(htest::text_of(static_cast<tnr_str *>(a->items[0].ref)), "tarnlex");
    EXPECT_EQ(a->rc, 3);  // the cache and two callers
    tnr_str *platform = tnr_process_platform();
    EXPECT_EQ(htest::text_of(platform), "linux");
    tnr_str *node = tnr_process_versions_node();
    EXPECT_EQ(htest::text_of(node), "24.0.0");
    tnr_str *ssl = tnr_process_versions_openssl();
    EXPECT_EQ(htest::text_of(ssl), OpenSSL_version(OPENSSL_VERSION_STRING));
    tnr_str *arch = tnr_process_arch();
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    // Only these two machine names have an expected spelling here; on others the value is not
    // compared.
    if (std::strcmp(u.machine, "x86_64") == 0) {
        EXPECT_EQ(htest::text_of(arch), "x64");
    } else if (std::strcmp(u.machine, "aarch64") == 0) {
        EXPECT_EQ(htest::text_of(arch), "arm64");
    }
    tnr_str *exe = tnr_process_exec_path();
    // With a null buffer realpath allocates the result, which is why it is released with free
    // below.
    char *real = realpath("/proc/self/exe", nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(htest::text_of(exe), real);
    std::free(real);

    // The reset drops the cache's references and nulls its pointers, but strings and arrays still
    // held by callers must stay usable. The argv array goes from three references to two, and the
    // platform string from two to one.
    tnr_library_reset();
    EXPECT_EQ(tnr_argv_arr, nullptr);
    EXPECT_EQ(tnr_platform_str, nullptr);
    EXPECT_EQ(tnr_arch_str, nullptr);
    EXPECT_EQ(tnr_versions_node_str, nullptr);
    EXPECT_EQ(tnr_versions_openssl_str, nullptr);
    EXPECT_EQ(tnr_exec_path_str, nullptr);
    EXPECT_EQ(a->rc, 2);  // only the callers' references are left
    EXPECT_EQ(platform->rc, 1);

    // Fresh values afterwards (the old ones are still alive, so the
    // addresses must differ).
    tnr_arr *c = tnr_process_argv();
    EXPECT_NE(c, a);
    tnr_str *platform2 = tnr_process_platform();
    EXPECT_NE(platform2, platform);
    EXPECT_EQ(htest::text_of(platform2), "linux");
    tnr_lib_session_cleanup();
    tnr_lib_session_cleanup();  // nothing cached: nothing to do

    // The cleanup has already given up the cache's share, so these calls release the last
    // references.
    for (tnr_arr *x : {a, b, c}) tnr_arr_release(x);
    for (tnr_str *x : {platform, node, ssl, arch, exe, platform2}) tnr_str_release(x);
}

TEST_F(HostProcess, IdsDirectoriesAndUmask) {
    EXPECT_EQ(tnr_process_pid(), double(getpid()));
    EXPECT_EQ(tnr_process_getuid(), double(getuid()));
    EXPECT_EQ(tnr_process_getgid(), double(getgid()));
    EXPECT_EQ(tnr_lib_arg_count(), 0.0);
    EXPECT_TRUE(rtest::traps([] { tnr_lib_arg(0); }));
    // No program arguments were handed over in this process, so the count is 0 and even index 0 is
    // out of range.
    EXPECT_EQ(trap.message(), "tarnlex: RangeError: argument index 0 out of bounds (count 0)\n");
    trap.install();

    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    EXPECT_EQ(take_text(tnr_process_cwd()), before);
    char dir[] = "/tmp/velmora-chdir-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    {
        Str path(dir);
        tnr_process_chdir(path);
        EXPECT_FALSE(tnr_exc_pending());
        EXPECT_EQ(take_text(tnr_process_cwd()), dir);
    }
    {
        Str missing("/nonexistent-velmora/x");
        tnr_process_chdir(missing);
        const htest::Pending p = take_pending();
        EXPECT_EQ(p.name, "Error");
        EXPECT_EQ(p.message, "ENOENT: no such file or directory, chdir '/nonexistent-velmora/x'");
        EXPECT_EQ(p.code, "ENOENT");
    }
    {
        // Nine bytes: "/tmp", the NUL and "/etc". Passed on as a C string it would silently become
        // "/tmp", so the call has to refuse it.
        Str with_nul(std::string("/tmp\0/etc", 9));
        tnr_process_chdir(with_nul);
        const htest::Pending p = take_pending();
        EXPECT_EQ(p.name, "TypeError");
        EXPECT_EQ(p.code, "ERR_INVALID_ARG_VALUE");
    }
    // The process must leave the folder before it is removed, and later tests rely on the original
    // working directory.
    ASSERT_EQ(chdir(before), 0);
    rmdir(dir);

    // The system has no call that only reads the mask, so it is set to a known value and the
    // former one is kept for the end of the test.
    const mode_t old = umask(022);
    EXPECT_EQ(tnr_process_umask(-1), double(022));
    EXPECT_EQ(tnr_process_umask(-1), double(022));  // reading left it in force
    EXPECT_EQ(tnr_process_umask(077), double(022));
    // Each call returns the mask that was in force before it. 18.9 truncates to 18, which is octal
    // 022, while the result is still the 077 set by the line above.
    EXPECT_EQ(tnr_process_umask(18.9), double(077));  // truncated to 022
    EXPECT_EQ(tnr_process_umask(-1), double(022));
    EXPECT_EQ(tnr_process_umask(std::nan("")), double(022));  // NaN only reads
    EXPECT_EQ(tnr_process_umask(-1), double(022));
    umask(old);
}

TEST_F(HostProcess, Environment) {
    Str name("VELMORA_PROC_TEST");
    Str value("x=y");
    EXPECT_EQ(take_text(tnr_env_get(name)), "<null>");
    EXPECT_EQ(tnr_env_set(name, value), 0);
    EXPECT_EQ(take_text(tnr_env_get(name)), "x=y");
    EXPECT_EQ(tnr_env_unset(name), 0);
    EXPECT_EQ(take_text(tnr_env_get(name)), "<null>");

    Str bad_name("A=B");
    // This refusal shows only in the return value. The name with a NUL below also leaves an error
    // pending, which has to be taken out.
    EXPECT_EQ(tnr_env_set(bad_name, value), -1);  // the system refuses "=" in a name
    Str nul(std::string("A\0B", 3));
    EXPECT_EQ(tnr_env_set(nul, value), -1);
    EXPECT_EQ(take_pending().code, "ERR_INVALID_ARG_VALUE");
    // The lookup returns null here as it does for an unset name; the pending error is what tells
    // the two apart.
    EXPECT_EQ(take_text(tnr_env_get(nul)), "<null>");
    EXPECT_EQ(take_pending().code, "ERR_INVALID_ARG_VALUE");

    // One entry for each parsing rule: only the first "=" separates, an entry starting with "=" or
    // having none is dropped, an empty value is kept, and a byte that is not valid UTF-8 becomes
    // U+FFFD.
    char e1[] = "A=b=c", e2[] = "=skipped", e3[] = "NOEQUALS", e4[] = "EMPTY=", e5[] = "BAD=\xff";
    char *fake[] = {e1, e2, e3, e4, e5, nullptr};
    char **saved = environ;
    environ = fake;
    tnr_arr *pairs = nullptr;
    const bool trapped = rtest::traps([&] { pairs = tnr_env_pairs(); });
    // The real environment is put back before any check, because a failed ASSERT returns at once
    // and would leave environ pointing at this function's local array.
    environ = saved;
    ASSERT_FALSE(trapped);
    std::vector<std::string> got;
    for (uint64_t i = 0; i < pairs->len; ++i) got.push_back(htest::text_of(static_cast<tnr_str *>(pairs->items[i].ref)));
    // Names and values alternate in one flat array, so the three kept entries give six items.
    EXPECT_EQ(got, (std::vector<std::string>{"A", "b=c", "EMPTY", "", "BAD", "\xef\xbf\xbd"}));
    tnr_arr_release(pairs);
}

TEST_F(HostProcess, SignalTable) {
    // Names must match exactly: lower case, a missing "SIG", a trailing space and an empty string
    // all give -1, as does a name the table does not have.
    struct Case {
        const char *name;
        int32_t number;
    } by_name[] = {
        {"SIGIOT", SIGABRT}, {"SIGABRT", 6},     {"SIGTERM", 15},        {"SIGKILL", 9},  {"SIGUSR1", SIGUSR1},
        {"SIGBUS", SIGBUS},  {"SIGCHLD", SIGCHLD}, {"SIGINFO", -1},      {"sigterm", -1}, {"TERM", -1},
        {"", -1},            {"SIGTERM ", -1},
    };
    for (const Case &c : by_name) {
        Str s(c.name);
        EXPECT_EQ(tnr_signal_from_name(s), c.number) << c.name;
    }
    EXPECT_STREQ(tnr_signal_name(6), "SIGABRT");
    EXPECT_EQ(tnr_signal_name(0), nullptr);
    EXPECT_EQ(tnr_signal_name(64), nullptr);
    // Every row reads back: by name to its number, by number to the first
    // name with that number.
    for (const tnr_signal_row &row : tnr_signal_table) {
        Str s(row.name);
        EXPECT_EQ(tnr_signal_from_name(s), row.number) << row.name;
        const char *back = tnr_signal_name(row.number);
        ASSERT_NE(back, nullptr);
        // SIGIOT and SIGABRT share number 6, so the way back from the number can give only one of
        // them, and SIGABRT is expected.
        if (std::strcmp(row.name, "SIGIOT") == 0) {
            EXPECT_STREQ(back, "SIGABRT");
        } else {
            EXPECT_STREQ(back, row.name);
        }
    }
}

TEST_F(HostProcess, KillRefusesBadPidsAndNames) {
    struct Case {
        double pid;
        const char *text;
    } cases[] = {{1.5, "1.5"}, {2147483648.0, "2147483648"}, {-2147483649.0, "-2147483649"}, {kNaN, "NaN"}, {kInf, "Infinity"}};
    for (const Case &c : cases) {
        EXPECT_FALSE(tnr_process_kill(c.pid, 15));
        htest::Pending p = take_pending();
        EXPECT_EQ(p.name, "TypeError");
        EXPECT_EQ(p.message, std::string("The \"pid\" argument must be of type number. Received type number (") + c.text + ")");
        EXPECT_FALSE(p.has_code);
        // The named form checks the pid before the name.
        Str nope("NOPE");
        EXPECT_FALSE(tnr_process_kill_named(c.pid, nope));
        // "NOPE" is no signal name either, so getting the pid message again shows which check runs
        // first.
        EXPECT_EQ(take_pending().message, p.message);
    }
}

TEST_F(HostProcess, KillSignalsOwnChildren) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child does nothing but wait, so it can end only through the signal the parent sends.
        for (;;) pause();
    }
    Str nope("SIGNOPE");
    // An unknown name must be refused before anything is sent; the check with signal 0 further
    // down shows that the child is still there.
    EXPECT_FALSE(tnr_process_kill_named(child, nope));
    htest::Pending p = take_pending();
    EXPECT_EQ(p.name, "TypeError");
    EXPECT_EQ(p.message, "Unknown signal: SIGNOPE");

    EXPECT_FALSE(tnr_process_kill(child, 100000));  // no such signal
    p = take_pending();
    EXPECT_EQ(p.message, "kill EINVAL");
    EXPECT_EQ(p.code, "EINVAL");

    // Signal 0 delivers nothing and only asks whether the process exists and may be signalled.
    EXPECT_TRUE(tnr_process_kill(child, 0));  // alive
    Str term("SIGTERM");
    EXPECT_TRUE(tnr_process_kill_named(child, term));
    int status = 0;
    // Waiting also reaps the child. Until then it would remain as a zombie whose pid still accepts
    // signal 0, and the ESRCH check below would fail.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);

    // The child is reaped: its pid names no process any more.
    EXPECT_FALSE(tnr_process_kill(child, 0));
    p = take_pending();
    EXPECT_EQ(p.name, "Error");
    EXPECT_EQ(p.message, "kill ESRCH");
    EXPECT_EQ(p.code, "ESRCH");
}

TEST_F(HostProcess, ClocksCpuAndMemory) {
    const double t0 = tnr_perf_now();
    EXPECT_GE(t0, 0.0);
    // volatile keeps the compiler from removing the loop, which is there to use up processor time
    // so that the clock and CPU figures move.
    volatile double sink = 0;
    for (int i = 0; i < 3000000; ++i) sink = sink + std::sqrt(double(i));
    const double t1 = tnr_perf_now();
    EXPECT_GT(t1, t0);
    const double up = tnr_process_uptime();
    // Uptime is in seconds and the other clock in milliseconds. It is read after t1, so it may not
    // be smaller, and one second of slack is allowed for the gap.
    EXPECT_GE(up * 1000.0, t1);
    EXPECT_LT(up * 1000.0, t1 + 1000.0);

    const double user = tnr_cpu_user();
    EXPECT_GT(user, 0.0);
    EXPECT_GE(tnr_cpu_system(), 0.0);
    EXPECT_GT(tnr_thread_cpu_user(), 0.0);
    // One thread can't have used more than the whole process; the 1.0 leaves room for rounding
    // between the two figures.
    EXPECT_LE(tnr_thread_cpu_user(), tnr_cpu_user() + 1.0);
    EXPECT_GE(tnr_cpu_user_diff(user), 0.0);
    EXPECT_LT(tnr_cpu_user_diff(user), 5e6);
    // A previous value far above the current one must give a negative or zero difference instead
    // of wrapping around.
    EXPECT_LE(tnr_thread_cpu_system_diff(1e15), 0.0);

    struct Case {
        double user, system;
        const char *message;  // null: accepted
    } cases[] = {
        {0, 0, nullptr},
        {1.5, 1.7976931348623157e308, nullptr},
        {-1, 0, "The property 'prevValue.user' is invalid. Received -1"},
        {kNaN, -1, "The property 'prevValue.user' is invalid. Received NaN"},  // stops after user
        {0, kInf, "The property 'prevValue.system' is invalid. Received Infinity"},
        {0, -0.5, "The property 'prevValue.system' is invalid. Received -0.5"},
    };
    for (const Case &c : cases) {
        tnr_cpu_prev_validate(c.user, c.system);
        const htest::Pending p = take_pending();
        if (c.message == nullptr) {
            EXPECT_FALSE(p.any);
            continue;
        }
        EXPECT_EQ(p.name, "RangeError");
        EXPECT_EQ(p.message, c.message);
        EXPECT_EQ(p.code, "ERR_INVALID_ARG_VALUE");
    }

    // Indexes outside the table and values that are not whole numbers give 0 instead of reading a
    // field.
    for (double bad : {16.0, -1.0, 1.5, kNaN, kInf}) EXPECT_EQ(tnr_process_rusage(bad), 0.0) << bad;
    struct rusage ru;
    ASSERT_EQ(getrusage(RUSAGE_SELF, &ru), 0);
    const double maxrss = tnr_process_rusage(2);
    // Peak memory never shrinks, so the library's later reading can't be below this one. The upper
    // bound would catch a result scaled to bytes.
    EXPECT_GE(maxrss, double(ru.ru_maxrss));  // KiB, as the system gives it
    EXPECT_LT(maxrss, double(ru.ru_maxrss) * 2 + 1024);
    EXPECT_GE(tnr_process_rusage(6), double(ru.ru_minflt));
    EXPECT_GE(tnr_process_rusage(0), 0.0);

    EXPECT_EQ(tnr_constrained_memory(), 0.0);
    const double avail = tnr_available_memory();
    EXPECT_GT(avail, 0.0);
    // The figure is in bytes but must be a whole number of KiB.
    EXPECT_EQ(std::fmod(avail, 1024.0), 0.0);
    EXPECT_LE(avail, double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE)));
}

int g_hook_fd = -1;
void exit_hook(double code) {
    char text[64];
    // The hook writes straight to the pipe, so its text appears ahead of anything still in the
    // stdio buffer. It also records whether the process already counts as exiting.
    const int n = std::snprintf(text, sizeof text, "hook(%g,%d)", code, tnr_process_exiting() ? 1 : 0);
    (void)!write(g_hook_fd, text, static_cast<size_t>(n));
}
// Its text would show up in the pipe if exit handlers were run.
void atexit_writer() { (void)!write(g_hook_fd, "atexit", 6); }

TEST_F(HostProcess, ExitRunsTheHookFlushesOutputAndSkipsExitHandlers) {
    EXPECT_FALSE(tnr_process_exiting());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The child inherits a copy of the stdout buffer. Without this flush, text left there would be
    // flushed into the pipe and spoil the comparison.
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        g_hook_fd = fds[1];
        dup2(fds[1], 1);
        std::atexit(atexit_writer);
        tnr_process_exit_hook = exit_hook;
        std::fputs("buffered", stdout);  // a pipe: fully buffered until the flush
        // 4294967303 is 2^32 + 7, so reducing it modulo 2^32 leaves 7.
        tnr_process_exit(4294967297.0 + 6);  // ToInt32: 7
    }
    // The parent has to close its own write end, or the read loop below would never see the end of
    // the pipe.
    close(fds[1]);
    std::string got;
    char buf[256];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // The hook ran first, with the exiting flag set and the code not yet reduced: %g prints
    // 4294967303 as 4.29497e+09. The buffered text follows, and "atexit" is absent.
    EXPECT_EQ(got, "hook(4.29497e+09,1)buffered");
    EXPECT_FALSE(tnr_process_exiting());  // only the child exited
}

TEST_F(HostProcess, TerminalFactsAndRawMode) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(tnr_process_is_tty(fds[0]));
    // -1 stands for no width, both for a descriptor that is no terminal and for an invalid one.
    EXPECT_EQ(tnr_process_columns(fds[0]), -1.0);
    EXPECT_EQ(tnr_process_columns(-1), -1.0);
    EXPECT_EQ(tnr_process_is_tty(kNaN), isatty(0) == 1);  // NaN reads as fd 0
    close(fds[0]);
    close(fds[1]);

    int master = -1, slave = -1;
    struct winsize ws{};
    // A width of its own, so that a fixed default could not pass for the value read from the
    // terminal.
    ws.ws_col = 132;
    ws.ws_row = 40;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    EXPECT_TRUE(tnr_process_is_tty(slave));
    EXPECT_EQ(tnr_process_columns(slave), 132.0);

    // The raw mode calls work on descriptor 0, so the real one is kept aside while /dev/null and
    // then the pseudo-terminal take its place.
    const int saved_in = dup(0);
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    EXPECT_EQ(tnr_process_stdin_set_raw_mode(1), -1);
    htest::Pending p = take_pending();
    EXPECT_EQ(p.name, "TypeError");
    EXPECT_EQ(p.message, "process.stdin.setRawMode is not a function");
    close(devnull);

    dup2(slave, 0);
    struct termios cooked;
    ASSERT_EQ(tcgetattr(0, &cooked), 0);
    // 1 means there was nothing to restore, while 0 below means the mode was switched.
    EXPECT_EQ(tnr_process_stdin_set_raw_mode(0), 1);  // nothing saved yet: no change
    EXPECT_EQ(tnr_process_stdin_set_raw_mode(1), 0);
    struct termios raw;
    ASSERT_EQ(tcgetattr(0, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (BRKINT | INPCK | ISTRIP | ICRNL | IXON), 0u);
    // Raw mode changes the input side only this far: newlines written to the terminal are still
    // turned into carriage return and line feed.
    EXPECT_NE(raw.c_oflag & ONLCR, 0u);
    EXPECT_EQ(raw.c_cflag & CS8, tcflag_t(CS8));
    // One byte is enough for a read to return, and with VTIME at 0 it waits for that byte without
    // a time limit.
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    // If the second switch saved the settings again, it would store the raw ones and the return to
    // cooked mode would restore nothing.
    EXPECT_EQ(tnr_process_stdin_set_raw_mode(1), 0);  // a second switch keeps the first saving
    EXPECT_EQ(tnr_process_stdin_set_raw_mode(0), 0);
    struct termios after;
    ASSERT_EQ(tcgetattr(0, &after), 0);
    // The fields are compared one by one, because comparing the whole structure would also take in
    // any padding bytes.
    EXPECT_EQ(after.c_lflag, cooked.c_lflag);
    EXPECT_EQ(after.c_iflag, cooked.c_iflag);
    EXPECT_EQ(after.c_oflag, cooked.c_oflag);
    EXPECT_EQ(after.c_cflag, cooked.c_cflag);
    EXPECT_EQ(std::memcmp(after.c_cc, cooked.c_cc, sizeof cooked.c_cc), 0);

    dup2(saved_in, 0);
    close(saved_in);
    close(slave);
    close(master);
}

// A global, since the hook is a plain function pointer and its lambda can't capture a local
// counter.
int g_destroyed = 0;
TEST_F(HostProcess, StdinDestroyCallsItsHookOnlyWhenSet) {
    tnr_process_stdin_destroy();
    EXPECT_EQ(g_destroyed, 0);
    tnr_stdin_destroy_hook = [] { g_destroyed += 1; };
    tnr_process_stdin_destroy();
    // The hook is shared by the whole process, so it is cleared before the check to keep later
    // calls from reaching this lambda.
    tnr_stdin_destroy_hook = nullptr;
    EXPECT_EQ(g_destroyed, 1);
    int fibers = 0;
    // There is no result to compare; the call only has to return without leaving an exception
    // pending.
    tnr_note_abandoned_fibers(&fibers, 3);
}

}  // namespace
