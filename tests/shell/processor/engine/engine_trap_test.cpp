// A trap in the kernel runtime: reported through the panic sink, and afterwards
// no engine calls the kernel again. The trapped flag is process-wide and never
// clears, so these cases live in a program of their own.
#include <cmath>
#include <string>

#include "engine_fixture.h"

using namespace enginetest;
using halvo::KernelEngine;

namespace {

TEST_F(EngineTest, AfterATrapNoEngineCallsTheKernel) {
    auto e = makeEngine();
    auto other = makeEngine();
    ASSERT_TRUE(e->setup(48000, 512));
    ASSERT_TRUE(other->setup(48000, 512));
    EXPECT_FALSE(KernelEngine::kernelTrapped());
    fake::g.config.trapAtProcessCall = 2;  // the second chunk of the first block
    Outputs out(2, 512);
    testing::internal::CaptureStderr();
    e->processBlock(nullptr, 0, out.channels(), 2, 512);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("halvo-plugin-shell: tarnlex trap: \x01tarnlex: internal error: fake"), std::string::npos) << err;
    EXPECT_TRUE(KernelEngine::kernelTrapped());
    EXPECT_TRUE(e->blockFailed());
    float peak = 0;
    for (int i = 0; i < 128; ++i) peak = std::fmax(peak, std::fabs(out.data[0][i]));
    EXPECT_GT(peak, 0.5f);  // the chunk before the trap rendered
    for (int i = 128; i < 512; ++i) ASSERT_EQ(out.data[0][i], 0.0f) << i;
    EXPECT_EQ(fake::g.processCalls, 2);

    const int logged = fake::g.logCount;
    other->pushNoteOn(60, 1.0, 0, 0, 0);
    Outputs quiet(2, 512);
    other->processBlock(nullptr, 0, quiet.channels(), 2, 512);
    EXPECT_TRUE(other->blockFailed());
    for (float v : quiet.data[0]) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(fake::g.logCount, logged);  // not one kernel call

    testing::internal::CaptureStderr();
    EXPECT_FALSE(other->setup(48000, 512));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake::g.logCount, logged);
    EXPECT_EQ(fake::g.creates, 2);
    EXPECT_EQ(fake::g.destroys, 0);
    EXPECT_TRUE(hasCode(other->diagnostics(), 1, 3));
    e.reset();
    other.reset();
    EXPECT_EQ(fake::g.destroys, 0);
}

}  // namespace
