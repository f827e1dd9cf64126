// The "halvo-ui" scheme's rules: which request names which file, and as what type.

#include "platform/webview_resource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace halvo::platform;

namespace {

// A bundle's Resources folder with the editor root "ui", a sibling "ui-extra" and a
// secret outside both, so every way out of the root has somewhere to lead.
class WebViewResourceTest : public ::testing::Test {
protected:
    // A failed assertion here ends SetUp at once and GoogleTest then skips the test body, so no
    // test runs without its folder. TearDown is still called.
    void SetUp() override {
        char tmpl[] = "/tmp/velmora-webview-XXXXXX";
        // mkdtemp replaces the X's inside the array itself, so tmpl has to be writable and base_
        // can be set from it only afterwards.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        root_ = base_ / "ui";
        fs::create_directories(root_ / "css");
        fs::create_directories(base_ / "ui-extra");
        write(root_ / "index.html", "<!doctype html>");
        write(root_ / "css" / "Main.CSS", "body{}");
        write(root_ / "data.bin", "\x01\x02");
        write(root_ / "space name.js", "1");
        write(root_ / "README", "x");
        write(base_ / "ui-extra" / "index.html", "sibling");
        write(base_ / "secret.txt", "secret");
        fs::create_symlink(base_ / "secret.txt", root_ / "leak.txt");
        fs::create_symlink(root_ / "index.html", root_ / "alias.html");
        // A folder named like a page: the refusal of "/folder.html" has to come from the kind of
        // file, not from its extension.
        fs::create_directories(root_ / "folder.html");
        // Inside the root by its name, into the sibling by its target.
        fs::create_symlink("../ui-extra/index.html", root_ / "sib.html");
    }
    void TearDown() override { fs::remove_all(base_); }

    static void write(const fs::path& p, const std::string& text) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test reads it. Binary mode keeps the bytes as given.
        std::ofstream(p, std::ios::binary) << text;
    }

    fs::path base_;
    fs::path root_;
};

TEST_F(WebViewResourceTest, ResolvesRequestsInsideTheRootOnly) {
    struct Case {
        const char* path;
        const char* servedFrom;  // relative to the root; null when refused
        const char* mime;
    };
    // Dot parts are worked out before the root is judged: "/./css/../index.html" enters css,
    // leaves it again and ends at index.html, while "/css/../../secret.txt" climbs one level more
    // than it went down and is refused. In "/%2E%2E%2Fsecret.txt" the slash is encoded as well; it
    // decodes to "/../secret.txt".
    const Case cases[] = {
        {"", "index.html", "text/html"},
        {"/", "index.html", "text/html"},
        {"/index.html", "index.html", "text/html"},
        {"/./css/../index.html", "index.html", "text/html"},
        {"//css//Main.CSS", "css/Main.CSS", "text/css"},
        {"/css/Main.CSS", "css/Main.CSS", "text/css"},
        {"/space%20name.js", "space name.js", "text/javascript"},
        {"/data.bin", "data.bin", "application/octet-stream"},
        {"/README", "README", "application/octet-stream"},
        // a link that stays inside is served under the name that was asked for
        {"/alias.html", "index.html", "text/html"},
        // out of the root, plainly or encoded
        {"/../secret.txt", nullptr, nullptr},
        {"/%2e%2e/secret.txt", nullptr, nullptr},
        {"/%2E%2E%2Fsecret.txt", nullptr, nullptr},
        {"/css/../../secret.txt", nullptr, nullptr},
        {"/../ui-extra/index.html", nullptr, nullptr},
        {"/%2e%2e/ui-extra/index.html", nullptr, nullptr},
        // decoded once only: "%252e" is the file "%2e", which does not exist
        {"/%252e%252e/secret.txt", nullptr, nullptr},
        // a link that leaves the root, also for a sibling whose name begins with the root's
        {"/leak.txt", nullptr, nullptr},
        {"/sib.html", nullptr, nullptr},
        // not a regular file, missing, malformed, a NUL
        {"/folder.html", nullptr, nullptr},
        {"/css", nullptr, nullptr},
        {"/missing.html", nullptr, nullptr},
        {"/index.html%", nullptr, nullptr},
        {"/index.html%4", nullptr, nullptr},
        {"/index%zz.html", nullptr, nullptr},
        {"/index.html%00.png", nullptr, nullptr},
    };
    // The resolver reports the real path, with links followed. The expected prefix must be
    // canonical too, or the comparison would fail wherever the temporary folder is itself reached
    // through a link.
    std::string realRoot = fs::canonical(root_).string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WebViewResource r;
        bool ok = resolveWebViewResource(root_.string(), c.path, &r);
        // Refused cases must leave the loop body here, because their mime is null as well and the
        // checks below build strings from both pointers.
        if (c.servedFrom == nullptr) {
            EXPECT_FALSE(ok);
            continue;
        }
        // A fatal check: it ends the whole test, so r is not compared after a failed resolve. The
        // trace above names the request in the failure message.
        ASSERT_TRUE(ok);
        EXPECT_EQ(r.file, realRoot + "/" + c.servedFrom);
        EXPECT_EQ(r.mimeType, c.mime);
        // The charset suffix is expected for every served type, binary ones included: data.bin
        // gives "application/octet-stream; charset=utf-8".
        EXPECT_EQ(r.contentType, std::string(c.mime) + "; charset=utf-8");
    }
}

