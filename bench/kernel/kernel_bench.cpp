// Kernel benchmarks, read as ratios between cases measured in interleaved
// rounds in one process: every round runs each case once, in the order
// below, and the summary after the last round gives each case's median and
// the median over rounds of each ratio, so that a load that comes and goes
// on a shared machine moves both sides of a ratio alike. Pin the process to
// one quiet core (taskset -c N). Every case processes 128-frame calls at
// 48 kHz through the exports; the counter "x_realtime" is audio time over
// processing time (128 / 48000 s per call). --rounds=N sets the rounds (9),
// after one round of warm-up that is not counted.
//
//   K1  Sounding/8voices/avx2   8 voices x 6 modes, default (open) decay,
//                               the kernel capped at AVX (its AVX2 level)
//       Anchor/x86-64-v3        the same 96 complex one-pole resonators in
//                               the vectorised anchor loop, compiled for
//                               x86-64-v3 without FMA
//       .../avx512, Anchor/x86-64-v4   the same for AVX-512, only on a
//                               processor that has it
//   K2  Restrikes/shortDecay    every voice struck again every 512 frames,
//                               ampDecay 0.05 (exciter, window and the
//                               per-frame exponential always running)
//   K3  Silent/neverPlayed vs Silent/releasedAndFaded
//       Tail/normal vs Tail/subnormal   8 voices whose states are normal,
//                               or have settled below 2^-130
//       Tail/mixed              8 voices whose first modes have settled
//                               below the normal range, the last not
//       Tail/normalGender       8 voices of the mixed case's recipe, normal
//       Tail1/*                 the same with one voice
//
// bench/kernel/compare_revisions.sh measures this build against another
// revision's, alternately.
#include "kernel/velmod.h"
#include "kernel/velmod_internal.h"
#include "bench/kernel/resonator_anchor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using velmora::instanceState;

constexpr double CALL_SECONDS = 128.0 / 48000.0;

void realtime(benchmark::State &state) {
    state.counters["x_realtime"] =
        benchmark::Counter(CALL_SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}

// A new instance for one run of a case, destroyed after it: the kernel
// holds 32 instances, and a case runs once a round.
struct Instance {
    Instance() {
        tnpr_velmod_runtime_init();
        handle = static_cast<uint32_t>(tnpr_velmod_create(128, 0, 2, 48000));
    }
    ~Instance() { tnpr_velmod_destroy(handle); }
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;
    operator uint32_t() const { return handle; }
    uint32_t handle;
};

void strikeEight(uint32_t h, uint32_t first) {
    for (uint32_t k = 0; k < 8; ++k) tnpr_velmod_push_event(h, 2, 0, first + 2 * k, 0.9);
}

// A sounding bank frozen at one moment: a run of any length replays the same
// stretch of its life (voices live at most seven seconds, and the cost of a
// voice depends on how far its states have decayed).
struct Snapshot {
    explicit Snapshot(uint32_t h) : handle(h) { copy(&bank, instanceState(h)->voices, storage); }
    void restore(benchmark::State &state) const {
        state.PauseTiming();
        velmora::VoiceBank *live = instanceState(handle)->voices;
        copy(live, &bank, nullptr);
        state.ResumeTiming();
    }
    // Copies the record and its arrays' contents; with keep, dst's array
    // pointers are first pointed at storage of its own.
    static void copy(velmora::VoiceBank *dst, const velmora::VoiceBank *src, unsigned char *keep) {
        velmora::VoiceBank saved = *dst;
        *dst = *src;
        const size_t sizes[2] = {sizeof(float) * velmora::RESONATORS, sizeof(double) * velmora::MAX_VOICES};
        float **rd[] = {&dst->gain, &dst->coefRe, &dst->coefIm, &dst->stateRe, &dst->stateIm};
        float *const *rs[] = {&src->gain, &src->coefRe, &src->coefIm, &src->stateRe, &src->stateIm};
        float **rk[] = {&saved.gain, &saved.coefRe, &saved.coefIm, &saved.stateRe, &saved.stateIm};
        double **vd[] = {&dst->note, &dst->gate, &dst->releasing, &dst->velocity, &dst->level, &dst->age,
                         &dst->endFrame, &dst->startStamp, &dst->modeCount, &dst->normGain, &dst->releaseFrames,
                         &dst->releaseStep, &dst->exciterRemaining, &dst->exciterLength, &dst->noiseCoef,
                         &dst->noiseState, &dst->rngState, &dst->voiceHardness};
        double *const *vs[] = {&src->note, &src->gate, &src->releasing, &src->velocity, &src->level, &src->age,
                               &src->endFrame, &src->startStamp, &src->modeCount, &src->normGain,
                               &src->releaseFrames, &src->releaseStep, &src->exciterRemaining,
                               &src->exciterLength, &src->noiseCoef, &src->noiseState, &src->rngState,
                               &src->voiceHardness};
        double **vk[] = {&saved.note, &saved.gate, &saved.releasing, &saved.velocity, &saved.level, &saved.age,
                         &saved.endFrame, &saved.startStamp, &saved.modeCount, &saved.normGain,
                         &saved.releaseFrames, &saved.releaseStep, &saved.exciterRemaining, &saved.exciterLength,
                         &saved.noiseCoef, &saved.noiseState, &saved.rngState, &saved.voiceHardness};
        for (int i = 0; i < 5; ++i) {
            *rd[i] = keep ? reinterpret_cast<float *>(keep + 16 * 1024 * i) : *rk[i];
            std::memcpy(*rd[i], *rs[i], sizes[0]);
        }
        for (int i = 0; i < 18; ++i) {
            *vd[i] = keep ? reinterpret_cast<double *>(keep + 16 * 1024 * (5 + i)) : *vk[i];
            std::memcpy(*vd[i], *vs[i], sizes[1]);
        }
        if (!keep) std::memcpy(dst->arrays, saved.arrays, sizeof saved.arrays);
    }
    uint32_t handle;
    velmora::VoiceBank bank{};
    alignas(16) unsigned char storage[16 * 1024 * 23]{};
};

// The instruction-set levels of the kernel's renderer (setRenderIsaLimit).
constexpr int ISA_AVX = 1, ISA_AVX512 = 2;

void Sounding8Voices(benchmark::State &state, int isa) {
    velmora::setRenderIsaLimit(isa);
    const Instance h;
    tnpr_velmod_push_event(h, 1, 0, 10, 0);  // equal temperament: every key sounds
    strikeEight(h, 48);
    for (int i = 0; i < 20; ++i) tnpr_velmod_process(h, 128);  // strikes over
    Snapshot *snap = new Snapshot(h);
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tnpr_velmod_process(h, 128));
        if (++n % 512 == 0) snap->restore(state);
    }
    delete snap;
    velmora::setRenderIsaLimit(ISA_AVX512);
    realtime(state);
}

