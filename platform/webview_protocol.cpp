/*
 * Builds and parses the one-line messages exchanged with the web-view helper. Outgoing arguments
 * are escaped before the line feed is added; incoming bytes are cut into lines by
 * WebViewLineReader, then split and unescaped by parseWebViewLine. Cutting at line feeds works
 * because escaping leaves no raw one inside an argument.
 */
#include "platform/webview_protocol.h"

#include <charconv>

namespace halvo::platform {

void webViewEscapeArgument(std::string_view raw, std::string* out) {
    out->reserve(out->size() + raw.size());
    for (char c : raw) {
        switch (c) {
            case '\\': out->append("\\\\"); break;
            case '\n': out->append("\\n"); break;
            case '\r': out->append("\\r"); break;
            case '\0': out->append("\\0"); break;
            default: out->push_back(c); break;
        }
    }
}

// Works on a local string, so out keeps its old value on failure.
bool webViewUnescapeArgument(std::string_view escaped, std::string* out) {
    std::string result;
    result.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        char c = escaped[i];
        if (c != '\\') {
            result.push_back(c);
            continue;
        }
        // A backslash at the very end has nothing to escape.
        if (++i == escaped.size()) return false;
        switch (escaped[i]) {
            case '\\': result.push_back('\\'); break;
            case 'n': result.push_back('\n'); break;
            case 'r': result.push_back('\r'); break;
            case '0': result.push_back('\0'); break;
            default: return false;
        }
    }
    *out = std::move(result);
    return true;
}

// The word is written unescaped, so it must hold no space or line feed. An empty argument adds no
// space: "quit" becomes "quit" and a line feed.
std::string webViewLine(std::string_view word, std::string_view argument) {
    std::string line(word);
    if (!argument.empty()) {
        line.push_back(' ');
        webViewEscapeArgument(argument, &line);
    }
    line.push_back('\n');
    return line;
}

std::string webViewResizeLine(int width, int height) {
    return "resize " + std::to_string(width) + " " + std::to_string(height) + "\n";
}

bool parseWebViewLine(std::string_view line, WebViewMessage* out) {
    // Only the first space separates: "msg a b" gives the word "msg" and the argument "a b".
    // Without a space the whole line is the word.
    std::size_t space = line.find(' ');
    std::string argument;
    if (space != std::string_view::npos &&
        !webViewUnescapeArgument(line.substr(space + 1), &argument)) {
        return false;
    }
    out->word = std::string(line.substr(0, space));
    out->argument = std::move(argument);
    return true;
}

bool parseWebViewSize(std::string_view text, int* width, int* height) {
    std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return false;
    // The number must fill its whole part, so "800 600x" and a doubled space both fail. The
    // outputs may be changed even when the result is false.
    auto number = [](std::string_view t, int* v) {
        const char* end = t.data() + t.size();
        auto r = std::from_chars(t.data(), end, *v);
        return r.ec == std::errc() && r.ptr == end && *v >= 1 && *v <= 65535;
    };
    return number(text.substr(0, space), width) && number(text.substr(space + 1), height);
}

void WebViewLineReader::append(const char* data, std::size_t size) {
    if (overflowed_) return;
    buffer_.append(data, size);
}

bool WebViewLineReader::next(std::string* line) {
    if (overflowed_) return false;
    // Bytes before scanned_ are known to hold no line feed, so a long line arriving in pieces is
    // not searched from the start each time.
    std::size_t end = buffer_.find('\n', scanned_);
    if (end == std::string::npos) {
        scanned_ = buffer_.size();
        // Catches an overlong line before its end arrives; a line of exactly kWebViewMaxLine bytes
        // still passes.
        if (buffer_.size() > kWebViewMaxLine) {
            overflowed_ = true;
            buffer_.clear();
            buffer_.shrink_to_fit();
        }
        return false;
    }
    // The line feed may arrive in the same chunk that crosses the limit, so a complete line is
    // measured too.
    if (end > kWebViewMaxLine) {
        overflowed_ = true;
        buffer_.clear();
        return false;
    }
    line->assign(buffer_, 0, end);
    buffer_.erase(0, end + 1);
    // The remaining bytes have moved to the front and have not been searched yet.
    scanned_ = 0;
    return true;
}

}  // namespace halvo::platform
