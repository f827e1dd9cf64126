// The kernel engine and its rate adapter.
//
// Engine overhead: processBlock at 48 kHz and 44.1 kHz, 512-frame blocks with 8
// notes and 20 automated parameters each, against the kernel's own cost for the
// same frames (the same events pushed straight to the kernel, chunk by chunk,
// and its process calls). The engine should cost at most 1.2x the kernel.
//
// Rate adapter: the same load at 44.1 kHz and 96 kHz through the adapter (a
// kernel table that refuses every rate but 48 kHz forces the fallback) against
// the direct path at the same host rate; at most 1.5x for the same host frames.
//
// The ratios come from BM_EngineOverKernel and BM_AdapterOverDirect, which render
// a block on each of the two paths in turn with the same events and report
// counter `ratio`; the plain per-path cases are there for absolute times.
//
// Accuracy: a 48 kHz sine from a stand-in kernel through the adapter at
// 44.1 kHz, 22.05 kHz and 96 kHz against the ideal resampled sine, delayed by
// the adapter's delay; the error is reported in dB (counter error_db), and
// should be below -60 dB.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/velmod.h"
#include "shell/processor/engine/kernel_api.h"
#include "shell/processor/engine/kernel_engine.h"

namespace {

constexpr int BLOCK = 512;
constexpr int NOTES = 8;
constexpr int PARAMS = 20;

// ---- the real kernel, refusing every rate but 48 kHz --------------------------

void noInit() {}
void noSink(tnpr_velmod_sink, void*) {}
double create48kOnly(std::uint32_t maxFrames, std::uint32_t in, std::uint32_t out, double rate) {
    return rate == 48000.0 ? tnpr_velmod_create(maxFrames, in, out, rate) : 0.0;
}

// Shares the real kernel's runtime, which the first real engine starts.
halvo::KernelApi& refusingKernel() {
    static halvo::KernelApi api{noInit,
                                noSink,
                                tnpr_velmod_collect,
                                tnpr_velmod_abi_version,
                                create48kOnly,
                                tnpr_velmod_input_view,
                                tnpr_velmod_output_view,
                                tnpr_velmod_push_event,
                                tnpr_velmod_process,
                                tnpr_velmod_reset,
                                tnpr_velmod_destroy,
                                {}};
    return api;
}

// One engine on the real kernel, kept for the process so the runtime is started.
halvo::KernelEngine& starter() {
    static auto* e = [] {
        auto* engine = new halvo::KernelEngine();
        engine->setup(48000, BLOCK);
        return engine;
    }();
    return *e;
}

// The block's load: 20 parameter changes (values moving from block to block) and
// 8 notes, on in even blocks and off in odd ones.
double paramNormalized(int block, int id) { return 0.25 + 0.5 * ((block + id) % 7) / 7.0; }
int paramOffset(int id) { return id * 20; }
int noteOffset(int n) { return n * 60; }

void queueLoad(halvo::KernelEngine& e, int block) {
    for (int id = 0; id < PARAMS; ++id) {
        if (id == 0) continue;  // the instrument stays; a recipe change each block is not automation
        e.pushParamNormalized(static_cast<std::uint32_t>(id), paramNormalized(block, id), paramOffset(id));
    }
    for (int n = 0; n < NOTES; ++n) {
        if (block % 2 == 0) e.pushNoteOn(60 + n, 0.8, noteOffset(n), 0, 0);
        else e.pushNoteOff(60 + n, noteOffset(n), 0, 0);
    }
}

struct Buffers {
    std::vector<float> left = std::vector<float>(BLOCK), right = std::vector<float>(BLOCK);
    float* ptrs[2] = {left.data(), right.data()};
};

void runEngine(benchmark::State& state, halvo::KernelApi& api, double rate) {
    starter();
    auto e = std::make_unique<halvo::KernelEngine>(api);
    if (!e->setup(rate, BLOCK)) {
        state.SkipWithError("setup failed");
        return;
    }
    Buffers b;
    int block = 0;
    int failed = 0;
    for (auto _ : state) {
        queueLoad(*e, block++);
        e->processBlock(nullptr, 0, b.ptrs, 2, BLOCK);
        failed += e->blockFailed() ? 1 : 0;
        benchmark::DoNotOptimize(b.left.data());
    }
    if (failed > 0) state.SkipWithError("a block failed");
    state.counters["rate_converted"] = e->rateConverted() ? 1 : 0;
    state.SetItemsProcessed(state.iterations() * BLOCK);
}

void BM_EngineDirect(benchmark::State& state) {
    runEngine(state, halvo::kernelExports(), static_cast<double>(state.range(0)));
}

void BM_EngineAdapter(benchmark::State& state) {
    runEngine(state, refusingKernel(), static_cast<double>(state.range(0)));
}

// The kernel alone: the same events, plain values and chunk-relative frames the
// engine would hand it, and its process calls for the same frames.
void kernelOwnBlock(std::uint32_t h, int block) {
    for (int off = 0; off < BLOCK; off += 128) {
        // Events in offset order: parameters first at equal offsets.
        struct Ev {
            int offset;
            int kind;
            std::uint32_t a;
            double value;
        } evs[PARAMS + NOTES];
        int count = 0;
        for (int id = 1; id < PARAMS; ++id) {
            if (paramOffset(id) >= off && paramOffset(id) < off + 128) {
                evs[count++] = {paramOffset(id), 1, static_cast<std::uint32_t>(id),
                                halvo::halvo_param_to_plain(&halvo::HALVO_PARAMS[id], paramNormalized(block, id))};
            }
        }
        for (int n = 0; n < NOTES; ++n) {
            if (noteOffset(n) >= off && noteOffset(n) < off + 128) {
                evs[count++] = {noteOffset(n), block % 2 == 0 ? 2 : 3, static_cast<std::uint32_t>(60 + n),
                                block % 2 == 0 ? 0.8 : 0.0};
            }
        }
        for (int i = 1; i < count; ++i) {  // stable by offset
            Ev m = evs[i];
            int j = i;
            while (j > 0 && evs[j - 1].offset > m.offset) {
                evs[j] = evs[j - 1];
                --j;
            }
            evs[j] = m;
        }
        for (int i = 0; i < count; ++i) {
            tnpr_velmod_push_event(h, static_cast<std::uint32_t>(evs[i].kind),
                                   static_cast<std::uint32_t>(evs[i].offset - off), evs[i].a, evs[i].value);
        }
        benchmark::DoNotOptimize(tnpr_velmod_process(h, 128));
    }
}

void BM_KernelOwn(benchmark::State& state) {
    starter();
    const double rate = static_cast<double>(state.range(0));
    const std::uint32_t h = static_cast<std::uint32_t>(tnpr_velmod_create(128, 0, 2, rate));
    if (h == 0) {
        state.SkipWithError("create failed");
        return;
    }
    int block = 0;
    for (auto _ : state) kernelOwnBlock(h, block++);
    tnpr_velmod_destroy(h);
    state.SetItemsProcessed(state.iterations() * BLOCK);
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The ratios, measured side by side: each iteration renders one block on each
// of the two paths in turn, both fed the same events, so machine load and voice
// state weigh on both alike. Counter `ratio` = first path's time / second's.
void BM_EngineOverKernel(benchmark::State& state) {
    starter();
    const double rate = static_cast<double>(state.range(0));
    auto e = std::make_unique<halvo::KernelEngine>();
    const std::uint32_t h = static_cast<std::uint32_t>(tnpr_velmod_create(128, 0, 2, rate));
    if (!e->setup(rate, BLOCK) || h == 0) {
        state.SkipWithError("setup failed");
        return;
    }
    Buffers b;
    double engineTime = 0, kernelTime = 0;
    int block = 0, failed = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        queueLoad(*e, block);
        e->processBlock(nullptr, 0, b.ptrs, 2, BLOCK);
        const auto t1 = std::chrono::steady_clock::now();
        kernelOwnBlock(h, block);
        const auto t2 = std::chrono::steady_clock::now();
        failed += e->blockFailed() ? 1 : 0;
        engineTime += seconds(t0, t1);
        kernelTime += seconds(t1, t2);
        ++block;
    }
    tnpr_velmod_destroy(h);
    if (failed > 0) state.SkipWithError("a block failed");
    state.counters["ratio"] = engineTime / kernelTime;
}

void BM_AdapterOverDirect(benchmark::State& state) {
    starter();
    const double rate = static_cast<double>(state.range(0));
    auto adapter = std::make_unique<halvo::KernelEngine>(refusingKernel());
    auto direct = std::make_unique<halvo::KernelEngine>();
    if (!adapter->setup(rate, BLOCK) || !direct->setup(rate, BLOCK) || !adapter->rateConverted()) {
        state.SkipWithError("setup failed");
        return;
    }
    Buffers b;
    double adapterTime = 0, directTime = 0;
    int block = 0, failed = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        queueLoad(*adapter, block);
        adapter->processBlock(nullptr, 0, b.ptrs, 2, BLOCK);
        const auto t1 = std::chrono::steady_clock::now();
        failed += adapter->blockFailed() ? 1 : 0;
        queueLoad(*direct, block);
        direct->processBlock(nullptr, 0, b.ptrs, 2, BLOCK);
        const auto t2 = std::chrono::steady_clock::now();
        failed += direct->blockFailed() ? 1 : 0;
        adapterTime += seconds(t0, t1);
        directTime += seconds(t1, t2);
        ++block;
    }
    if (failed > 0) state.SkipWithError("a block failed");
    state.counters["ratio"] = adapterTime / directTime;
}

