/*
 * Maps the URL path of a page request to a file below the editor root and reads that file.
 * resolveWebViewResource decodes the path, cleans it up, resolves links and checks the result
 * against the root, in that order; readWebViewResource later opens the stored path and checks the
 * file again. The other functions supply the page's script, its start URL and the test for its
 * scheme.
 */
#include "platform/webview_resource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace halvo::platform {

// The guard at the top makes a second run on the same page harmless to handlers already
// registered. postMessage sends its argument as JSON text to the WebKit handler "halvo". _deliver
// calls the handlers in the order they were added and catches each exception, so one failing
// handler does not keep the message from the rest.
const std::string_view kWebViewUserScript =
    "(function () {  if (window.halvoHost) { return; }  var handlers = [];  "
    "window.halvoHost = {    postMessage: function (message) {      "
    "window.webkit.messageHandlers.halvo.postMessage(JSON.stringify(message));    },    "
    "onMessage: function (handler) { handlers.push(handler); },    "
    "_deliver: function (message) {      for (var i = 0; i < handlers.length; i += 1) {        "
    "try { handlers[i](message); } catch (error) { console.error(error); }      }    }  };})();";

namespace {

struct MimeRow {
    const char* extension;
    const char* type;
};

// Sorted by extension; the lookup is linear, the table is small.
constexpr MimeRow kMimeTable[] = {
    {"css", "text/css"},          {"gif", "image/gif"},         {"htm", "text/html"},
    {"html", "text/html"},        {"ico", "image/x-icon"},      {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},        {"js", "text/javascript"},    {"json", "application/json"},
    {"map", "application/json"},  {"mjs", "text/javascript"},   {"png", "image/png"},
    {"svg", "image/svg+xml"},     {"ttf", "font/ttf"},          {"txt", "text/plain"},
    {"wasm", "application/wasm"}, {"woff", "font/woff"},        {"woff2", "font/woff2"},
};

constexpr const char* kDefaultMime = "application/octet-stream";

// Longest extension in the table; a longer one cannot match.
constexpr std::size_t kMaxExtension = 8;

// Returns -1 for anything but a hex digit, which the decoder takes as a malformed escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// realpath into a string; false when the path does not resolve.
bool realPath(const std::string& path, std::string* out) {
    // With a null buffer realpath allocates the result, which has to be freed here. It also fails
    // for a path that does not exist, so a missing file is already turned away at this step.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    *out = resolved;
    std::free(resolved);
    return true;
}

}  // namespace

const char* webViewMimeType(std::string_view fileName) {
    // Only the last component counts, so the dot in "v1.2/readme" is no extension. "app.min.JS" is
    // looked up as "js" and gives text/javascript.
    std::size_t slash = fileName.rfind('/');
    std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    std::size_t dot = base.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string_view::npos || dot == 0) return kDefaultMime;
    std::string_view ext = base.substr(dot + 1);
    // The length check also keeps the copy below within lower.
    if (ext.empty() || ext.size() > kMaxExtension) return kDefaultMime;
    char lower[kMaxExtension];
    for (std::size_t i = 0; i < ext.size(); ++i) {
        char c = ext[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // lower has no terminating NUL, so the view carries the length.
    std::string_view key(lower, ext.size());
    for (const MimeRow& row : kMimeTable) {
        if (key == row.extension) return row.type;
    }
    return kDefaultMime;
}

// One pass means "a%2520b" becomes "a%20b" and is not decoded again. A plus sign stays as it is,
// and out is left alone on failure.
bool webViewPercentDecode(std::string_view encoded, std::string* out) {
    std::string decoded;
    decoded.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '%') {
            // Both digits must be present: "%4" fails and "%41" passes.
            if (i + 2 >= encoded.size()) return false;
            int hi = hexValue(encoded[i + 1]);
            int lo = hexValue(encoded[i + 2]);
            if (hi < 0 || lo < 0) return false;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so a raw NUL and "%00" are both refused.
        if (c == '\0') return false;
        decoded.push_back(c);
    }
    *out = std::move(decoded);
    return true;
}

