#pragma once
// Reads the pending exception the host library raised: the error's name,
// message and code, taken out of the cell so the next case starts clean.

#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"

#include <string>

namespace htest {

struct Pending {
    bool any = false;
    std::string name;
    std::string message;
    std::string code;  // empty when the error has none
    bool has_code = false;
};

inline std::string text_of(const tnr_str *s) {
    return s == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(s->bytes), s->len);
}

// Takes the pending exception (an error object) out of the cell.
inline Pending take_pending() {
    Pending p;
    if (!tnr_exc_pending()) return p;
    p.any = true;
    tnr_caught *c = tnr_exc_take();
    if (c->kind == tnr_exc_object && tnr_error_is(c->reference)) {
        const auto *e = static_cast<const tnr_error *>(c->reference);
        p.name = text_of(e->name);
        p.message = text_of(e->message);
        p.has_code = e->code != nullptr;
        p.code = text_of(e->code);
    }
    tnr_caught_release(c);
    return p;
}

// The string's text, then releases it (null gives "<null>").
inline std::string take_text(tnr_str *s) {
    if (s == nullptr) return "<null>";
    std::string t = text_of(s);
    tnr_str_release(s);
    return t;
}

inline tnr_str *lit(const std::string &text) {
    return tnr_str_new(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// A string made from text for the length of one scope.
struct Str {
    tnr_str *s;
    explicit Str(const std::string &text) : s(lit(text)) {}
    Str(const Str &) = delete;
    Str &operator=(const Str &) = delete;
    ~Str() { tnr_str_release(s); }
    operator tnr_str *() const { return s; }
};

}  // namespace htest