// ---- a stand-in kernel that renders a 48 kHz sine -----------------------------

float g_sineView[256];
float g_emptyView[1];
std::uint64_t g_sineFrame = 0;
constexpr double SINE_HZ = 1000.0;
constexpr double PI = 3.14159265358979323846;

double sineCreate(std::uint32_t, std::uint32_t, std::uint32_t, double rate) {
    g_sineFrame = 0;
    return rate == 48000.0 ? 1.0 : 0.0;
}
void sineInput(std::uint32_t, float** d, std::size_t* c) {
    *d = g_emptyView;
    *c = 0;
}
void sineOutput(std::uint32_t, float** d, std::size_t* c) {
    *d = g_sineView;
    *c = 256;
}
double sinePush(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, double) { return 0; }
double sineProcess(std::uint32_t, std::uint32_t frames) {
    for (std::uint32_t i = 0; i < frames; ++i, ++g_sineFrame) {
        const double v = std::sin(2 * PI * SINE_HZ * static_cast<double>(g_sineFrame % 48) / 48000.0);
        g_sineView[i] = static_cast<float>(v);
        g_sineView[128 + i] = static_cast<float>(v);
    }
    return 0;
}
double sineOk(std::uint32_t) { return 0; }
double zero() { return 0; }

halvo::KernelApi& sineKernel() {
    static halvo::KernelApi api{noInit,      noSink,    zero,        zero,   sineCreate, sineInput,
                                sineOutput,  sinePush,  sineProcess, sineOk, sineOk,     {}};
    return api;
}