void Anchor(benchmark::State &state, void (*init)(float *), void (*render)(float *, float *)) {
    alignas(64) static float m[anchor::BANK_FLOATS];
    alignas(64) static float out[2 * anchor::FRAMES];
    init(m);
    for (auto _ : state) {
        render(m, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    realtime(state);
}

void RestrikesShortDecay(benchmark::State &state) {
    const Instance h;
    tnpr_velmod_push_event(h, 1, 0, 10, 0);
    tnpr_velmod_push_event(h, 1, 0, 8, 0.05);
    tnpr_velmod_push_event(h, 1, 0, 6, 0);  // softest strike: the longest exciter
    // Two new strikes a call: each of the eight voices is struck again every
    // fourth call (512 frames), within its 547-frame strike, so the exciter
    // of every voice runs on every frame.
    strikeEight(h, 40);
    uint32_t call = 0;
    for (auto _ : state) {
        const uint32_t key = 40 + 2 * (call++ % 12);
        tnpr_velmod_push_event(h, 2, 0, key, 0.9);
        tnpr_velmod_push_event(h, 2, 64, key + 1, 0.9);
        benchmark::DoNotOptimize(tnpr_velmod_process(h, 128));
    }
    realtime(state);
}

void SilentNeverPlayed(benchmark::State &state) {
    const Instance h;
    for (auto _ : state) benchmark::DoNotOptimize(tnpr_velmod_process(h, 128));
    realtime(state);
}

void SilentReleasedAndFaded(benchmark::State &state) {
    const Instance h;
    tnpr_velmod_push_event(h, 1, 0, 10, 0);
    strikeEight(h, 48);
    tnpr_velmod_process(h, 128);
    for (uint32_t k = 0; k < 8; ++k) tnpr_velmod_push_event(h, 3, 0, 48 + 2 * k, 0);
    for (int i = 0; i < 200; ++i) tnpr_velmod_process(h, 128);  // 0.25 s release runs out
    for (int v = 0; v < velmora::MAX_VOICES; ++v)
        if (instanceState(h)->voices->note[v] >= 0) state.SkipWithError("a voice still sounds");
    for (auto _ : state) benchmark::DoNotOptimize(tnpr_velmod_process(h, 128));
    realtime(state);
}

// Voices of one recipe struck together and left to ring for a while, then
// replayed from a snapshot. Heavily damped, the five-mode Peking (recipe 3)
// settles below 2^-130 within five seconds and rings on there; the six-mode
// Gender (recipe 0, decays 0.4 down to 0.08) settles there in its first
// modes while its last ones still ring normally (the mixed path). Undamped,
// both stay normal.
void Tail(benchmark::State &state, int recipe, bool damped, int voices, int calls, uint8_t path) {
    const Instance h;
    tnpr_velmod_push_event(h, 1, 0, 10, 0);
    tnpr_velmod_push_event(h, 1, 0, 0, recipe);
    if (damped) {
        tnpr_velmod_push_event(h, 1, 0, 1, 0.1);
        tnpr_velmod_push_event(h, 1, 0, 2, 4);
        tnpr_velmod_push_event(h, 1, 0, 15, 0.5);
    }
    const uint32_t first = recipe == 0 ? 40 : 24;
    for (int k = 0; k < voices; ++k) tnpr_velmod_push_event(h, 2, 0, first + 2 * k, 0.9);
    for (int i = 0; i < calls; ++i) tnpr_velmod_process(h, 128);
    const velmora::VoiceBank *b = instanceState(h)->voices;
    int sounding = 0;
    for (int v = 0; v < velmora::MAX_VOICES; ++v) {
        if (b->note[v] < 0) continue;
        ++sounding;
        if (b->tiny[v] != path) state.SkipWithError("a voice is not on the expected path");
    }
    if (sounding != voices) state.SkipWithError("a voice ended");
    Snapshot *snap = new Snapshot(h);
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tnpr_velmod_process(h, 128));
        if (++n % 512 == 0) snap->restore(state);
    }
    delete snap;
    realtime(state);
}
}  // namespace

