#include "shell/documents/halvo_diag_text.h"

#include <cstring>

namespace halvo {

namespace {
// A UTF-8 character is at most four bytes: one lead byte and three continuations.
constexpr std::size_t kMaxContinuationBytes = 3;

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }
}  // namespace

std::size_t utf8CutLength(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    // The byte at `limit` is the first one left out; when it continues a character,
    // that character started inside the kept prefix and must go too.
    std::size_t n = limit;
    for (std::size_t back = 0; back < kMaxContinuationBytes && n > 0 && isContinuation(text[n]); ++back) --n;
    return isContinuation(text[n]) ? limit : n;  // still inside: not UTF-8, cut at the limit
}

void setFieldText(char* field, std::size_t capacity, std::string_view text) {
    if (capacity == 0) return;
    const std::size_t n = utf8CutLength(text, capacity - 1);
    if (n > 0) std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, capacity - n);
}

void setFieldText(char* field, std::size_t capacity, const char* text) {
    setFieldText(field, capacity, text == nullptr ? std::string_view() : std::string_view(text));
}

void jsonAppendQuotedView(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\\') {
            out.append(text.data() + run, i - run);
            out.push_back('\\');
            run = i;  // the byte itself goes out with the next run
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

void jsonAppendQuotedField(std::string& out, const char* field, std::size_t width) {
    jsonAppendQuotedView(out, fieldText(field, width));
}

}  // namespace halvo
