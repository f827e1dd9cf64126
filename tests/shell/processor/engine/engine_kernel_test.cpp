// The engine on the real kernel: it sets up, renders struck notes, and renders
// without touching the heap after setup, the first block included: directly at
// 48 kHz and 44.1 kHz, and through the rate adapter at 44.1 kHz and 96 kHz (a
// table that passes every call to the kernel but refuses rates other than
// 48 kHz forces the fallback). Changes of one parameter beyond the kernel's
// 64-event queue of a call still leave the kernel at the newest value.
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

// A table of the real kernel's functions with its own create and push; it shares
// the kernel runtime that the real table starts.
template <auto Create, auto Push>
halvo::KernelApi& kernelWith() {
    static halvo::KernelApi api{noInit,
                                noSink,
                                tnpr_velmod_collect,
                                tnpr_velmod_abi_version,
                                Create,
                                tnpr_velmod_input_view,
                                tnpr_velmod_output_view,
                                Push,
                                tnpr_velmod_process,
                                tnpr_velmod_reset,
                                tnpr_velmod_destroy,
                                {}};
    return api;
}

halvo::KernelApi& refusingKernel() { return kernelWith<create48kOnly, tnpr_velmod_push_event>(); }

// The real kernel behind a table that remembers the last value it accepted for
// each parameter.
double g_accepted[20];
double recordAccepted(std::uint32_t h, std::uint32_t kind, std::uint32_t frame, std::uint32_t a, double value) {
    const double status = tnpr_velmod_push_event(h, kind, frame, a, value);
    if (kind == velmora::EVENT_PARAMETER && status == halvo::KERNEL_STATUS_OK && a < 20) g_accepted[a] = value;
    return status;
}

halvo::KernelApi& recordingKernel() { return kernelWith<tnpr_velmod_create, recordAccepted>(); }

// The kernel takes 64 events per call: of 66 changes of one parameter at offset
// 0, the last two are refused in the first chunk, and the newest value reaches the
// kernel in the next one.
TEST(EngineOnKernelQueue, ChangesBeyondTheKernelQueueStillLeaveTheNewestValue) {
    KernelEngine starter;
    ASSERT_TRUE(starter.setup(48000, 128));
    KernelEngine e(recordingKernel());
    ASSERT_TRUE(e.setup(48000, 256));
    g_accepted[7] = halvo::HALVO_PARAMS[7].defaultPlain;
    for (int i = 1; i <= 66; ++i) e.pushParamNormalized(7, i / 100.0, 0);
    Outputs out(2, 256);
    e.processBlock(nullptr, 0, out.channels(), 2, 256);
    ASSERT_FALSE(e.blockFailed());
    EXPECT_DOUBLE_EQ(g_accepted[7], 0.66);
    EXPECT_DOUBLE_EQ(e.shadowValue(7), 0.66);
    EXPECT_DOUBLE_EQ(e.paramValue(7), 0.66);
    EXPECT_FALSE(e.paramsDirty());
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
