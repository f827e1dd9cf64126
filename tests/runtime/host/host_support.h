#pragma once
// Small helpers for the host-library tests: runtime strings and byte arrays
// from std::string, the pending error taken out as plain text, the oracle
// file reader and a temporary folder the file-system tests work inside.

#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/trap_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace htest {

// Owning handles, released at scope end.
struct Str {
    tnr_str *s;
    explicit Str(const std::string &text)
        : s(tnr_str_new(reinterpret_cast<const uint8_t *>(text.data()), text.size())) {}
    explicit Str(tnr_str *taken) : s(taken) {}
    ~Str() { tnr_str_release(s); }
    Str(const Str &) = delete;
    Str &operator=(const Str &) = delete;
    operator tnr_str *() const { return s; }
    std::string text() const { return s == nullptr ? "<null>" : std::string(reinterpret_cast<const char *>(s->bytes), s->len); }
};

struct Bytes {
    tnr_bytes *b;
    explicit Bytes(const std::string &raw) : b(tnr_bytes_from_data(raw.data(), raw.size())) {}
    explicit Bytes(tnr_bytes *taken) : b(taken) {}
    ~Bytes() { tnr_bytes_release(b); }
    Bytes(const Bytes &) = delete;
    Bytes &operator=(const Bytes &) = delete;
    operator tnr_bytes *() const { return b; }
    std::string raw() const {
        return b == nullptr ? "<null>" : std::string(static_cast<const char *>(b->data), b->len);
    }
};

inline std::string text_of(tnr_str *s) {
    Str owned(s);
    return owned.text();
}

// The pending error, taken out of the cell ("" when nothing is pending).
struct Error {
    bool pending = false;
    std::string name, code, message;
};

inline Error take_error() {
    Error out;
    if (!tnr_exc_pending()) return out;
    tnr_caught *c = tnr_exc_take();
    out.pending = true;
    if (c->kind == tnr_exc_object && tnr_error_is(c->reference)) {
        const auto *e = static_cast<const tnr_error *>(c->reference);
        auto text = [](const tnr_str *s) { return s == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(s->bytes), s->len); };
        out.name = text(e->name);
        out.code = text(e->code);
        out.message = text(e->message);
    } else {
        out.name = "<not an error>";
    }
    tnr_caught_release(c);
    return out;
}

// "name [code]: message" of the pending error, or "none".
inline std::string take_error_text() {
    const Error e = take_error();
    if (!e.pending) return "none";
    return e.name + " [" + e.code + "]: " + e.message;
}

inline std::string unhex(const std::string &h) {
    if (h == "-") return {};
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string hex(const std::string &raw) {
    if (raw.empty()) return "-";
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

inline std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    if (!s.empty() && s.back() == sep) out.push_back("");
    return out;
}

// The oracle lines whose first field is kind, each split at spaces.
inline std::vector<std::vector<std::string>> oracle(const std::string &kind) {
    std::ifstream in(std::string(VELMORA_TEST_DATA) + "/host_lib.txt");
    EXPECT_TRUE(in.good()) << "missing oracle file";
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = split(line, ' ');
        if (!f.empty() && f[0] == kind) rows.push_back(f);
    }
    return rows;
}

// The oracle's error result "!code!message-hex" as "code: message".
inline std::string oracle_error(const std::string &r) {
    const size_t bang = r.find('!', 1);
    return r.substr(1, bang - 1) + ": " + unhex(r.substr(bang + 1));
}

// The pending error as the oracle writes it.
inline std::string pending_as_oracle() {
    const Error e = take_error();
    if (!e.pending) return "none";
    return (e.code.empty() ? "none" : e.code) + ": " + e.message;
}

inline double parse_num(const std::string &s) {
    if (s == "NaN") return NAN;
    if (s == "Infinity") return INFINITY;
    if (s == "-Infinity") return -INFINITY;
    return std::strtod(s.c_str(), nullptr);
}

// A fresh temporary folder, removed with everything in it at scope end; the
// working directory moves into it while `enter` is in effect.
struct TempDir {
    std::string path;
    std::string home;
    TempDir() {
        char tmpl[] = "/tmp/velmora-host-XXXXXX";
        const char *p = mkdtemp(tmpl);
        EXPECT_NE(p, nullptr);
        path = p != nullptr ? p : "/nonexistent";
    }
    ~TempDir() {
        if (!home.empty()) leave();
        const std::string cmd = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << path;
    }
    std::string at(const std::string &name) const { return path + "/" + name; }
    void enter() {
        char buf[4096];
        home = getcwd(buf, sizeof buf) != nullptr ? buf : "/";
        ASSERT_EQ(chdir(path.c_str()), 0);
    }
    void leave() {
        EXPECT_EQ(chdir(home.c_str()), 0);
        home.clear();
    }
};

// Each test starts with fresh trap state and an empty exception cell.
class HostTest : public ::testing::Test {
protected:
    rtest::TrapCapture trap;
    void SetUp() override {
        trap.install();
        tnr_exc_clear();
    }
    void TearDown() override {
        EXPECT_FALSE(tnr_exc_pending()) << "an exception was left pending: " << take_error_text();
    }
};

}  // namespace htest
