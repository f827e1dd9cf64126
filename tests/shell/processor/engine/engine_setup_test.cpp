// Setup: validation, rate quantisation, the FIFO capacity, the 48 kHz fallback,
// the instance's life and the failures of creation and views.
#include <cmath>
#include <limits>
#include <string>

#include "engine_fixture.h"

using namespace enginetest;
using halvo::KernelEngine;

namespace {

// A refused format leaves the last good setup in place: token, sample rate and block size still
// read as 48000 and 512 set them, and only `ready()` turns false.
TEST_F(EngineTest, RejectsInvalidFormatsAndKeepsThePreviousInstance) {
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(48000, 512));
    const std::uint32_t token = e->instanceToken();
    struct Case {
        double rate;
        int frames;
        bool ceilingLine;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row breaks one limit by itself. 16385 is one frame over the ceiling and the only row
    // that earns the hint about looping, while 4000000.5 sits just above the 4000000 that the
    // range test below accepts.
    const Case cases[] = {{48000, 16385, true}, {48000, 0, false}, {48000, -1, false}, {nan, 512, false},
                          {inf, 512, false},    {0, 512, false},   {9e-7, 512, false}, {4000000.5, 512, false}};
    for (const Case& c : cases) {
        // The diagnostics pile up over the rows, so the count taken before the call is also the
        // index of the entry that the call adds.
        const std::uint32_t before = e->diagnostics().count;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(e->setup(c.rate, c.frames)) << c.rate << " " << c.frames;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("halvo-plugin-shell: rejected host format (sampleRate="), std::string::npos) << err;
        EXPECT_NE(err.find(", maxBlockFrames=" + std::to_string(c.frames) + ")\n"), std::string::npos) << err;
        // Comparing two booleans also proves the hint absent for zero and negative frames and for
        // bad rates.
        EXPECT_EQ(err.find("16384-frame ceiling; render long fixtures as a LOOP of <=16384-frame blocks") != std::string::npos,
                  c.ceilingLine);
        ASSERT_EQ(e->diagnostics().count, before + 1);
        const auto& d = e->diagnostics().entries[before];
        EXPECT_EQ(d.code, 14u);
        EXPECT_EQ(d.severity, 2);
        EXPECT_EQ(d.phase, 5);
        EXPECT_STREQ(d.message, "host processing configuration is invalid");
        EXPECT_STREQ(d.detail, "");
        EXPECT_FALSE(e->ready());
        EXPECT_EQ(e->instanceToken(), token);
        EXPECT_EQ(e->sampleRate(), 48000.0);
        EXPECT_EQ(e->maxBlockFrames(), 512);
    }
    testing::internal::CaptureStderr();
    // The whole text is checked once for a plain rate, which must print as 48000 with no decimals.
    e->setup(48000, 16385);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(sampleRate=48000, maxBlockFrames=16385)"), std::string::npos);
}

TEST_F(EngineTest, AcceptsTheEdgesOfTheRange) {
    auto e = makeEngine();
    EXPECT_TRUE(e->setup(4000000, 1));
    EXPECT_TRUE(e->setup(44100, 16384));
    // 3 x 16384 + 8 = 49160 entries: the FIFO size follows the largest block, not the earlier
    // one-frame setup.
    EXPECT_EQ(e->rateAdapter().capacity(), 3u * 16384 + 8);
}

TEST_F(EngineTest, QuantisesTheRateAndSizesTheFifos) {
    auto e = makeEngine();
    // The excess of 4e-7 Hz is rounded away, and the engine then reports the rounded rate, so its
    // ratio is exactly 44100 / 1.
    ASSERT_TRUE(e->setup(44100.0000004, 256));
    EXPECT_EQ(e->sampleRate(), 44100.0);
    EXPECT_EQ(e->rateAdapter().numerator(), 44100u);
    EXPECT_EQ(e->rateAdapter().denominator(), 1u);

    ASSERT_TRUE(e->setup(44100, 512));
    EXPECT_FALSE(e->rateConverted());
    // Undoes the handle formula to find the slot. The second setup holds handle 33, and (33 - 1) %
    // 32 = 0.
    EXPECT_EQ(fake::g.slots[(e->instanceToken() - 1) % 32].rate, 44100.0);
    EXPECT_EQ(e->rateAdapter().capacity(), 1544u);

    // A fractional rate is kept as a reduced fraction: 22050.5 = 44101 / 2.
    ASSERT_TRUE(e->setup(22050.5, 100));
    EXPECT_EQ(e->rateAdapter().numerator(), 44101u);
    EXPECT_EQ(e->rateAdapter().denominator(), 2u);
    EXPECT_EQ(e->sampleRate(), 22050.5);
}

