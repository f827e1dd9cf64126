// Maps, string search and text to number.
//
// Map: time per insert, lookup and delete over tables of N entries, N from
// 1e3 to 1e6; the time per operation should stay flat (cache effects
// aside) because every table keeps at least twice as many buckets as
// entries and deletion only leaves a tombstone.
//
// indexOf: a needle found only at the end of 1 MiB of text, ASCII and
// mixed-width, and text made of the needle's first byte; the time per byte
// is what counts.
//
// parseInt: digit strings of 1e4 to 1e6 bytes in radix 10 (exact, capped
// once the value is certainly infinite) and radix 7 (chunked fold); the
// time per digit should stay flat.

#include "runtime/core/tnr_map.h"
#include "runtime/core/tnr_parse.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_strfn.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

tnr_str *make_str(const std::string &t) { return tnr_str_new(reinterpret_cast<const uint8_t *>(t.data()), t.size()); }

std::vector<double> shuffled_keys(size_t n, unsigned seed) {
    std::vector<double> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = static_cast<double>(i) * 1.5 + 0.25;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
    return keys;
}

void BM_MapInsert(benchmark::State &state) {
    const auto keys = shuffled_keys(static_cast<size_t>(state.range(0)), 1);
    for (auto _ : state) {
        tnr_map *m = tnr_map_new(tnr_map_key_num, tnr_map_val_num, nullptr, nullptr, nullptr);
        for (double k : keys) tnr_map_set_f64_f64(m, k, k);
        benchmark::DoNotOptimize(m->size);
        state.PauseTiming();
        tnr_map_release(m);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Mean slots a successful lookup probes: the table-shape half of "flat"
// (the rest of the time per operation is the memory hierarchy).
double mean_probes(const tnr_map *m) {
    double total = 0;
    const uint64_t mask = m->nbuckets - 1;
    for (uint64_t i = 0; i < m->used; ++i) {
        if (!m->entries[i].live) continue;
        uint64_t j = tnr_map_hash_word(m->entries[i].key) & mask;
        double probes = 1;
        while (m->buckets[j] != static_cast<int64_t>(i)) j = (j + 1) & mask, probes += 1;
        total += probes;
    }
    return total / static_cast<double>(m->size);
}

void BM_MapLookup(benchmark::State &state) {
    const auto keys = shuffled_keys(static_cast<size_t>(state.range(0)), 2);
    tnr_map *m = tnr_map_new(tnr_map_key_num, tnr_map_val_num, nullptr, nullptr, nullptr);
    for (double k : keys) tnr_map_set_f64_f64(m, k, k);
    const auto probes = shuffled_keys(static_cast<size_t>(state.range(0)), 3);
    for (auto _ : state) {
        double sum = 0, v = 0;
        for (double k : probes)
            if (tnr_map_get_f64_f64(m, k, &v)) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["probes"] = mean_probes(m);
    tnr_map_release(m);
}

void BM_MapDelete(benchmark::State &state) {
    const auto keys = shuffled_keys(static_cast<size_t>(state.range(0)), 4);
    for (auto _ : state) {
        state.PauseTiming();
        tnr_map *m = tnr_map_new(tnr_map_key_num, tnr_map_val_num, nullptr, nullptr, nullptr);
        for (double k : keys) tnr_map_set_f64_f64(m, k, k);
        state.ResumeTiming();
        for (double k : keys) benchmark::DoNotOptimize(tnr_map_delete_f64(m, k));
        state.PauseTiming();
        tnr_map_release(m);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MapStringLookup(benchmark::State &state) {
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<tnr_str *> keys;
    tnr_map *m = tnr_map_new(tnr_map_key_str, tnr_map_val_num, nullptr, nullptr, nullptr);
    for (size_t i = 0; i < n; ++i) {
        keys.push_back(make_str("key-" + std::to_string(i * 7919)));
        tnr_map_set_str_f64(m, keys.back(), static_cast<double>(i));
    }
    for (auto _ : state) {
        double sum = 0, v = 0;
        for (tnr_str *k : keys)
            if (tnr_map_get_str_f64(m, k, &v)) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    tnr_map_release(m);
    for (tnr_str *k : keys) tnr_str_release(k);
}

std::string mixed_text(size_t bytes, bool ascii) {
    static const char *const wide[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::mt19937 rng(5);
    std::string s;
    while (s.size() < bytes) {
        if (ascii || rng() % 2 == 0) s += static_cast<char>('a' + rng() % 26);
        else s += wide[rng() % 3];
    }
    return s;
}

void BM_IndexOf(benchmark::State &state) {
    const bool ascii = state.range(0) != 0;
    tnr_str *s = make_str(mixed_text(1 << 20, ascii) + "NEEDLE!");
    tnr_str *needle = make_str("NEEDLE!");
    for (auto _ : state) benchmark::DoNotOptimize(tnr_str_index_of(s, needle, 0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s->len));
    tnr_str_release(s);
    tnr_str_release(needle);
}

// Every byte of the text is the needle's first byte: each candidate costs a
// comparison of the rest.
void BM_IndexOfCommonFirst(benchmark::State &state) {
    tnr_str *s = make_str(std::string(1 << 20, 'a') + "ab");
    tnr_str *needle = make_str("ab");
    for (auto _ : state) benchmark::DoNotOptimize(tnr_str_index_of(s, needle, 0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s->len));
    tnr_str_release(s);
    tnr_str_release(needle);
}

void BM_ParseInt(benchmark::State &state) {
    const auto n = static_cast<size_t>(state.range(0));
    const double radix = static_cast<double>(state.range(1));
    std::string digits;
    std::mt19937 rng(6);
    const auto r = static_cast<unsigned>(state.range(1));
    digits += '1';
    while (digits.size() < n) digits += static_cast<char>('0' + rng() % (r < 10 ? r : 10));
    tnr_str *s = make_str(digits);
    for (auto _ : state) benchmark::DoNotOptimize(tnr_parse_int(s, radix));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    tnr_str_release(s);
}

}  // namespace

BENCHMARK(BM_MapInsert)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MapLookup)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MapDelete)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MapStringLookup)->Arg(1000)->Arg(100000);
BENCHMARK(BM_IndexOf)->Arg(1)->Arg(0);
BENCHMARK(BM_IndexOfCommonFirst);
BENCHMARK(BM_ParseInt)->Args({10000, 10})->Args({100000, 10})->Args({1000000, 10})
    ->Args({10000, 7})->Args({100000, 7})->Args({1000000, 7});

BENCHMARK_MAIN();