namespace {

// Each run's real time per iteration, by case name, shown as the console
// reporter shows it.
class RoundsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()].push_back(r.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> times;
};

double median(std::vector<double> x) {
    std::sort(x.begin(), x.end());
    const size_t n = x.size();
    return n == 0 ? 0 : (n % 2 ? x[n / 2] : (x[n / 2 - 1] + x[n / 2]) / 2);
}

struct Case {
    std::string name;
    void (*run)(benchmark::State &, const void *);
    const void *arg;
};

struct TailArgs {
    int recipe;
    bool damped;
    int voices, calls;
    uint8_t path;
};

// Eight voices: 1800 calls are 4.8 s, 1500 are 4 s.
constexpr TailArgs TAILS[] = {{3, false, 8, 1800, 0}, {0, false, 8, 1500, 0}, {0, true, 8, 1500, 2},
                              {3, true, 8, 1800, 1},  {3, false, 1, 1800, 0}, {0, false, 1, 1500, 0},
                              {0, true, 1, 1500, 2},  {3, true, 1, 1800, 1}};
const char *const TAIL_NAMES[] = {"K3/Tail/normal",  "K3/Tail/normalGender",  "K3/Tail/mixed",  "K3/Tail/subnormal",
                                  "K3/Tail1/normal", "K3/Tail1/normalGender", "K3/Tail1/mixed", "K3/Tail1/subnormal"};

std::vector<Case> cases(bool avx512) {
    std::vector<Case> c;
    auto sounding = [](benchmark::State &s, const void *isa) { Sounding8Voices(s, *static_cast<const int *>(isa)); };
    static const int avx = ISA_AVX, wide = ISA_AVX512;
    c.push_back({"K1/Sounding/8voices/avx2", sounding, &avx});
    c.push_back({"K1/Anchor/x86-64-v3",
                 [](benchmark::State &s, const void *) { Anchor(s, anchor::initX86_64_v3, anchor::renderX86_64_v3); },
                 nullptr});
    if (avx512) {
        c.push_back({"K1/Sounding/8voices/avx512", sounding, &wide});
        c.push_back(
            {"K1/Anchor/x86-64-v4",
             [](benchmark::State &s, const void *) { Anchor(s, anchor::initX86_64_v4, anchor::renderX86_64_v4); },
             nullptr});
    }
    c.push_back({"K2/Restrikes/shortDecay", [](benchmark::State &s, const void *) { RestrikesShortDecay(s); }, nullptr});
    c.push_back({"K3/Silent/neverPlayed", [](benchmark::State &s, const void *) { SilentNeverPlayed(s); }, nullptr});
    c.push_back(
        {"K3/Silent/releasedAndFaded", [](benchmark::State &s, const void *) { SilentReleasedAndFaded(s); }, nullptr});
    for (int k = 0; k < 8; ++k) {
        c.push_back({TAIL_NAMES[k],
                     [](benchmark::State &s, const void *a) {
                         const TailArgs &t = *static_cast<const TailArgs *>(a);
                         Tail(s, t.recipe, t.damped, t.voices, t.calls, t.path);
                     },
                     &TAILS[k]});
    }
    return c;
}

