// The engine on the real kernel: it sets up at the host rate, renders a struck
// note, and renders without touching the heap after setup, at 48 kHz and at
// 44.1 kHz, the first block included.
#include <cmath>

#include "engine_fixture.h"
#include "tests/support/alloc_counter.h"

using namespace enginetest;
using halvo::KernelEngine;

namespace {

TEST(EngineOnKernel, RendersANoteWithoutAllocating) {
    for (double rate : {48000.0, 44100.0}) {
        auto e = std::make_unique<KernelEngine>();
        ASSERT_TRUE(e->setup(rate, 512)) << rate;
        EXPECT_FALSE(e->rateConverted());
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
                ASSERT_FALSE(e->blockFailed()) << rate << " block " << b;
                for (float v : out.data[0]) {
                    ASSERT_TRUE(std::isfinite(v));
                    peak = std::fmax(peak, std::fabs(v));
                }
            }
            EXPECT_EQ(scope.allocations(), 0u) << rate;
            EXPECT_EQ(scope.frees(), 0u) << rate;
        }
        EXPECT_GT(peak, 0.001f) << rate;
        EXPECT_LT(peak, 4.0f) << rate;
        EXPECT_FALSE(KernelEngine::kernelTrapped());
    }
}

}  // namespace
