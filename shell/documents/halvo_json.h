#pragma once
// The shell's JSON dialect: the writers every document appends with, and the
// bounded reader primitives every document reader is built from.
//
// Writers append to a caller-owned std::string. They never clear it, never insert
// white space, and write numbers in one form only (jsonAppendNumber): NaN and the
// infinities as null, every other value as its shortest exact double digits in
// plain or exponent notation, whichever is shorter (plain on a tie). Strings escape
// only the quote and the backslash; every other byte is copied as it is. Bytes of
// 0x80 and above pass through writers and readers untouched: the dialect never
// decodes UTF-8.
//
// Readers walk a Reader, a [cur, end) byte range that need not be NUL-terminated.
// Every primitive returns true on success and false on bad input, never throws and
// never looks at or past `end`. White space is exactly space, tab, line feed and
// carriage return. A reader that skips a member it does not read passes a depth;
// a value nested deeper than kJsonMaxDepth fails the read.
//
// Numbers are read as strtod reads them in the C locale (strtod_l), over a copy of
// the input bounded by `end`, so neither the process locale nor a missing NUL can
// change what is read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

// Deepest nesting a skipped value may reach.
inline constexpr int kJsonMaxDepth = 32;

// ---- writers ----------------------------------------------------------------

// Appends the number text of `value`, or "null" for NaN and the infinities.
void jsonAppendNumber(std::string& out, double value);

// Appends `text` (NUL-terminated; null counts as empty) in quotes, with a backslash
// before every quote and every backslash and no other byte changed.
void jsonAppendQuoted(std::string& out, const char* text);

// Appends "true" or "false".
void jsonAppendBool(std::string& out, bool value);

// Appends the standard Base64 text (RFC 4648 alphabet, "=" padding, no line breaks)
// of `count` bytes. Zero bytes append nothing.
void base64Append(std::string& out, const std::uint8_t* bytes, std::size_t count);

// The Base64 value of one character, or -1 outside the alphabet.
int base64Digit(char c);

// Decodes Base64 `text` into `out`, refusing before any work when the text length is
// not a multiple of 4 or the decoded size exceeds `maxBytes` (`out` untouched then).
// "=" is accepted only as the third or fourth character of the last quartet. On a
// failure while decoding, `out` may hold the bytes decoded so far.
bool base64Decode(std::string_view text, std::vector<std::uint8_t>& out, std::size_t maxBytes);

// ---- reader primitives --------------------------------------------------------

struct Reader {
    const char* cur;  // next unread byte
    const char* end;  // one past the last byte; never read
};

inline Reader makeReader(const void* bytes, std::size_t length) {
    const char* p = static_cast<const char*>(bytes);
    return Reader{p, p + length};
}

inline bool jsonIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Skips the four white-space bytes.
void skipWhitespace(Reader& r);

// Skips white space and consumes `c` when it is the next byte.
bool consumeChar(Reader& r, char c);

// Skips white space and reports whether the next byte is `c`, consuming nothing.
bool peekChar(Reader& r, char c);

// Consumes `literal` when its bytes lie wholly before `end` and match at `cur`
// (no white space is skipped). Only the literal's bytes are looked at: "truex" matches
// "true" and leaves "x" for the caller.
bool matchLiteral(Reader& r, std::string_view literal);

// Skips white space and reads one string, appending its decoded bytes to `out` when
// given. Escapes: \b \f \n \r \t give their control bytes, \u consumes up to four
// further bytes (whatever they are) and gives "?", any other escaped byte gives itself.
bool parseString(Reader& r, std::string* out = nullptr);

// A member value that must be a string: `out` is cleared, then the string is read into
// it; any other kind of value fails the read.
bool readRequiredString(Reader& r, std::string& out);

// Skips white space and reads one number as strtod does in the C locale. `out` is
// written only on success; on failure `cur` is left after the white space.
bool parseNumber(Reader& r, double* out = nullptr);

// Skips white space and one value of any kind at nesting `depth`.
bool skipValue(Reader& r, int depth);

// Reads a value that may be a number; anything else is skipped at `depth`. Returns
// false only when the value can be neither read nor skipped; `isNumber` tells which.
bool parseNumberOrSkip(Reader& r, int depth, double& value, bool& isNumber);

// After a member: "," continues (returns true with `more` set), "}" or "]" (`close`)
// ends (returns true with `more` clear), anything else fails.
bool nextMember(Reader& r, char close, bool& more);

// Accepts only white space up to `end`.
bool atEndAfterWhitespace(Reader& r);

// Reads the elements of an array whose "[" has been consumed, through its "]":
// `readElement()` reads each one and returns false to fail the read.
template <class ReadElement>
bool readArrayElements(Reader& r, ReadElement&& readElement) {
    if (consumeChar(r, ']')) return true;
    bool more = true;
    while (more) {
        if (!readElement()) return false;
        if (!nextMember(r, ']', more)) return false;
    }
    return true;
}

// Reads the members of an object whose "{" has been consumed, through its "}". Each
// member's name is read with its ":", then `readValue(name)` reads the value and
// returns false to fail the read. One name buffer serves every member.
template <class ReadValue>
bool readObjectMembers(Reader& r, ReadValue&& readValue) {
    if (consumeChar(r, '}')) return true;
    std::string name;
    bool more = true;
    while (more) {
        name.clear();
        if (!parseString(r, &name) || !consumeChar(r, ':')) return false;
        if (!readValue(static_cast<const std::string&>(name))) return false;
        if (!nextMember(r, '}', more)) return false;
    }
    return true;
}

// ---- checked number conversions --------------------------------------------
// Every double that becomes an integer passes through one of these, so NaN,
// infinities and out-of-range values have one defined result.

// Truncates toward zero, saturating at the i32 limits; NaN gives 0.
std::int32_t truncToI32(double x);

// floor(x + 0.5) limited to [lo, hi]; a value that is not finite gives `lo`.
int roundHalfUpToRange(double x, int lo, int hi);

// Copies `text` into a fixed field of `capacity` bytes (NUL included) when it fits,
// returning false and leaving the field empty otherwise.
bool copyToField(char* field, std::size_t capacity, std::string_view text);

}  // namespace halvo
