// Any bytes from the other side of the socket pair, and any URL path a page asks for:
// the line reader, the line parser and the path rules must neither crash nor let a
// path climb out of the root.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/webview_protocol.h"
#include "platform/webview_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace halvo::platform;
    const char* text = reinterpret_cast<const char*>(data);

    WebViewLineReader reader;
    // Two chunks, split where the input says, so lines cross chunk boundaries.
    const std::size_t cut = size ? data[0] % (size + 1) : 0;
    reader.append(text, cut);
    reader.append(text + cut, size - cut);
    std::string line;
    while (reader.next(&line)) {
        WebViewMessage m;
        if (parseWebViewLine(line, &m)) {
            // What was parsed writes back to a line that parses to the same (the word
            // holds no space and no line feed, being cut at the first space of a line).
            const std::string again = webViewLine(m.word, m.argument);
            WebViewMessage n;
            if (!parseWebViewLine(std::string_view(again).substr(0, again.size() - 1), &n) ||
                n.word != m.word || n.argument != m.argument) {
                std::abort();
            }
        }
        int w = 0;
        int h = 0;
        parseWebViewSize(line, &w, &h);
    }

    std::string decoded;
    if (webViewPercentDecode(std::string_view(text, size), &decoded)) {
        if (decoded.find('\0') != std::string::npos) std::abort();
        std::string relative;
        if (webViewNormalizeRelative(decoded, &relative)) {
            // Normalised paths never hold ".." or "." components, nor empty ones.
            std::size_t pos = 0;
            while (pos <= relative.size() && !relative.empty()) {
                std::size_t end = relative.find('/', pos);
                if (end == std::string::npos) end = relative.size();
                std::string_view part = std::string_view(relative).substr(pos, end - pos);
                if (part.empty() || part == "." || part == "..") std::abort();
                pos = end + 1;
            }
        }
    }
    webViewMimeType(std::string_view(text, size));
    isWebViewPageUri(std::string_view(text, size));
    return 0;
}
