#pragma once
// The editor page's "halvo-ui" URL scheme: which file a request names, how it is
// typed, and the script every page gets. The web-view helper serves with these and
// the tests check them without a web view.
//
// A request is answered only with a regular file whose real path (every link
// resolved) lies below the real editor root. Anything else fails with
// kWebViewResourceMissing, the code a missing file has on every platform the page
// may also run on, so the page sees one failure whatever the reason.

#include <cstddef>
#include <string>
#include <string_view>

namespace halvo::platform {

inline constexpr std::string_view kWebViewScheme = "halvo-ui";
inline constexpr int kWebViewResourceMissing = -1100;

// The script installed at document start in the top frame of every page: it defines
// window.halvoHost (postMessage, onMessage, _deliver) once per page.
extern const std::string_view kWebViewUserScript;

// The MIME type for a file name by its lower-cased extension; "application/
// octet-stream" for an extension outside the table or none. Static text.
const char* webViewMimeType(std::string_view fileName);

// Decodes %XX escapes exactly once. False for a malformed escape and for a decoded
// NUL, so no later step sees a name the file system would cut short.
bool webViewPercentDecode(std::string_view encoded, std::string* out);

// Lexical clean-up of a relative path below the root: "." and empty components go,
// ".." removes the component before it. False when ".." would climb above the root.
bool webViewNormalizeRelative(std::string_view path, std::string* out);

struct WebViewResource {
    std::string file;         // the real path of the file to serve
    std::string mimeType;     // from the table
    std::string contentType;  // mimeType + "; charset=utf-8"
};

// Resolves the percent-encoded URL path `encodedPath` of a request against `root`:
// "" and "/" name index.html, whatever the host name the URL carried. True with
// `out` filled when the request names a regular file inside the root.
bool resolveWebViewResource(const std::string& root, std::string_view encodedPath,
                            WebViewResource* out);

// Reads the whole file of a resolved resource (at most `maxBytes`), refusing a path
// that has become a link or stopped being a regular file since it was resolved.
bool readWebViewResource(const WebViewResource& resource, std::size_t maxBytes,
                         std::string* bytes);

// True when `uri` is a "halvo-ui:" URL (the scheme compared without regard to case).
bool isWebViewPageUri(std::string_view uri);

// The page's start URL for an editor root: "halvo-ui://bundle-<16 hex>/index.html",
// the digits a 64-bit FNV-1a over the root's bytes (seeded with 0x14650fb0739d0383),
// so one root always gives one origin.
std::string webViewStartUrl(std::string_view root);

}  // namespace halvo::platform
