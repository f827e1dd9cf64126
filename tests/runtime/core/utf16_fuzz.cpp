// Fuzz: any bytes as a string (hosts can hand the runtime any), converted
// in both directions and grown in place; every answer must stay in bounds
// and match a full scan by the count rule (every byte that is not a
// continuation byte starts a character of 1 unit, or 2 from 0xF0 up).

#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"
#include "runtime/core/tnr_utf16.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Model {
    std::vector<uint64_t> bounds{0};
    std::vector<uint64_t> units_at{0};
    uint64_t total = 0;

    Model(const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if ((p[i] & 0xC0) == 0x80) continue;
            if (i != 0) {
                bounds.push_back(i);
                units_at.push_back(total);
            }
            total += p[i] >= 0xF0 ? 2 : 1;
        }
        if (n != 0) {
            bounds.push_back(n);
            units_at.push_back(total);
        }
    }
};

void check(bool ok) {
    if (!ok) __builtin_trap();
}

uint64_t next(uint64_t &state) {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

void probe(tnr_str *s, const Model &m, uint64_t &rng) {
    for (int k = 0; k < 48; ++k) {
        const uint64_t b = next(rng) % (s->len + 2);
        const size_t i = static_cast<size_t>(
            std::lower_bound(m.bounds.begin(), m.bounds.end(), std::min<uint64_t>(b, s->len)) - m.bounds.begin());
        check(tnr_byte_to_u16_c(s, tnr_sidx(s), b) == m.units_at[i]);

        const uint64_t u = next(rng) % (m.total + 3);
        bool inside = false;
        const uint64_t got = tnr_u16_to_byte_c(s, tnr_sidx(s), u, &inside);
        check(got <= s->len);
        const size_t j = static_cast<size_t>(
            std::lower_bound(m.units_at.begin(), m.units_at.end(), u) - m.units_at.begin());
        if (u == 0) check(got == 0 && !inside);
        else if (j == m.units_at.size()) check(got == s->len && !inside);
        else if (m.units_at[j] == u) check(got == m.bounds[j] && !inside);
        else check(got == m.bounds[j - 1] && inside);
    }
    check(tnr_str_utf16_len(s) == static_cast<double>(m.total));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    uint64_t rng = size;
    for (size_t i = 0; i < size && i < 16; ++i) rng = rng * 131 + data[i];
    // An odd first byte repeats the input past 64 KiB, into the sparse table
    // and its checkpoints.
    std::vector<uint8_t> text(data, data + size);
    if (size != 0 && (data[0] & 1) != 0) {
        while (text.size() < tnr_sidx_large + 1000) text.insert(text.end(), data, data + size);
    }
    const size_t n = text.size();
    const bool ok = tnr_boundary_run([&] {
        tnr_str *s = tnr_str_alloc_raw(n, n * 2 + 16);
        if (n != 0) std::memcpy(s->bytes, text.data(), n);
        s->bytes[n] = 0;
        probe(s, Model(text.data(), n), rng);

        // Grow in place by the same bytes again: the entry keeps its scan.
        tnr_str *again = tnr_str_new(text.data(), n);
        tnr_str *grown = tnr_str_concat(s, again);
        check(grown == s);
        tnr_str_release(s);
        std::vector<uint8_t> twice(text);
        twice.insert(twice.end(), text.begin(), text.end());
        probe(s, Model(twice.data(), twice.size()), rng);
        tnr_str_release(again);
        tnr_str_release(s);
    });
    check(ok);  // nothing here may trap
    return 0;
}
