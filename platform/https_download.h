#pragma once
// Blocking HTTPS downloads into memory.
//
// HttpsDownloader is the interface the shell fetches through; CurlHttpsDownloader
// is this platform's implementation over libcurl, one easy handle per fetch on the
// calling thread. It speaks https only, for the first URL and for every redirect,
// and always verifies the peer's certificate and host name: there is no option to
// turn either off. Nothing is persisted between fetches (no cookie, HSTS or
// alt-svc files). Tests may name a private CA bundle to trust instead of the
// system's, and shorten the time-outs and the size cap.

#include <cstdint>
#include <string>
#include <vector>

namespace halvo::platform {

// What one fetch produced: the body when the server answered 200, otherwise a
// description of the failure. Exactly one of the two is meaningful.
struct HttpsResponse {
    bool ok = false;                  // true: body holds the whole answer
    std::vector<unsigned char> body;  // the received bytes (ok only)
    std::string error;                // libcurl's description, or "HTTP " + status (not ok)
};

class HttpsDownloader {
public:
    virtual ~HttpsDownloader() = default;
    // Fetches url and blocks until the transfer has finished or failed.
    virtual HttpsResponse get(const std::string& url) = 0;
};

// The limits of one fetch. The defaults are the shipped ones.
struct HttpsOptions {
    long connectTimeoutSeconds = 30;  // to establish the connection
    long stallTimeoutSeconds = 30;    // with no data received at all
    long totalTimeoutSeconds = 300;   // for the whole transfer, redirects included
    // A hosted bank is a zip of WAV assets held in memory while it is checked; 1 GiB
    // is far above any bank we serve and still fits comfortably in a host's memory.
    std::uint64_t maxBodyBytes = std::uint64_t{1} << 30;
    // Test-only: a PEM file of CA certificates trusted instead of the system's.
    // Verification itself stays on either way.
    std::string caFile;
};

class CurlHttpsDownloader final : public HttpsDownloader {
public:
    explicit CurlHttpsDownloader(HttpsOptions options = HttpsOptions());
    HttpsResponse get(const std::string& url) override;

private:
    HttpsOptions options_;
};

// Parses text as an absolute URL. On success sets scheme to its scheme in lower
// case and returns true; returns false when text is not a URL.
bool urlScheme(const std::string& text, std::string& scheme);

}  // namespace halvo::platform