// Ratios read from the rounds: the median over rounds of num's time over
// den's (for K1 the anchor's time over the kernel's: the kernel's speed as a
// fraction of the anchor's).
struct Ratio {
    const char *label, *num, *den;
};
constexpr Ratio RATIOS[] = {
    {"K1 kernel speed / anchor speed, AVX2", "K1/Anchor/x86-64-v3", "K1/Sounding/8voices/avx2"},
    {"K1 kernel speed / anchor speed, AVX-512", "K1/Anchor/x86-64-v4", "K1/Sounding/8voices/avx512"},
    {"K3 releasedAndFaded / neverPlayed", "K3/Silent/releasedAndFaded", "K3/Silent/neverPlayed"},
    {"K3 8 voices: subnormal / normal", "K3/Tail/subnormal", "K3/Tail/normal"},
    {"K3 8 voices: mixed / normalGender", "K3/Tail/mixed", "K3/Tail/normalGender"},
    {"K3 1 voice: subnormal / normal", "K3/Tail1/subnormal", "K3/Tail1/normal"},
    {"K3 1 voice: mixed / normalGender", "K3/Tail1/mixed", "K3/Tail1/normalGender"},
};

}  // namespace

int main(int argc, char **argv) {
    int rounds = 9;
    bool minTime = false;
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
            continue;
        }
        minTime = minTime || std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
        args.push_back(argv[i]);
    }
    static char shortRuns[] = "--benchmark_min_time=0.1";  // one round of every case in a few seconds
    if (!minTime) args.push_back(shortRuns);
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

    // The AVX-512 row needs what x86-64-v4 names and what the kernel's
    // AVX-512 copies use.
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512cd");
    const std::vector<Case> all = cases(avx512);
    // A first round under other names warms the core up (its clock, the
    // caches) and is left out of the summary.
    std::vector<std::string> warmup;
    for (const Case &c : all) warmup.push_back("warmup/" + c.name);
    for (size_t k = 0; k < all.size(); ++k)
        benchmark::RegisterBenchmark(warmup[k].c_str(), [&c = all[k]](benchmark::State &s) { c.run(s, c.arg); });
    for (int r = 0; r < rounds; ++r)
        for (const Case &c : all)
            benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State &s) { c.run(s, c.arg); });
    RoundsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nMedians over %d interleaved rounds\n", rounds);
    for (const Case &c : all) {
        const auto it = reporter.times.find(c.name);
        if (it == reporter.times.end()) continue;
        const double t = median(it->second);
        std::printf("  %-30s %10.1f ns  %8.1fx real time", c.name.c_str(), t, CALL_SECONDS * 1e9 / t);
        if (c.name.rfind("K1/", 0) == 0) std::printf("  %.3f ns per resonator-sample", t / (128.0 * 96));
        std::printf("\n");
    }
    std::printf("Ratios (median over rounds, with the lowest and highest round)\n");
    if (!avx512) std::printf("  (no AVX-512 on this processor: its K1 row is not run)\n");
    for (const Ratio &q : RATIOS) {
        const auto a = reporter.times.find(q.num), b = reporter.times.find(q.den);
        if (a == reporter.times.end() || b == reporter.times.end()) continue;
        std::vector<double> per;
        for (size_t r = 0; r < a->second.size() && r < b->second.size(); ++r) per.push_back(a->second[r] / b->second[r]);
        std::sort(per.begin(), per.end());
        std::printf("  %-42s %.3f  (%.3f .. %.3f)\n", q.label, median(per), per.front(), per.back());
    }
    return 0;
}
