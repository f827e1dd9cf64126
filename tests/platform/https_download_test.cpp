/*
 * Runs the HTTPS downloader against a real TLS server on the loopback address, and checks the URL
 * scheme parser with a table that needs no server. The fixture holds the server and an options
 * object. SetUp puts the server's CA file into the options, and get() builds a new downloader from
 * what they hold at that moment, so a test changes an option first and requests afterwards.
 */
#include "platform/https_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/platform/https_test_server.h"

namespace halvo::platform {
namespace {

class HttpsDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // The test server is on 127.0.0.1: no proxy may stand in between.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            unsetenv(name);
        }
        // A fatal failure in SetUp keeps the test body from running, so no test builds URLs from a
        // port that was never reported.
        ASSERT_TRUE(server_.running()) << server_.failure();
        options_.caFile = server_.caFile();
    }

    HttpsResponse get(const std::string& path) {
        CurlHttpsDownloader downloader(options_);
        return downloader.get(server_.url(path));
    }

    // gtest makes a new fixture object for each test, so every test has its own server process,
    // certificates and files.
    httpstest::HttpsTestServer server_;
    HttpsOptions options_;
};

TEST_F(HttpsDownload, FetchesABodyAndFollowsHttpsRedirects) {
    // The length must be given: 9 bytes, the NUL and 10 more make 20, while the literal alone
    // would end at the NUL.
    const std::string body("zip bytes\0with a NUL", 20);
    server_.writeFile("a.zip", body.data(), body.size());
    HttpsResponse r = get("/files/a.zip");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), body);

    r = get("/redirect?to=" + server_.url("/files/a.zip"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.body.size(), body.size());
}

TEST_F(HttpsDownload, ReportsFailures) {
    struct Case {
        std::string path;
        std::string error;  // empty: any description
    } cases[] = {
        {"/status/404", "HTTP 404"},
        {"/status/500", "HTTP 500"},
        {"/status/204", "HTTP 204"},
        {"/files/none.zip", "HTTP 404"},
        // A redirect to plain http is refused by libcurl before any request is made.
        {"/redirect?to=http://127.0.0.1:" + std::to_string(server_.port()) + "/files/a.zip", ""},
        {"/redirect?to=ftp://127.0.0.1/a.zip", ""},
    };
    // A 204 counts as a failure although it is a 2xx status, and no failure may leave bytes in the
    // body.
    for (const Case& c : cases) {
        HttpsResponse r = get(c.path);
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_TRUE(r.body.empty()) << c.path;
        if (c.error.empty()) {
            EXPECT_FALSE(r.error.empty()) << c.path;
            // A text with "HTTP " would mean that a status reply ended the request, not the
            // refusal of the redirect.
            EXPECT_EQ(r.error.find("HTTP "), std::string::npos) << c.path << ": " << r.error;
        } else {
            EXPECT_EQ(r.error, c.error) << c.path;
        }
    }
}

TEST_F(HttpsDownload, VerifiesThePeerAlways) {
    // Without the private CA the server's certificate is not trusted.
    options_.caFile.clear();
    HttpsResponse r = get("/status/200");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    // With the CA but under a host name the certificate does not carry.
    options_.caFile = server_.caFile();
    CurlHttpsDownloader downloader(options_);
    r = downloader.get("https://localhost:" + std::to_string(server_.port()) + "/status/200");
    EXPECT_FALSE(r.ok);
    // Plain http is refused outright.
    r = downloader.get("http://127.0.0.1:" + std::to_string(server_.port()) + "/status/200");
    EXPECT_FALSE(r.ok);
}

TEST_F(HttpsDownload, CapsTheBodyAndGivesUpOnAStall) {
    options_.maxBodyBytes = 100000;
    // One byte over the limit of 100000, the smallest body that must be refused.
    std::string big(100001, 'x');
    server_.writeFile("big.zip", big.data(), big.size());
    HttpsResponse declared = get("/files/big.zip");  // Content-Length says too much
    EXPECT_FALSE(declared.ok);
    EXPECT_EQ(declared.error, "Maximum file size exceeded");
    HttpsResponse streamed = get("/stream/300000");  // no length: stopped while receiving
    EXPECT_FALSE(streamed.ok);
    EXPECT_EQ(streamed.error, "Maximum file size exceeded");
    // The limit is inclusive: exactly 100000 bytes still arrive.
    EXPECT_TRUE(get("/stream/100000").ok);

    options_.stallTimeoutSeconds = 1;
    auto start = std::chrono::steady_clock::now();
    HttpsResponse stalled = get("/stall");
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(stalled.ok);
    EXPECT_FALSE(stalled.error.empty());
    EXPECT_LT(seconds, 20.0);  // libcurl judges the speed over a window of a few seconds
}

TEST(UrlScheme, ParsesAbsoluteUrls) {
    struct Case {
        const char* text;
        bool ok;
        const char* scheme;
    } cases[] = {
        {"https://example.invalid/a.zip", true, "https"},
        {"HTTPS://example.invalid/a.zip", true, "https"},
        {"http://example.invalid/", true, "http"},
        {"halvo-bank://x/y", true, "halvo-bank"},
        {"not a url", false, ""},
        {"", false, ""},
        {"https://exa mple.invalid/", false, ""},
    };
    for (const Case& c : cases) {
        // The preset value shows that a successful call really writes the scheme; after a failure
        // the output is not checked.
        std::string scheme = "stale";
        EXPECT_EQ(urlScheme(c.text, scheme), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(scheme, c.scheme) << c.text;
        }
    }
}

}  // namespace
}  // namespace halvo::platform
