// The UTF-16 index cache and the cycle collector.
//
// Index cache: time per position for positions read in order over 1 MiB and
// 4 MiB of mixed-width text (the two should match within 2x), for random
// positions (bounded by one chunk of walking from a checkpoint), and for a
// naive scan from the start (grows with the string).
//
// Collector: one full pass over N buffered candidates, N from 1e3 to 1e6;
// the time per candidate should stay flat.

#include "runtime/core/tnr_gc.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_utf16.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

// Mixed text: about half the characters ASCII, the rest two, three and four
// bytes wide.
std::string mixed_text(size_t bytes, unsigned seed) {
    static const char *const wide[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    std::mt19937 rng(seed);
    std::string s;
    s.reserve(bytes + 4);
    while (s.size() < bytes) {
        if (rng() % 2 == 0) s += static_cast<char>('a' + rng() % 26);
        else s += wide[rng() % 4];
    }
    return s;
}

tnr_str *make_str(const std::string &t) {
    return tnr_str_new(reinterpret_cast<const uint8_t *>(t.data()), t.size());
}

// Every UTF-16 index in order, each through the string's entry.
void BM_IndexSequential(benchmark::State &state) {
    const std::string t = mixed_text(static_cast<size_t>(state.range(0)), 1);
    tnr_str *s = make_str(t);
    const auto units = static_cast<uint64_t>(tnr_str_utf16_len(s));
    for (auto _ : state) {
        uint64_t sum = 0;
        bool inside = false;
        for (uint64_t u = 0; u < units; ++u) sum += tnr_u16_to_byte_c(s, tnr_sidx(s), u, &inside);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * units));
    tnr_str_release(s);
    tnr_sidx_reset_all();
}
BENCHMARK(BM_IndexSequential)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

std::vector<uint64_t> random_positions(uint64_t units, size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> out(n);
    for (uint64_t &u : out) u = rng() % units;
    return out;
}

// Random UTF-16 indices through the cache.
void BM_IndexRandom(benchmark::State &state) {
    const std::string t = mixed_text(static_cast<size_t>(state.range(0)), 2);
    tnr_str *s = make_str(t);
    const auto units = static_cast<uint64_t>(tnr_str_utf16_len(s));
    const std::vector<uint64_t> at = random_positions(units, 4096, 3);
    for (auto _ : state) {
        uint64_t sum = 0;
        bool inside = false;
        for (uint64_t u : at) sum += tnr_u16_to_byte_c(s, tnr_sidx(s), u, &inside);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * at.size()));
    tnr_str_release(s);
    tnr_sidx_reset_all();
}
BENCHMARK(BM_IndexRandom)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

// The naive conversion: walk from the start for each position.
uint64_t naive_byte_at(const std::string &t, uint64_t u) {
    uint64_t pos = 0, units = 0;
    while (units < u && pos < t.size()) {
        const auto c = static_cast<uint8_t>(t[pos]);
        const uint64_t cu = c >= 0xF0 ? 2 : 1;
        if (units + cu > u) break;
        units += cu;
        pos += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
    return pos;
}

void BM_IndexNaiveScan(benchmark::State &state) {
    const std::string t = mixed_text(static_cast<size_t>(state.range(0)), 2);
    tnr_str *s = make_str(t);
    const auto units = static_cast<uint64_t>(tnr_str_utf16_len(s));
    const std::vector<uint64_t> at = random_positions(units, 64, 3);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint64_t u : at) sum += naive_byte_at(t, u);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * at.size()));
    tnr_str_release(s);
    tnr_sidx_reset_all();
}
BENCHMARK(BM_IndexNaiveScan)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

// A collectable pair member with one traced child.
struct Pair {
    int64_t rc;
    Pair *other;
};

void pair_trace(void *v, tnr_visit_fn visit, void *ctx) { visit(static_cast<Pair *>(v)->other, ctx); }
void pair_gcfree(void *v) { tnr_cyc_free(v); }

Pair *pair_new() {
    auto *p = static_cast<Pair *>(tnr_cyc_alloc(sizeof(Pair), pair_trace, pair_gcfree));
    p->rc = 1;
    return p;
}

void pair_release(Pair *p);
void pair_owned(void *v) { pair_release(static_cast<Pair *>(v)->other); }
void pair_release(Pair *p) { tnr_cyc_release(p, pair_owned); }

// n candidates: n / 2 two-cycles whose outside references were dropped.
void buffer_garbage_pairs(int64_t n) {
    tnr_cyc_trigger = UINT64_MAX;  // no pass while building
    for (int64_t i = 0; i < n / 2; ++i) {
        Pair *a = pair_new();
        Pair *b = pair_new();
        a->other = static_cast<Pair *>(tnr_cyc_retain(b));
        b->other = static_cast<Pair *>(tnr_cyc_retain(a));
        pair_release(a);
        pair_release(b);
    }
}

void BM_CollectorPassGarbage(benchmark::State &state) {
    const int64_t n = state.range(0);
    buffer_garbage_pairs(n);  // warm the lists once
    tnr_cyc_pass(1);
    for (auto _ : state) {
        buffer_garbage_pairs(n);
        const auto t0 = std::chrono::steady_clock::now();
        const uint64_t freed = tnr_cyc_pass(1);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(freed);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CollectorPassGarbage)->RangeMultiplier(10)->Range(1000, 1000000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// n candidates that all survive: each pair keeps one outside reference.
void BM_CollectorPassSurvivors(benchmark::State &state) {
    const int64_t n = state.range(0);
    std::vector<Pair *> held;
    tnr_cyc_trigger = UINT64_MAX;
    for (int64_t i = 0; i < n / 2; ++i) {
        Pair *a = pair_new();
        Pair *b = pair_new();
        a->other = static_cast<Pair *>(tnr_cyc_retain(b));
        b->other = static_cast<Pair *>(tnr_cyc_retain(a));
        pair_release(b);
        held.push_back(a);
    }
    for (auto _ : state) {
        tnr_cyc_trigger = UINT64_MAX;
        for (Pair *a : held) {  // a release that leaves each alive buffers it again
            tnr_cyc_retain(a);
            pair_release(a);
            tnr_cyc_retain(a->other);
            pair_release(a->other);
        }
        const auto t0 = std::chrono::steady_clock::now();
        const uint64_t freed = tnr_cyc_pass(1);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(freed);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetItemsProcessed(state.iterations() * n);
    for (Pair *a : held) pair_release(a);
    tnr_collect_cycles();
}
BENCHMARK(BM_CollectorPassSurvivors)->RangeMultiplier(10)->Range(1000, 1000000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