TEST_F(WebViewResourceTest, RootGivenThroughALinkOrWithATrailingSlash) {
    fs::create_symlink(root_, base_ / "ui-link");
    // Two other spellings of the same root. Both must yield the one canonical index.html, so
    // neither the link's name nor a doubled slash may show up in r.file.
    for (const fs::path& root : {base_ / "ui-link", fs::path(root_.string() + "/")}) {
        WebViewResource r;
        ASSERT_TRUE(resolveWebViewResource(root.string(), "/", &r)) << root;
        EXPECT_EQ(r.file, fs::canonical(root_ / "index.html").string());
    }
    WebViewResource r;
    // "/" is served from a valid root, so these two refusals can only come from the root: an empty
    // one and one that does not exist.
    EXPECT_FALSE(resolveWebViewResource("", "/", &r));
    EXPECT_FALSE(resolveWebViewResource((base_ / "nowhere").string(), "/", &r));
}

TEST_F(WebViewResourceTest, ReadsWholeFilesWithinTheCap) {
    WebViewResource r;
    ASSERT_TRUE(resolveWebViewResource(root_.string(), "/index.html", &r));
    std::string bytes;
    ASSERT_TRUE(readWebViewResource(r, 1024, &bytes));
    EXPECT_EQ(bytes, "<!doctype html>");
    // The file holds 15 bytes. A cap of 4 makes the read fail as a whole; it does not hand back
    // the first 4 bytes as a success.
    EXPECT_FALSE(readWebViewResource(r, 4, &bytes));

    // Swapped for a link after it was resolved: refused.
    fs::remove(root_ / "index.html");
    // r still carries the path resolved earlier, which now names a link. The target has only 6
    // bytes, far below the cap of 1024, so size cannot be what makes the read fail.
    fs::create_symlink(base_ / "secret.txt", root_ / "index.html");
    EXPECT_FALSE(readWebViewResource(r, 1024, &bytes));
}

TEST(WebViewMimeType, TableByLowerCasedExtension) {
    // Only the text after the last dot of the last path part counts: "dir.css/file" has no
    // extension, and neither does ".css", whose dot begins the name. An unknown, empty or overlong
    // extension falls back to application/octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        {"a.css", "text/css"},           {"a.gif", "image/gif"},
        {"a.htm", "text/html"},          {"a.html", "text/html"},
        {"a.ico", "image/x-icon"},       {"a.jpeg", "image/jpeg"},
        {"a.jpg", "image/jpeg"},         {"a.js", "text/javascript"},
        {"a.json", "application/json"},  {"a.map", "application/json"},
        {"a.mjs", "text/javascript"},    {"a.png", "image/png"},
        {"a.svg", "image/svg+xml"},      {"a.ttf", "font/ttf"},
        {"a.txt", "text/plain"},         {"a.wasm", "application/wasm"},
        {"a.woff", "font/woff"},         {"a.woff2", "font/woff2"},
        {"A.CSS", "text/css"},           {"x/y.Woff2", "font/woff2"},
        {"a.tar.GZ", "application/octet-stream"},
        {"a.xhtml", "application/octet-stream"},
        {"a.", "application/octet-stream"},
        {"noext", "application/octet-stream"},
        {".css", "application/octet-stream"},
        {"dir.css/file", "application/octet-stream"},
        {"a.verylongextension", "application/octet-stream"},
    };
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
    // addresses.
    for (const auto& [name, mime] : cases) EXPECT_STREQ(webViewMimeType(name), mime) << name;
}

