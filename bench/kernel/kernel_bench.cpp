// Kernel benchmarks, read as ratios within one run. Every case processes
// 128-frame calls at 48 kHz through the exports; the counter "x_realtime" is
// audio time over processing time (128 / 48000 s per call).
//
//   K1  Sounding/8voices        8 voices x 6 modes, default (open) decay
//       MinimalResonatorLoop    the same 96 complex one-pole resonators,
//                               hand-written, same compiler and flags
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
#include "kernel/velmod.h"
#include "kernel/velmod_internal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace {

using velmora::instanceState;

constexpr double CALL_SECONDS = 128.0 / 48000.0;

void realtime(benchmark::State &state) {
    state.counters["x_realtime"] =
        benchmark::Counter(CALL_SECONDS, benchmark::Counter::kIsIterationInvariantRate);
}

uint32_t freshInstance(double rate = 48000) {
    tnpr_velmod_runtime_init();
    return static_cast<uint32_t>(tnpr_velmod_create(128, 0, 2, rate));
}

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

void Sounding8Voices(benchmark::State &state) {
    const uint32_t h = freshInstance();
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
    realtime(state);
}
BENCHMARK(Sounding8Voices)->Name("K1/Sounding/8voices");

// 96 complex one-pole resonators with their gains, in float, summed into
// two channels: the least a renderer of this bank can do per frame.
struct MinimalBank {
    float cr[96], ci[96], re[96], im[96], g[96];
    float out[256];
};

void MinimalResonatorLoop(benchmark::State &state) {
    static MinimalBank m;
    for (int j = 0; j < 96; ++j) {
        const double w = 0.01 + 0.003 * j;
        m.cr[j] = static_cast<float>(0.99999 * std::cos(w));
        m.ci[j] = static_cast<float>(0.99999 * std::sin(w));
        m.re[j] = 0.5f;
        m.im[j] = 0;
        m.g[j] = 0.1f;
    }
    for (auto _ : state) {
        // Restart the ring each call so it never decays towards subnormals.
        for (int j = 0; j < 96; ++j) m.re[j] = 0.5f, m.im[j] = 0;
        for (int i = 0; i < 128; ++i) {
            float l = 0, r = 0;
            for (int j = 0; j < 96; j += 2) {
                const float re0 = m.cr[j] * m.re[j] - m.im[j] * m.ci[j];
                const float im0 = m.im[j] * m.cr[j] + m.ci[j] * m.re[j];
                const float re1 = m.cr[j + 1] * m.re[j + 1] - m.im[j + 1] * m.ci[j + 1];
                const float im1 = m.im[j + 1] * m.cr[j + 1] + m.ci[j + 1] * m.re[j + 1];
                m.re[j] = re0;
                m.im[j] = im0;
                m.re[j + 1] = re1;
                m.im[j + 1] = im1;
                l = l + im0 * m.g[j];
                r = r + im1 * m.g[j + 1];
            }
            m.out[i] = l;
            m.out[128 + i] = r;
        }
        benchmark::DoNotOptimize(m.out);
        benchmark::ClobberMemory();
    }
    realtime(state);
}
BENCHMARK(MinimalResonatorLoop)->Name("K1/MinimalResonatorLoop");

void RestrikesShortDecay(benchmark::State &state) {
    const uint32_t h = freshInstance();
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
BENCHMARK(RestrikesShortDecay)->Name("K2/Restrikes/shortDecay");

void SilentNeverPlayed(benchmark::State &state) {
    const uint32_t h = freshInstance();
    for (auto _ : state) benchmark::DoNotOptimize(tnpr_velmod_process(h, 128));
    realtime(state);
}
BENCHMARK(SilentNeverPlayed)->Name("K3/Silent/neverPlayed");

void SilentReleasedAndFaded(benchmark::State &state) {
    const uint32_t h = freshInstance();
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
BENCHMARK(SilentReleasedAndFaded)->Name("K3/Silent/releasedAndFaded");

// Voices of one recipe struck together and left to ring for a while, then
// replayed from a snapshot. Heavily damped, the five-mode Peking (recipe 3)
// settles below 2^-130 within five seconds and rings on there; the six-mode
// Gender (recipe 0, decays 0.4 down to 0.08) settles there in its first
// modes while its last ones still ring normally (the mixed path). Undamped,
// both stay normal.
void Tail(benchmark::State &state, int recipe, bool damped, int voices, int calls, uint8_t path) {
    const uint32_t h = freshInstance();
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
// Eight voices: 1800 calls are 4.8 s, 1500 are 4 s.
BENCHMARK_CAPTURE(Tail, normal, 3, false, 8, 1800, 0)->Name("K3/Tail/normal");
BENCHMARK_CAPTURE(Tail, normalGender, 0, false, 8, 1500, 0)->Name("K3/Tail/normalGender");
BENCHMARK_CAPTURE(Tail, mixed, 0, true, 8, 1500, 2)->Name("K3/Tail/mixed");
BENCHMARK_CAPTURE(Tail, subnormal, 3, true, 8, 1800, 1)->Name("K3/Tail/subnormal");
// One voice alone: a mixed voice has no partner to share its frame loop with.
BENCHMARK_CAPTURE(Tail, normal, 3, false, 1, 1800, 0)->Name("K3/Tail1/normal");
BENCHMARK_CAPTURE(Tail, normalGender, 0, false, 1, 1500, 0)->Name("K3/Tail1/normalGender");
BENCHMARK_CAPTURE(Tail, mixed, 0, true, 1, 1500, 2)->Name("K3/Tail1/mixed");
BENCHMARK_CAPTURE(Tail, subnormal, 3, true, 1, 1800, 1)->Name("K3/Tail1/subnormal");

}  // namespace
