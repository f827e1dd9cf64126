// tnr_f64_to_str over one million doubles against node's String(x) over the
// same doubles, in the same run. num_text_bench.js generates them with the
// same splitmix64 and seed, times its own loop after a warm-up pass and
// prints the nanoseconds; the node cases report that time as manual time, so
// both lines read as time per million numbers.
//
// Cases: random bit patterns (finite; mostly 16 or 17 digits in exponent
// form) and 30-bit integers (the fast path without Ryu).

#include "runtime/core/tnr_num.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr size_t count = 1000000;

uint64_t splitmix64(uint64_t &state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::vector<double> numbers(bool integers) {
    std::vector<double> xs;
    xs.reserve(count);
    uint64_t state = 0x5eed;
    while (xs.size() < count) {
        const uint64_t b = splitmix64(state);
        const double x = integers ? static_cast<double>(b >> 34) : std::bit_cast<double>(b);
        if (std::isfinite(x)) xs.push_back(x);
    }
    return xs;
}

void to_str(benchmark::State &state, bool integers) {
    const std::vector<double> xs = numbers(integers);
    char buf[tnr_num_buffer_size];
    size_t sink = 0;
    for (auto _ : state) {
        for (double x : xs) sink += tnr_f64_to_str(buf, x);
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

// Runs the node script with a fixed argument vector (no shell) and reads the
// elapsed nanoseconds it prints; a negative result when node is unavailable.
double node_nanoseconds(const char *kind) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string script = VELMORA_BENCH_DIR "/num_text_bench.js";
    const std::string n = std::to_string(count);
    char *argv[] = {const_cast<char *>("node"), const_cast<char *>(script.c_str()), const_cast<char *>(kind),
                    const_cast<char *>(n.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/usr/bin/node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char chunk[256];
    ssize_t got;
    while ((got = read(fds[0], chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtod(out.c_str(), nullptr);
}

void node_string(benchmark::State &state, const char *kind) {
    for (auto _ : state) {
        const double ns = node_nanoseconds(kind);
        if (ns <= 0) {
            state.SkipWithError("node is not available");
            break;
        }
        state.SetIterationTime(ns * 1e-9);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

}  // namespace

BENCHMARK_CAPTURE(to_str, random_bits, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(node_string, random_bits, "bits")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(to_str, integers, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(node_string, integers, "integers")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
