#pragma once
// The line protocol between the module and its web-view helper, over a socket pair.
//
// One message per line: a word, then optionally one space and an argument, then a
// line feed. Arguments are escaped so that any bytes survive: backslash becomes
// "\\", line feed "\n", carriage return "\r" and NUL "\0"; nothing else changes.
//
//   module -> helper   "eval <script>"   evaluate in the page (top frame)
//                      "resize <w> <h>"  new size in pixels
//                      "quit"            close the view and exit
//   helper -> module   "ready"           the view is embedded and loading
//                      "msg <text>"      a string the page posted to "halvo"
//                      "error <reason>"  the view could not be made or failed
//
// A line longer than kWebViewMaxLine is refused by the reader (the peer is then
// treated as broken), so a runaway peer cannot make the other side grow without end.

#include <cstddef>
#include <string>
#include <string_view>

namespace halvo::platform {

// Generous for a hello document or a state text, small enough to bound memory.
inline constexpr std::size_t kWebViewMaxLine = 16u * 1024u * 1024u;

// Appends `raw` escaped to `out`.
void webViewEscapeArgument(std::string_view raw, std::string* out);

// Reverses webViewEscapeArgument; false for a stray or unknown escape.
bool webViewUnescapeArgument(std::string_view escaped, std::string* out);

// "word" or "word <escaped argument>", with the line feed.
std::string webViewLine(std::string_view word, std::string_view argument = {});
std::string webViewResizeLine(int width, int height);

// One received line split into its word and its unescaped argument. False when the
// argument's escapes are malformed.
struct WebViewMessage {
    std::string word;
    std::string argument;
};
bool parseWebViewLine(std::string_view line, WebViewMessage* out);

// "<w> <h>" with both in 1..65535; false otherwise.
bool parseWebViewSize(std::string_view text, int* width, int* height);

// Collects bytes as they arrive and hands out whole lines (without the line feed).
class WebViewLineReader {
public:
    void append(const char* data, std::size_t size);
    // True with the next whole line; false when none is complete yet or after an
    // overlong line (then overflowed() is true and nothing more comes out).
    bool next(std::string* line);
    bool overflowed() const { return overflowed_; }

private:
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool overflowed_ = false;
};

}  // namespace halvo::platform