TEST(WebViewUserScript, IsTheExactInjectedText) {
    // The length is pinned together with the head, the tail and two inner statements, so a change
    // to the script's text usually needs this number updated too.
    EXPECT_EQ(kWebViewUserScript.size(), 459u);
    EXPECT_EQ(kWebViewUserScript.substr(0, 50), "(function () {  if (window.halvoHost) { return; } ");
    EXPECT_EQ(kWebViewUserScript.substr(kWebViewUserScript.size() - 9), "  };})();");
    EXPECT_NE(kWebViewUserScript.find(
                  "window.webkit.messageHandlers.halvo.postMessage(JSON.stringify(message));"),
              std::string_view::npos);
    // The try sits around a single handler call, so a handler that throws is logged and the
    // exception goes no further.
    EXPECT_NE(kWebViewUserScript.find(
                  "try { handlers[i](message); } catch (error) { console.error(error); }"),
              std::string_view::npos);
}

TEST(WebViewStartUrl, StablePerRootAndDistinctBetweenRoots) {
    std::string a = webViewStartUrl("/opt/Velmora.vst3/Contents/Resources/ui");
    EXPECT_EQ(a, webViewStartUrl("/opt/Velmora.vst3/Contents/Resources/ui"));
    // The root is hashed as the text given, without normalising: a trailing slash names the same
    // folder but yields another URL.
    EXPECT_NE(a, webViewStartUrl("/opt/Velmora.vst3/Contents/Resources/ui/"));
    // The layout is 18 characters of prefix, 16 hex digits and "/index.html", which puts the tail
    // at 18 + 16 = 34. The check is fatal because substr(34) throws on a shorter string.
    ASSERT_EQ(a.size(), std::string("halvo-ui://bundle-/index.html").size() + 16);
    EXPECT_EQ(a.substr(0, 18), "halvo-ui://bundle-");
    EXPECT_EQ(a.substr(34), "/index.html");
    // The seed alone, for the empty text.
    EXPECT_EQ(webViewStartUrl(""), "halvo-ui://bundle-14650fb0739d0383/index.html");
    // One byte: (seed ^ 'a') * FNV prime mod 2^64.
    unsigned long long h = (0x14650fb0739d0383ULL ^ 'a') * 0x100000001b3ULL;
    char expect[64];
    // %016llx pads with leading zeros, so a small hash still fills all 16 digits and the length
    // stays fixed.
    std::snprintf(expect, sizeof expect, "halvo-ui://bundle-%016llx/index.html", h);
    EXPECT_EQ(webViewStartUrl("a"), expect);
}

TEST(WebViewPageUri, OnlyTheEditorScheme) {
    // The host is not held to the 16-digit form that webViewStartUrl produces; "bundle-0" and "x"
    // both pass.
    EXPECT_TRUE(isWebViewPageUri("halvo-ui://bundle-0/index.html"));
    EXPECT_TRUE(isWebViewPageUri("HALVO-UI://x/"));
    EXPECT_FALSE(isWebViewPageUri("halvo-ui"));
    // The scheme has to end where "halvo-ui" ends. A plain prefix comparison would let this one
    // through.
    EXPECT_FALSE(isWebViewPageUri("halvo-uix://x/"));
    EXPECT_FALSE(isWebViewPageUri("https://example.invalid/"));
    EXPECT_FALSE(isWebViewPageUri("about:blank"));
    EXPECT_FALSE(isWebViewPageUri(""));
}

}  // namespace