// Unlike a rejected format, this failure comes after the new rate and block size are stored. They
// read 0.5 and 4096 although the token is still that of the 48000 Hz instance, so a matching rate
// alone does not mean the engine is ready.
TEST_F(EngineTest, FifoCapacityBeyondTheCeilingFailsWithoutAStandardErrorLine) {
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(48000, 64));
    const std::uint32_t token = e->instanceToken();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(e->setup(0.5, 4096));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(e->sampleRate(), 0.5);
    EXPECT_EQ(e->maxBlockFrames(), 4096);
    EXPECT_FALSE(e->ready());
    EXPECT_EQ(e->instanceToken(), token);
    // Code 14 is shared with the rejected formats; the message is what tells the two failures
    // apart.
    const auto& d = e->diagnostics().entries[e->diagnostics().count - 1];
    EXPECT_EQ(d.code, 14u);
    EXPECT_STREQ(d.message, "host rate requires unsupported SRC FIFO capacity");
}

TEST_F(EngineTest, StartsTheRuntimeOnceAndTakesTheViewsThenOneMoreEntry) {
    // `resetAll` keeps the start counters, so this is 0 or 1 depending on whether an earlier test
    // in the process already started the runtime. That is why the checks below use upper bounds
    // instead of exact counts.
    const int inits = fake::g.runtimeInits;
    auto a = makeEngine();
    auto b = makeEngine();
    ASSERT_TRUE(a->setup(48000, 128));
    ASSERT_TRUE(b->setup(48000, 128));
    EXPECT_LE(fake::g.runtimeInits, 1);
    EXPECT_EQ(fake::g.sinkInstalls, fake::g.runtimeInits);
    EXPECT_LE(fake::g.runtimeInits - inits, 1);
    EXPECT_NE(fake::g.sink, nullptr);
    EXPECT_EQ(fake::g.sinkContext, nullptr);
    // One call for each of the two setups, whereas the runtime start is shared.
    EXPECT_EQ(fake::g.abiVersionCalls, 2);
    EXPECT_NE(a->instanceToken(), b->instanceToken());
}

TEST_F(EngineTest, SettingUpAgainDestroysTheHeldInstanceFirst) {
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(48000, 128));
    EXPECT_EQ(e->instanceToken(), 1u);
    ASSERT_TRUE(e->setup(48000, 128));
    // 0 + 32 x (2 - 1) + 1 = 33. Creating before destroying would find slot 0 still taken and
    // return 2 from slot 1.
    EXPECT_EQ(e->instanceToken(), 33u);  // slot 0 again, next generation
    EXPECT_EQ(fake::g.destroys, 1);
    e.reset();
    EXPECT_EQ(fake::g.destroys, 2);
    EXPECT_FALSE(fake::g.slots[0].active);
}

TEST_F(EngineTest, FallsBackTo48kWhenTheKernelRefusesTheHostRate) {
    fake::g.config.refuseNon48k = true;
    auto e = makeEngine();
    ASSERT_TRUE(e->setup(44100, 512));
    EXPECT_TRUE(e->rateConverted());
    EXPECT_EQ(fake::g.slots[0].rate, 48000.0);
    // The fake counts refused attempts too: one at 44100, then one at 48000. The refused one
    // claims no slot, so the fallback instance lands in slot 0.
    EXPECT_EQ(fake::g.creates, 2);
    ASSERT_TRUE(e->setup(48000, 512));
    EXPECT_FALSE(e->rateConverted());
}

