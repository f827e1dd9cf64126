#pragma once
// The bank loader's JSON reader: a whole byte buffer into a value tree.
//
// Bank files (bank.json, instrument and preset documents) are read with this
// reader and nothing else; it is private to the bank loader.
//
// A JsonValue owns its whole tree by value. Only the field of its kind is
// meaningful; the others stay empty or zero. Object members are kept sorted by
// bytewise comparison of their keys (a prefix sorts first), each key once: a
// later member with the same key replaces the earlier one's value.
//
// Numbers are read with strtod in the C locale, so its whole syntax is accepted
// (a leading "+", hexadecimal forms, "inf", "nan"); callers that need finite
// numbers test for them. Strings keep their bytes as they are (control bytes,
// invalid UTF-8, escaped NULs); \u escapes become UTF-8, a surrogate pair as one
// four-byte sequence and a lone surrogate as its three-byte form.

#include <cstdint>
#include <string>
#include <vector>

namespace halvo {

// A value nested deeper than this below the top value fails the document.
constexpr int kBankJsonMaxDepth = 32;

struct JsonMember;

struct JsonValue {
    enum Kind : std::uint8_t { kNull = 0, kBoolean = 1, kNumber = 2, kString = 3, kArray = 4, kObject = 5 };

    Kind kind = kNull;
    bool boolean = false;                                   // kBoolean
    double number = 0.0;                                    // kNumber
    std::string string;                                     // kString
    std::vector<JsonValue> items;                           // kArray, document order
    std::vector<JsonMember> members;                        // kObject, sorted by key

    // The member named key (exact bytes), or null when this is not an object or
    // has no such member.
    const JsonValue* find(const char* key) const;
    // The member's string when it exists and is a string, else fallback.
    std::string str(const char* key, const std::string& fallback) const;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// A forward-only cursor over [pos, end). The byte at end must be readable and
// zero (strtod stops there).
struct JsonReader {
    const char* pos;
    const char* end;

    bool value(JsonValue& out, std::int32_t depth);
    bool string(std::string& out);
    bool literal(const char* text);

private:
    void skipWhitespace();
};

// Reads bytes as one JSON value followed by nothing but whitespace. The content
// of out after a failed read is to be discarded.
bool parseJsonDocument(const std::vector<unsigned char>& bytes, JsonValue& out);

}  // namespace halvo
