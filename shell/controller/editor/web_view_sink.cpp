/*
 * Turns a JSON text into a script that hands it to the page. buildDeliveryScript first has
 * isValidUtf8 check the whole text, then wraps what escapeForScript returns in the call. Neither
 * pass parses JSON; the second tracks only whether it stands inside a string.
 */
#include "shell/controller/editor/web_view_sink.h"

#include <cstdint>

namespace halvo {

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;  // a continuation byte first, an overlong lead, or beyond U+10FFFF
        }
        // A sequence needs extra + 1 bytes, so one cut off by the end of the text fails before
        // p[i] is read.
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 80 A8 goes 0x2, 0x80, 0x2028.
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // The value tells what the lead byte cannot: E0 80 80 decodes to 0, an overlong form, and
        // F4 90 80 80 to 0x110000.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        p += extra + 1;
    }
    return true;
}

std::string escapeForScript(std::string_view json) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(json.size() + 16);
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        if (!inString) {
            if (c == '"') inString = true;
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c == '\\' && i + 1 < json.size() && static_cast<unsigned char>(json[i + 1]) >= 0x20) {
            // An escape the writer made stays whole, so an escaped quote does not end the string.
            out.push_back('\\');
            out.push_back(json[++i]);
            continue;
        }
        if (c == '"') {
            inString = false;
            out.push_back('"');
        } else if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else if (c == 0xE2 && i + 2 < json.size() && static_cast<unsigned char>(json[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(json[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(json[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(json[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // The loop's own step passes the third byte.
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

bool buildDeliveryScript(std::string_view json, std::string* script) {
    if (!isValidUtf8(json)) return false;
    // The && makes the script do nothing while the page has no halvoHost.
    std::string s = "window.halvoHost && window.halvoHost._deliver(";
    s += escapeForScript(json);
    s += ");";
    *script = std::move(s);
    return true;
}

}  // namespace halvo
