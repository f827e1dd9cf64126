/*
 * Runs a helper program as a child process and exchanges text lines with it over a Unix stream
 * socket pair. start() creates the pair, spawns the child on one end and keeps the other; send()
 * writes to that end, receive() drains it through the line reader, and stop() ends and reaps the
 * child. pid_ and fd_ are set together once a start has succeeded and reset by stop(). A failed
 * send() or receive() only reports the failure: the child and the socket stay until stop(),
 * another start() or the destructor.
 */
#include "platform/webview_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace halvo::platform {

namespace {

// How long the helper has to take a line, and to exit after quit and after SIGTERM.
constexpr int kSendTimeoutMs = 1000;
constexpr int kQuitGraceMs = 1000;
constexpr int kTermGraceMs = 1000;
constexpr int kWaitStepMs = 10;

// The monotonic clock keeps a change of the system time from stretching or cutting a deadline. 12
// s and 345678901 ns give 12345.
long long monotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The compared length includes the equals sign, so a variable whose name merely begins the same
// way is kept.
bool dropFromEnvironment(const char* entry) {
    return std::strncmp(entry, "LD_PRELOAD=", 11) == 0 ||
           std::strncmp(entry, "LD_LIBRARY_PATH=", 16) == 0;
}

}  // namespace

WebViewProcess::~WebViewProcess() { stop(); }

bool WebViewProcess::start(const std::string& program, const std::vector<std::string>& args,
                           std::string* error) {
    // Leaves pid_ and fd_ at -1, so every failure return below reports a helper that is not
    // running.
    stop();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        if (error) *error = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    // The child's end must not already sit at the target number, or dup2 would keep
    // its close-on-exec flag; move it above the standard range first.
    int childEnd = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    if (childEnd < 0) {
        if (error) *error = std::string("fcntl: ") + std::strerror(errno);
        ::close(pair[0]);
        return false;
    }

    // The array points into program and args, which outlive the spawn call. With args {"a", "b"}
    // it holds program, "a", "b" and the closing null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (!dropFromEnvironment(*e)) envp.push_back(*e);
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate loses the close-on-exec flag, so it survives the exec while childEnd itself,
    // at 10 or above, is closed by it.
    posix_spawn_file_actions_adddup2(&actions, childEnd, kWebViewHelperFd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The host may block or ignore signals; the helper starts with the defaults.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Without these flags posix_spawn ignores the mask and the default set stored above.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawn returns the error number itself, and it takes the path as given without
    // searching PATH.
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    // The parent's copy of the child's end goes too, whatever the result: while it stayed open,
    // receive() would not see end of file when the helper exits.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(childEnd);
    if (rc != 0) {
        if (error) *error = std::string("spawn ") + program + ": " + std::strerror(rc);
        ::close(pair[0]);
        return false;
    }
    // receive() reads until the socket would block, so a blocking end would hang it. The helper's
    // end is a separate socket and stays blocking.
    int flags = ::fcntl(pair[0], F_GETFL);
    ::fcntl(pair[0], F_SETFL, flags | O_NONBLOCK);
    pid_ = pid;
    fd_ = pair[0];
    // A fresh reader drops a partial line or an overflow left by the previous helper.
    reader_ = WebViewLineReader();
    return true;
}

// The line must bring its own line feed. The deadline covers the whole line, not each write. After
// false, part of the line may already be sent, so another line would run on from it.
bool WebViewProcess::send(std::string_view line) {
    if (fd_ < 0) return false;
    long long deadline = monotonicMs() + kSendTimeoutMs;
    std::size_t done = 0;
    while (done < line.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could
        // end the host.
        ssize_t n = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The result of poll is not needed: the next send tells whether there is room, and
            // this check ends the loop once the time is used up.
            long long left = deadline - monotonicMs();
            if (left <= 0) return false;
            struct pollfd p = {fd_, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left));
            continue;
        }
        return false;
    }
    return true;
}

bool WebViewProcess::receive(std::vector<std::string>* lines) {
    if (fd_ < 0) return false;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            reader_.append(chunk, static_cast<std::size_t>(n));
            // One read can complete several lines or none; an unfinished tail waits in the reader
            // for the next chunk. Lines handed out before a failure stay in the caller's vector.
            std::string line;
            while (reader_.next(&line)) lines->push_back(std::move(line));
            if (reader_.overflowed()) return false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;  // end of file or an error
    }
}

// Checks before it looks at the clock, so 0 means one check without sleeping. ECHILD counts as
// gone, since there is no such child left to wait for.
bool WebViewProcess::waitExit(int milliseconds) {
    long long deadline = monotonicMs() + milliseconds;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) return true;
        if (monotonicMs() >= deadline) return false;
        struct timespec step = {0, kWaitStepMs * 1000000L};
        ::nanosleep(&step, nullptr);
    }
}

// In the worst case this blocks for about three seconds before SIGKILL: one for sending quit, or
// one for its grace after a quick send, each up to 1000 ms, then one after SIGTERM.
void WebViewProcess::stop() {
    if (pid_ > 0) {
        // Only a child not yet reaped is signalled, so a reused id is never hit.
        bool gone = waitExit(0);
        // A helper that cannot take the line gets no quit grace and goes straight to SIGTERM.
        if (!gone && fd_ >= 0 && send("quit\n")) gone = waitExit(kQuitGraceMs);
        if (!gone) {
            ::kill(pid_, SIGTERM);
            gone = waitExit(kTermGraceMs);
        }
        if (!gone) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            // SIGKILL cannot be caught, so this waits without a limit; an interrupted wait is
            // repeated, or the child would remain a zombie.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace halvo::platform