// The vector keeps all 32 engines alive, and with them every slot, so the next create returns 0.
TEST_F(EngineTest, ThirtyThirdEngineGetsNoInstanceAndRendersSilence) {
    std::vector<std::unique_ptr<KernelEngine>> engines;
    for (int i = 0; i < 32; ++i) {
        engines.push_back(makeEngine());
        ASSERT_TRUE(engines.back()->setup(48000, 256));
    }
    auto last = makeEngine();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(last->setup(48000, 256));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "halvo-plugin-shell: kernel setup failed at 48000 Hz\n");
    const auto& ring = last->diagnostics();
    // Two entries in order of cause: the failed creation first, then the runtime found unavailable
    // because of it.
    ASSERT_EQ(ring.count, 2u);
    EXPECT_EQ(ring.entries[0].code, 1u);
    EXPECT_EQ(ring.entries[0].severity, 3);
    EXPECT_STREQ(ring.entries[0].message, "product kernel instance creation failed");
    EXPECT_EQ(ring.entries[1].code, 15u);
    EXPECT_STREQ(ring.entries[1].message, "kernel runtime is unavailable after setup");
    EXPECT_EQ(ring.firstErrorSequence, 1u);
    EXPECT_EQ(last->instanceToken(), 0u);

    Outputs out(2, 64);
    // Without an instance the block must still clear the host's buffers and drop the queued note,
    // or events would pile up while the engine is down.
    last->pushNoteOn(60, 1.0, 0, 0, 0);
    last->processBlock(nullptr, 0, out.channels(), 2, 64);
    EXPECT_TRUE(last->blockFailed());
    EXPECT_EQ(last->eventCount(), 0);
    for (auto& c : out.data) for (float v : c) EXPECT_EQ(v, 0.0f);
    // The failure met while rendering is looked up only after this drain.
    last->drainRuntimeDiagnostics();
    EXPECT_TRUE(hasCode(last->diagnostics(), 4, 3));
}

TEST_F(EngineTest, HandlesTheKernelCannotServeCountAsFailedCreations) {
    // Create returns a double, so a handle must be checked before it is narrowed: 4294967296 is
    // 2^32, one past the largest 32-bit value, and the others are fractional, negative and not a
    // number.
    for (double h : {4294967296.0, 1.5, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        // Frees the slot that the fake claimed in the previous pass despite its odd return value.
        // It also clears the switches, so `bigHandle` has to be set afterwards.
        fake::resetAll();
        fake::g.config.bigHandle = h;
        auto e = makeEngine();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(e->setup(48000, 128)) << h;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(e->instanceToken(), 0u);
        EXPECT_TRUE(hasCode(e->diagnostics(), 1, 3));
    }
}

// Creation succeeds here and only the view is too small, 128 floats instead of 256. Hence a single
// entry with code 15 and none with code 1, and the engine still owns an instance that it has to
// destroy.
TEST_F(EngineTest, ShortOutputViewLeavesTheEngineUnavailableButHoldsTheInstance) {
    fake::g.config.shortOutputView = true;
    auto e = makeEngine();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(e->setup(96000, 128));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "halvo-plugin-shell: kernel setup failed at 96000 Hz\n");
    EXPECT_NE(e->instanceToken(), 0u);
    ASSERT_EQ(e->diagnostics().count, 1u);
    EXPECT_EQ(e->diagnostics().entries[0].code, 15u);
    fake::g.config.shortOutputView = false;
    EXPECT_TRUE(e->setup(96000, 128));
    // The retry released the instance kept from the failed setup, so no slot leaks.
    EXPECT_EQ(fake::g.destroys, 1);
}

TEST_F(EngineTest, VariationIsLimited) {
    auto e = makeEngine();
    EXPECT_EQ(e->variation(), 16);
    // Values clamp to 0..19 at both ends, so -3 gives 0 and 20 gives 19. No setup has run: the
    // variation is usable before an instance exists.
    const int cases[][2] = {{-3, 0}, {0, 0}, {7, 7}, {19, 19}, {20, 19}};
    for (const auto& c : cases) {
        e->setVariation(c[0]);
        EXPECT_EQ(e->variation(), c[1]);
    }
    EXPECT_EQ(e->eventInputCount(), 1);
    EXPECT_EQ(e->eventOutputCount(), 0);
    EXPECT_TRUE(e->hasKernel());
}

}  // namespace
