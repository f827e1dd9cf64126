// The engine on the real kernel: it sets up, renders struck notes, and renders
// without touching the heap after setup, the first block included: directly at
// 48 kHz and 44.1 kHz, and through the rate adapter at 44.1 kHz and 96 kHz (a
// table that passes every call to the kernel but refuses rates other than
// 48 kHz forces the fallback).
#include <cmath>

#include <ostream>
#include <string>

#include "engine_fixture.h"
#include "kernel/velmod.h"
#include "tests/support/alloc_counter.h"

using namespace enginetest;
using halvo::KernelEngine;

namespace {

void noInit() {}
void noSink(tnpr_velmod_sink, void*) {}
double create48kOnly(std::uint32_t maxFrames, std::uint32_t in, std::uint32_t out, double rate) {
    return rate == 48000.0 ? tnpr_velmod_create(maxFrames, in, out, rate) : 0.0;
}

// Shares the kernel runtime that the real table starts.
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

struct Case {
    double rate;
    bool adapter;
};

// Stable test names: the rate and the path.
void PrintTo(const Case& c, std::ostream* os) { *os << c.rate << (c.adapter ? " adapter" : " direct"); }

class EngineOnKernel : public ::testing::TestWithParam<Case> {};

TEST_P(EngineOnKernel, RendersNotesWithoutAllocating) {
    const Case c = GetParam();
    KernelEngine starter;  // starts the kernel runtime through the real table
    ASSERT_TRUE(starter.setup(48000, 128));
    auto e = c.adapter ? std::make_unique<KernelEngine>(refusingKernel()) : std::make_unique<KernelEngine>();
    ASSERT_TRUE(e->setup(c.rate, 512));
    ASSERT_EQ(e->rateConverted(), c.adapter);
    Outputs out(2, 512);
    float peak = 0;
    {
        testsupport::AllocScope scope;
        for (int b = 0; b < 40; ++b) {
            for (std::uint32_t id = 1; id < 20; ++id) {
                e->pushParamNormalized(id, halvo::HALVO_PARAMS[id].defaultNormalized, static_cast<int>(id * 20));
            }
            for (int n = 0; n < 8; ++n) {
                if (b % 8 == 0) e->pushNoteOn(60 + n, 0.8, n * 60, 0, 0);
                if (b % 8 == 4) e->pushNoteOff(60 + n, n * 60, 0, 0);
            }
            e->processBlock(nullptr, 0, out.channels(), 2, 512);
            ASSERT_FALSE(e->blockFailed()) << "block " << b;
            for (float v : out.data[0]) {
                ASSERT_TRUE(std::isfinite(v));
                peak = std::fmax(peak, std::fabs(v));
            }
        }
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.frees(), 0u);
    }
    EXPECT_GT(peak, 0.001f);
    EXPECT_LT(peak, 4.0f);
    EXPECT_FALSE(KernelEngine::kernelTrapped());
}

INSTANTIATE_TEST_SUITE_P(Rates, EngineOnKernel,
                         ::testing::Values(Case{48000, false}, Case{44100, false}, Case{44100, true},
                                           Case{96000, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::to_string(static_cast<int>(info.param.rate)) +
                                    (info.param.adapter ? "_adapter" : "_direct");
                         });

}  // namespace
