#pragma once
// Starts the Python HTTPS test server on 127.0.0.1 with a certificate from a CA
// made for this run, and stops it again. Every wait is bounded.

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace httpstest {

class HttpsTestServer {
public:
    HttpsTestServer();
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    bool running() const { return port_ > 0; }
    const std::string& failure() const { return failure_; }
    // "https://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const;
    int port() const { return port_; }
    // The CA bundle that verifies the server's certificate.
    std::string caFile() const { return dir_ + "/ca.pem"; }
    // The folder served under /files/.
    std::string filesFolder() const { return dir_ + "/files"; }
    void writeFile(const std::string& name, const void* data, std::size_t size) const;

private:
    std::string dir_;
    std::string failure_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int port_ = 0;
};

}  // namespace httpstest
