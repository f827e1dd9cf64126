/*
 * Runs a Python HTTPS server as a child process for the lifetime of one object. The constructor
 * makes a temporary folder, has openssl create a CA and a server certificate there, starts the
 * server with pipes on its standard input and output, and reads the port it prints. A port above
 * zero is the sign of success. The destructor closes the input pipe, ends and reaps the child and
 * removes the folder, skipping whatever the constructor did not get to.
 */
#include "tests/platform/https_test_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

#ifndef VELMORA_TEST_HTTPS_SERVER
#error "VELMORA_TEST_HTTPS_SERVER must name https_server.py"
#endif

namespace httpstest {

namespace {

// Runs a program to completion without a shell; false unless it exits 0.
bool run(const std::vector<std::string>& args) {
    // The pointers borrow the strings in args, which must stay alive and unchanged until the spawn
    // call returns; the null pointer ends the list.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    // The wait is repeated when a signal interrupts it; otherwise status would still be 0 and pass
    // for a clean exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool makeCertificates(const std::string& dir) {
    {
        // The inner block closes the stream, so the extensions are on disk before openssl reads
        // them. The only subject name is the IP address, so clients must connect by 127.0.0.1.
        std::ofstream ext(dir + "/server.ext");
        ext << "basicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName=IP:127.0.0.1\n";
    }
    const std::string ec = "ec_paramgen_curve:prime256v1";
    // The last run signs the server's request with the CA key, so it needs the files of the first
    // two; && stops at the first failure.
    return run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", dir + "/ca.key",
                "-out", dir + "/ca.pem", "-days", "2", "-subj", "/CN=Velmora Test CA", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
           run({"openssl", "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", dir + "/server.key", "-out",
                dir + "/server.csr", "-subj", "/CN=127.0.0.1"}) &&
           run({"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey",
                dir + "/ca.key", "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2", "-extfile",
                dir + "/server.ext"});
}

}  // namespace

HttpsTestServer::HttpsTestServer() {
    char templ[] = "/tmp/velmora-https-XXXXXX";
    // mkdtemp writes the final name into the array. dir_ is set only after it succeeds, so the
    // destructor removes only a folder made here.
    if (mkdtemp(templ) == nullptr) {
        failure_ = "mkdtemp failed";
        return;
    }
    dir_ = templ;
    std::filesystem::create_directory(filesFolder());
    if (!makeCertificates(dir_)) {
        failure_ = "openssl could not make the test certificates";
        return;
    }
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of the child, whose copies on 0 and 1 do not carry
    // the flag. A child that held the write end of its own input would never see end of file
    // there.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {"python3", VELMORA_TEST_HTTPS_SERVER, dir_ + "/server.pem",
                                     dir_ + "/server.key", filesFolder()};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. With out[1] still open here, a server that died early
    // would give no end of file, and the loop below would wait out its whole deadline.
    close(in[0]);
    close(out[1]);
    stdinFd_ = in[1];
    if (rc != 0) {
        pid_ = -1;
        close(out[0]);
        failure_ = "cannot start python3";
        return;
    }
    // The port arrives as one line; ten seconds is ample for Python to start.
    std::string line;
    // The deadline covers the whole loop: each poll gets only the time left, so output in small
    // pieces cannot extend it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[64];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // atoi gives 0 for an empty or non-numeric line, so a timeout or an early exit ends in the
    // failure text, while "43210\n" gives 43210.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) failure_ = "the test server did not report its port";
}

HttpsTestServer::~HttpsTestServer() {
    if (stdinFd_ >= 0) close(stdinFd_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        bool reaped = false;
        // Up to 50 tries 100 ms apart give the server about five seconds to end before SIGKILL,
        // which it cannot ignore.
        for (int i = 0; i < 50 && !reaped; ++i) {
            reaped = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!reaped) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (!dir_.empty()) {
        // With an error code remove_all reports a failed removal without throwing, which in a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

// The path must bring its own leading slash, as it follows the port directly.
std::string HttpsTestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsTestServer::writeFile(const std::string& name, const void* data, std::size_t size) const {
    std::ofstream out(filesFolder() + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace httpstest
