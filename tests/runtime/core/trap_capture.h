#pragma once
// A capturing panic sink for runtime tests, and the test-only way back from
// a trap: the runtime stays poisoned after a trap for the life of the
// process, so each test starts by clearing the flag itself.

#include "runtime/core/tnr_trap.h"

#include <gtest/gtest.h>

#include <string>

namespace rtest {

struct TrapCapture {
    int calls = 0;
    std::string record;
    uint64_t where = 0;
    void *context = nullptr;

    static void sink(void *context, const uint8_t *record, size_t length, uint64_t where) {
        auto *self = static_cast<TrapCapture *>(context);
        self->calls += 1;
        self->record.assign(reinterpret_cast<const char *>(record), length);
        self->where = where;
        self->context = context;
    }

    // Fresh trap state with this capture as the sink.
    void install() {
        tnr_library_poisoned = 0;
        tnr_library_entry_symbol = nullptr;
        tnr_library_set_sink(&TrapCapture::sink, this);
        calls = 0;
        record.clear();
    }

    // Fields of the captured record: 0x01 message 0x1F code 0x1F entry.
    std::string message() const {
        const size_t end = record.find('\x1f');
        return record.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    std::string code() const {
        const size_t a = record.find('\x1f');
        if (a == std::string::npos) return {};
        return record.substr(a + 1, tnr_trap_code_len);
    }
    std::string entry() const {
        const size_t a = record.find('\x1f');
        if (a == std::string::npos) return {};
        const size_t b = record.find('\x1f', a + 1);
        if (b == std::string::npos) return {};
        return record.substr(b + 1);
    }
};

// Runs body inside an export boundary; true when it trapped.
template <class Body>
bool traps(Body &&body) {
    return !tnr_boundary_run(std::forward<Body>(body));
}

}  // namespace rtest
