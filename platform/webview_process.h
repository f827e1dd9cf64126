#pragma once
// The web-view helper as a child process: started with one end of a socket pair,
// spoken to in the line protocol of webview_protocol.h, and ended and reaped here.
//
// The helper gets a clean start: its end of the pair as descriptor 3 (nothing else
// of ours is inherited, every descriptor of ours is close-on-exec), the program's
// arguments passed as they are (no shell), and the environment of this process
// without LD_PRELOAD and LD_LIBRARY_PATH, which belong to the host, not to a
// program of ours. Main thread only; nothing here is thread-safe.

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/webview_protocol.h"

namespace halvo::platform {

// The descriptor number the helper finds its end of the socket pair under.
inline constexpr int kWebViewHelperFd = 3;

class WebViewProcess {
public:
    WebViewProcess() = default;
    ~WebViewProcess();  // stop()
    WebViewProcess(const WebViewProcess&) = delete;
    WebViewProcess& operator=(const WebViewProcess&) = delete;

    // Starts `program` with `args` (argv[1]...). False with `error` set when the pair
    // or the process cannot be made; a running helper is stopped first.
    bool start(const std::string& program, const std::vector<std::string>& args,
               std::string* error);

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The module's end (non-blocking), for the run loop; -1 when not running.
    int fd() const { return fd_; }

    // Writes one whole line; false when the helper is gone or does not take it
    // within a second (then it is treated as broken).
    bool send(std::string_view line);

    // Reads what has arrived and appends each whole line to `lines`. False at end of
    // file, on an error or an overlong line: the helper is gone or broken.
    bool receive(std::vector<std::string>* lines);

    // "quit", then SIGTERM, then SIGKILL, each after a grace period; the process is
    // reaped and the pair closed. Safe to call when nothing runs.
    void stop();

private:
    bool waitExit(int milliseconds);

    pid_t pid_ = -1;
    int fd_ = -1;
    WebViewLineReader reader_;
};

}  // namespace halvo::platform
