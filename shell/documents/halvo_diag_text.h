#pragma once
// Fixed-width text fields of the diagnostics records (host facts, transport and
// lifecycle feeds, runtime health, bank and preset facts).
//
// Every such field is a char array that holds NUL-terminated text when this process
// wrote it. Records that arrive from the other half of the plug-in are read as they
// are: a field without a NUL inside its width ends at its last byte, and it is never
// patched in place. Text written into a field is cut at a UTF-8 character boundary at
// or below the field's limit, and the bytes after the text are zero, so a record never
// carries stray memory.

#include <cstddef>
#include <string>
#include <string_view>

namespace halvo {

// The text of a field of `width` bytes: up to its first NUL, or all `width` bytes.
inline std::string_view fieldText(const char* field, std::size_t width) {
    std::size_t n = 0;
    while (n < width && field[n] != '\0') ++n;
    return std::string_view(field, n);
}

template <std::size_t N>
inline std::string_view fieldText(const char (&field)[N]) {
    return fieldText(field, N);
}

// The longest prefix of `text` of at most `limit` bytes that does not end inside a
// UTF-8 character. Cutting backs off over continuation bytes only as far as one
// character can reach (three); text that is not UTF-8 there is cut at the limit.
std::size_t utf8CutLength(std::string_view text, std::size_t limit);

// Fills a field of `capacity` bytes with `text` (null counts as empty) cut to
// capacity - 1 bytes at a character boundary, then zeroes the rest of the field.
void setFieldText(char* field, std::size_t capacity, const char* text);
void setFieldText(char* field, std::size_t capacity, std::string_view text);

template <std::size_t N>
inline void setFieldText(char (&field)[N], const char* text) {
    setFieldText(field, N, text);
}

template <std::size_t N>
inline void setFieldText(char (&field)[N], std::string_view text) {
    setFieldText(field, N, text);
}

// Appends a field's text (fieldText) as a quoted JSON string.
void jsonAppendQuotedField(std::string& out, const char* field, std::size_t width);

template <std::size_t N>
inline void jsonAppendQuotedField(std::string& out, const char (&field)[N]) {
    jsonAppendQuotedField(out, field, N);
}

// Appends `text` (any bytes, no NUL needed) as a quoted JSON string.
void jsonAppendQuotedView(std::string& out, std::string_view text);

}  // namespace halvo