void BM_AdapterSineError(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    double db = 0;
    for (auto _ : state) {
        halvo::KernelEngine e(sineKernel());
        if (!e.setup(rate, BLOCK)) {
            state.SkipWithError("setup failed");
            return;
        }
        Buffers b;
        double err = 0, sig = 0;
        for (int blk = 0; blk < 100; ++blk) {
            e.processBlock(nullptr, 0, b.ptrs, 2, BLOCK);
            for (int j = 0; j < BLOCK; ++j) {
                const double m = static_cast<double>(blk) * BLOCK + j;
                if (m < rate / 20) continue;  // 50 ms to settle
                const double kernelPos = (m - 16) * 48000.0 / rate - 20;
                const double ideal = std::sin(2 * PI * SINE_HZ * kernelPos / 48000.0);
                err += (b.left[j] - ideal) * (b.left[j] - ideal);
                sig += ideal * ideal;
            }
        }
        db = 10 * std::log10(err / sig);
    }
    state.counters["error_db"] = db;
}

}  // namespace

BENCHMARK(BM_KernelOwn)->Arg(48000)->Arg(44100)->Arg(96000);
BENCHMARK(BM_EngineDirect)->Arg(48000)->Arg(44100)->Arg(96000);
BENCHMARK(BM_EngineAdapter)->Arg(44100)->Arg(96000);
BENCHMARK(BM_EngineOverKernel)->Arg(48000)->Arg(44100);
BENCHMARK(BM_AdapterOverDirect)->Arg(44100)->Arg(96000);
BENCHMARK(BM_AdapterSineError)->Arg(44100)->Arg(22050)->Arg(96000)->Iterations(1);

BENCHMARK_MAIN();
