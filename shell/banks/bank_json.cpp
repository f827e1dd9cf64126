/*
 * Turns a byte buffer into a JsonValue tree by recursive descent. parseJsonDocument sets a
 * JsonReader on a zero-terminated copy of the bytes; value picks a branch by the first character
 * that is not whitespace and calls itself for nested values. The methods share the cursor pos, and
 * a failed string or value ends the whole parse, with pos and the partial tree left where they
 * were. An object's members are sorted when its closing brace is read, which find relies on for
 * its binary search.
 */
#include "shell/banks/bank_json.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <locale.h>

namespace halvo {

namespace {

// Hosts and toolkits change the process locale; bank numbers always use a point.
locale_t cLocale() {
    // Created once, on first use, and kept for the life of the process. newlocale can fail and
    // give zero, which value tests before it converts a number.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at p (which the caller has bounded) as one code unit.
bool readUnit(const char* p, std::uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        int d = hexDigit(p[i]);
        if (d < 0) return false;
        // For "00E9" unit goes 0, 0, 14, 233.
        unit = unit * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
}

// Chooses the length by range alone, so a lone surrogate takes the three-byte branch. U+20AC
// becomes E2 82 AC: the top four bits, then two groups of six.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Members arrive in document order; sort them by key (stable, so equal keys keep
// document order) and keep the last of each run of equal keys.
void settleMembers(std::vector<JsonMember>& members) {
    // The order must stay the one find searches by, plain std::string comparison.
    std::stable_sort(members.begin(), members.end(),
                     [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < members.size();) {
        std::size_t j = i + 1;
        while (j < members.size() && members[j].key == members[i].key) ++j;
        // Keys a, b, b, c: a stays, the second b moves to index 1, c moves to index 2, and the
        // erase below cuts the tail from index 3. The test avoids moving a member onto itself,
        // which could empty it.
        if (out != j - 1) members[out] = std::move(members[j - 1]);
        ++out;
        i = j;
    }
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(out), members.end());
}

}  // namespace

const JsonValue* JsonValue::find(const char* key) const {
    if (kind != kObject || key == nullptr) return nullptr;
    std::string_view wanted(key);
    // Works only on members that settleMembers has sorted. The pointer returned points into this
    // object, so it lasts no longer than the tree and its unchanged members.
    auto it = std::lower_bound(members.begin(), members.end(), wanted,
                               [](const JsonMember& member, std::string_view k) { return member.key < k; });
    if (it == members.end() || it->key != wanted) return nullptr;
    return &it->value;
}

std::string JsonValue::str(const char* key, const std::string& fallback) const {
    const JsonValue* member = find(key);
    return member != nullptr && member->kind == kString ? member->string : fallback;
}

void JsonReader::skipWhitespace() {
    while (pos < end && isWhitespace(*pos)) ++pos;
}

// A miss leaves pos where it was, so value can try one word after another. Only the prefix is
// matched: of "truex" it takes "true", and the x then fails where a separator or the end is
// expected.
bool JsonReader::literal(const char* text) {
    std::size_t n = std::strlen(text);
    if (static_cast<std::size_t>(end - pos) < n || std::memcmp(pos, text, n) != 0) return false;
    pos += n;
    return true;
}

// Expects pos on the opening quote and leaves it just past the closing one. Running out of input
// before that quote is a failure.
bool JsonReader::string(std::string& out) {
    if (pos >= end || *pos != '"') return false;
    ++pos;
    out.clear();
    while (pos < end) {
        char c = *pos++;
        if (c == '"') return true;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (pos >= end) return false;
        char e = *pos++;
        switch (e) {
            case '"': case '\\': case '/': out.push_back(e); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::uint32_t unit = 0;
                if (end - pos < 4 || !readUnit(pos, unit)) return false;
                pos += 4;
                std::uint32_t low = 0;
                // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. When the
                // second half does not fit, pos stays behind the first escape, so the following
                // text is read on its own in the next turn.
                if (unit >= 0xD800 && unit <= 0xDBFF && end - pos >= 6 && pos[0] == '\\' &&
                    pos[1] == 'u' && readUnit(pos + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
                    pos += 6;
                    appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                } else {
                    appendUtf8(out, unit);
                }
                break;
            }
            default: return false;
        }
    }
    return false;
}

bool JsonReader::value(JsonValue& out, std::int32_t depth) {
    // The top value has depth 0, so depth 32 still passes and 33 fails. This also bounds the
    // recursion and with it the stack used.
    if (depth > kBankJsonMaxDepth) return false;
    skipWhitespace();
    if (pos >= end) return false;
    switch (*pos) {
        case '"':
            out.kind = JsonValue::kString;
            return string(out.string);
        case '[': {
            out.kind = JsonValue::kArray;
            ++pos;
            skipWhitespace();
            if (pos < end && *pos == ']') {
                ++pos;
                return true;
            }
            for (;;) {
                out.items.emplace_back();
                // The child is filled in place; the reference stays valid because the nested call
                // adds only to the child's own vectors. After a comma another value is required,
                // so "[1,]" fails.
                if (!value(out.items.back(), depth + 1)) return false;
                skipWhitespace();
                if (pos < end && *pos == ',') {
                    ++pos;
                    continue;
                }
                if (pos < end && *pos == ']') {
                    ++pos;
                    return true;
                }
                return false;
            }
        }
        case '{': {
            out.kind = JsonValue::kObject;
            ++pos;
            skipWhitespace();
            if (pos < end && *pos == '}') {
                ++pos;
                return true;
            }
            for (;;) {
                skipWhitespace();
                JsonMember member;
                // A key is required here after a comma too, so a trailing comma before "}" fails.
                if (!string(member.key)) return false;
                skipWhitespace();
                if (pos >= end || *pos != ':') return false;
                ++pos;
                if (!value(member.value, depth + 1)) return false;
                out.members.push_back(std::move(member));
                skipWhitespace();
                if (pos < end && *pos == '}') {
                    ++pos;
                    // Sorting once at the end keeps insertion cheap; until then the members are in
                    // document order and find must not be used on them.
                    settleMembers(out.members);
                    return true;
                }
                if (pos < end && *pos == ',') {
                    ++pos;
                    continue;
                }
                return false;
            }
        }
        default:
            break;
    }
    // The cases above return by themselves; what gets here is a word or a number.
    if (literal("true")) {
        out.kind = JsonValue::kBoolean;
        out.boolean = true;
        return true;
    }
    if (literal("false")) {
        out.kind = JsonValue::kBoolean;
        out.boolean = false;
        return true;
    }
    if (literal("null")) {
        out.kind = JsonValue::kNull;
        return true;
    }
    locale_t locale = cLocale();
    if (locale == static_cast<locale_t>(0)) return false;
    char* stop = nullptr;
    double number = strtod_l(pos, &stop, locale);
    // stop equals pos when no number was found. An overflowing number such as 1e999 is accepted as
    // infinity.
    if (stop == nullptr || stop <= pos || stop > end) return false;
    out.kind = JsonValue::kNumber;
    out.number = number;
    pos = stop;
    return true;
}

bool parseJsonDocument(const std::vector<unsigned char>& bytes, JsonValue& out) {
    // A terminating zero stops the number conversion at the end of the range.
    std::string buffer(bytes.begin(), bytes.end());
    // The reader points into buffer, which must outlive it; the tree holds copies and does not
    // depend on it.
    JsonReader reader{buffer.data(), buffer.data() + buffer.size()};
    if (!reader.value(out, 0)) return false;
    while (reader.pos < reader.end && isWhitespace(*reader.pos)) ++reader.pos;
    return reader.pos == reader.end;
}

}  // namespace halvo