// Leading, doubled and trailing slashes vanish as empty components: "/a/./b//../c.js" becomes
// "a/c.js". The work is purely on text; links are left to the caller.
bool webViewNormalizeRelative(std::string_view path, std::string* out) {
    std::string result;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (result.empty()) return false;
            std::size_t cut = result.rfind('/');
            // Removes the last component with its slash: "a/b" becomes "a", and "a" becomes empty.
            result.resize(cut == std::string::npos ? 0 : cut);
            continue;
        }
        if (!result.empty()) result.push_back('/');
        result.append(part);
    }
    *out = std::move(result);
    return true;
}

bool resolveWebViewResource(const std::string& root, std::string_view encodedPath,
                            WebViewResource* out) {
    if (root.empty() || out == nullptr) return false;
    std::string decoded;
    if (!webViewPercentDecode(encodedPath, &decoded)) return false;
    // Only the top level has a default page; "/sub/" becomes "sub", and a folder fails the
    // regular-file test further down.
    if (decoded.empty() || decoded == "/") decoded = "/index.html";
    std::string relative;
    // Decoding has to come before this step, or "%2e%2e" would pass as an ordinary name. A path
    // such as "/." cleans up to nothing and is refused.
    if (!webViewNormalizeRelative(decoded, &relative) || relative.empty()) return false;

    std::string realRoot;
    // The root is resolved as well, because the comparison below needs real paths on both sides; a
    // root reached through a link would otherwise match no file.
    if (!realPath(root, &realRoot)) return false;
    std::string realFile;
    // Follows links in the requested path too, so a link that leads out of the root shows its true
    // place before the comparison.
    if (!realPath(realRoot + "/" + relative, &realFile)) return false;
    // Below the root, not merely beginning with its name: "ui-extra" is not inside "ui".
    if (realFile.size() <= realRoot.size() + 1 ||
        realFile.compare(0, realRoot.size(), realRoot) != 0 || realFile[realRoot.size()] != '/') {
        return false;
    }
    struct stat st;
    if (::stat(realFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

    out->file = std::move(realFile);
    // The type comes from the requested name, not from the target of a link: "app.js" linked to a
    // file without an extension is still served as JavaScript.
    out->mimeType = webViewMimeType(relative);
    out->contentType = out->mimeType + "; charset=utf-8";
    return true;
}

bool readWebViewResource(const WebViewResource& resource, std::size_t maxBytes,
                         std::string* bytes) {
    // O_NOFOLLOW makes the open fail when the last component is now a link; it does not cover the
    // folders above it.
    int fd = ::open(resource.file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    // Checks the opened descriptor rather than the path, so the answer belongs to the very file
    // that is read. A file of exactly maxBytes is accepted.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<unsigned long long>(st.st_size) <= maxBytes;
    std::string data;
    if (ok) {
        data.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (ok && done < data.size()) {
            ssize_t n = ::read(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // End of file before the expected size means the file has shrunk, which counts as a
            // failure rather than a short result. Bytes added after fstat are not read.
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (!ok) return false;
    *bytes = std::move(data);
    return true;
}

bool isWebViewPageUri(std::string_view uri) {
    // The length test comes first so that the index is valid. The colon must directly follow the
    // name, so a longer scheme with the same beginning does not match.
    if (uri.size() <= kWebViewScheme.size() || uri[kWebViewScheme.size()] != ':') return false;
    for (std::size_t i = 0; i < kWebViewScheme.size(); ++i) {
        char c = uri[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kWebViewScheme[i]) return false;
    }
    return true;
}

std::string webViewStartUrl(std::string_view root) {
    unsigned long long h = 0x14650fb0739d0383ULL;
    for (char c : root) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would change the hash between platforms. The multiplication wraps at 64 bits by
        // design of the hash.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    // The text takes 18 + 16 + 11 = 45 characters and a NUL; the zero padding keeps the host name
    // at a fixed length. The root is hashed as spelled, so a trailing slash gives another origin.
    char text[64];
    std::snprintf(text, sizeof text, "halvo-ui://bundle-%016llx/index.html", h);
    return text;
}

}  // namespace halvo::platform
