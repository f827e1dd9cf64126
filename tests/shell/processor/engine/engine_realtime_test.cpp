// After setup, rendering touches the heap not once: the first block included,
// directly at 48 kHz and 44.1 kHz and through the rate adapter at 44.1 kHz and
// 96 kHz, with notes and automation in every block.
#include <ostream>
#include <string>

#include "engine_fixture.h"
#include "tests/support/alloc_counter.h"

using namespace enginetest;

namespace {

struct Case {
    double rate;
    bool refuseHostRate;  // forces the 48 kHz instance behind the adapter
};

// Stable test names: the rate and the path.
void PrintTo(const Case& c, std::ostream* os) { *os << c.rate << (c.refuseHostRate ? " adapter" : " direct"); }

class RealtimeTest : public EngineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RealtimeTest, ProcessBlockAllocatesAndFreesNothing) {
    const Case c = GetParam();
    fake::g.config.refuseNon48k = c.refuseHostRate;
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(c.rate, 512));
    ASSERT_EQ(e->rateConverted(), c.refuseHostRate);
    Outputs out(2, 512);
    e->setParamValue(12, 0.5);  // a republish in the first chunk
    testsupport::AllocScope scope;
    for (int b = 0; b < 50; ++b) {
        for (std::uint32_t id = 0; id < 20; ++id) e->pushParamNormalized(id, (b % 7) / 7.0, static_cast<int>(id * 20));
        for (int n = 0; n < 8; ++n) {
            if (b % 2 == 0) e->pushNoteOn(48 + n, 0.8, n * 60, 0, 0);
            else e->pushNoteOff(48 + n, n * 60, 0, 0);
        }
        e->processBlock(nullptr, 0, out.channels(), 2, b == 7 ? 300 : 512);
        ASSERT_FALSE(e->blockFailed()) << b;
    }
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, RealtimeTest,
                         ::testing::Values(Case{48000, false}, Case{44100, false}, Case{44100, true},
                                           Case{96000, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::to_string(static_cast<int>(info.param.rate)) +
                                    (info.param.refuseHostRate ? "_adapter" : "_direct");
                         });

}  // namespace
