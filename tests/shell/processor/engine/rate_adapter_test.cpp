// The rate adapter behind the 48 kHz fallback: table, pacing, event timing,
// failure latch and the accuracy of its output.
#include <cmath>

#include "engine_fixture.h"

using namespace enginetest;
using halvo::KernelEngine;

namespace {

constexpr std::uint32_t PROCESS = 100;

class AdapterTest : public EngineTest {
protected:
    std::unique_ptr<KernelEngine> converted(double rate, int block) {
        fake::g.config.refuseNon48k = true;
        auto e = makeEngine();
        EXPECT_TRUE(e->setup(rate, block));
        EXPECT_TRUE(e->rateConverted());
        return e;
    }
};

TEST_F(AdapterTest, EveryTableRowSumsToOne) {
    for (double rate : {22050.0, 44100.0, 96000.0}) {
        halvo::RateAdapter a;
        a.configure(static_cast<std::uint64_t>(rate), 1, 2048);
        for (int p = 0; p < halvo::ADAPTER_PHASES; p += 37) {
            double sum = 0;
            for (int t = 0; t < halvo::ADAPTER_TAPS; ++t) sum += a.taps(p)[t];
            EXPECT_NEAR(sum, 1.0, 1e-6) << rate << " " << p;
            EXPECT_EQ(a.taps(p)[0], 0.0f);  // the window is zero at both ends
            EXPECT_EQ(a.taps(p)[31], 0.0f);
        }
        EXPECT_NEAR(a.taps(0)[15], 1.0f, rate >= 48000 ? 1e-6 : 0.6);
    }
}

TEST_F(AdapterTest, FirstBlockAt44kPaces540KernelFramesAndStartsSilent) {
    auto e = converted(44100, 512);
    const std::uint32_t h = e->instanceToken();
    Outputs out(2, 512);
    e->processBlock(nullptr, 0, out.channels(), 2, 512);
    EXPECT_FALSE(e->blockFailed());
    const auto calls = pushes(h, PROCESS);
    ASSERT_EQ(calls.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(calls[i].frame, 128u);
    EXPECT_EQ(calls[4].frame, 28u);
    EXPECT_EQ(e->rateAdapter().kernelFramesRendered(), 540u);
    for (int j = 0; j <= 34; ++j) ASSERT_EQ(out.data[0][j], 0.0f) << j;
    float peak = 0;
    for (int j = 35; j < 512; ++j) peak = std::fmax(peak, std::fabs(out.data[0][j]));
    EXPECT_GT(peak, 0.7f);
    // The reported latency: trunc(rate x 20 / 48000 + 16 + 0.999999).
    EXPECT_EQ(std::trunc(e->sampleRate() * 20 / 48000 + 16 + 0.999999), 35.0);
}

TEST_F(AdapterTest, TwiceTheKernelRatePacesHalfTheHostFrames) {
    auto e = converted(96000, 512);
    Outputs out(2, 512);
    for (int b = 0; b < 20; ++b) {
        e->processBlock(nullptr, 0, out.channels(), 2, 512);
        ASSERT_FALSE(e->blockFailed());
    }
    // Each block paces B / 2 frames; the input margin holds back 16 host frames.
    EXPECT_EQ(e->rateAdapter().kernelFramesRendered(), (20u * 512u - 16u) / 2u);
    // The input keeps 16 host frames before the next kernel frame's host frame.
    EXPECT_LE(e->rateAdapter().inputFill(), 512u + 32u);
}

TEST_F(AdapterTest, EventsBeyondTheRenderedFramesWaitForTheNextRun) {
    auto e = converted(44100, 512);
    const std::uint32_t h = e->instanceToken();
    Outputs out(2, 512);
    e->pushParamNormalized(12, 0.5, 0);  // kernel frame 0: pushed in place of republishing
    e->pushNoteOn(60, 0.5, 100, 0, 0);   // kernel frame 109
    e->pushNoteOn(61, 0.25, 500, 0, 0);  // kernel frame 544, beyond the 540 rendered
    e->processBlock(nullptr, 0, out.channels(), 2, 512);
    EXPECT_EQ(e->eventCount(), 1);
    EXPECT_TRUE(e->event(0).stamped);
    EXPECT_EQ(e->event(0).absoluteFrame, 500u);
    auto notes = pushes(h, 2);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].call, 1);
    EXPECT_EQ(notes[0].frame, 109u);
    const auto params = pushes(h, 1);
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].frame, 0u);
    EXPECT_DOUBLE_EQ(params[0].value, 0.5);

    // A note queued in the next block stamps from host frame 512 on.
    e->pushNoteOff(62, 0, 0, 0);
    e->processBlock(nullptr, 0, out.channels(), 2, 512);
    EXPECT_EQ(e->eventCount(), 0);
    notes = pushes(h, 2);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].call, 6);   // the first chunk of the second run
    EXPECT_EQ(notes[1].frame, 4u);  // kernel frame 544 - 540
    const auto offs = pushes(h, 3);
    ASSERT_EQ(offs.size(), 1u);
    EXPECT_EQ(offs[0].frame, 557u - 540u);  // round(512 x 48000 / 44100) = 557
}

TEST_F(AdapterTest, AFailingChunkFailsTheRunAndLatches) {
    auto e = converted(44100, 512);
    Outputs out(2, 512);
    e->processBlock(nullptr, 0, out.channels(), 2, 512);
    fake::g.config.failProcessCall = 8;  // the third chunk of the second run
    e->pushNoteOn(60, 1.0, 0, 0, 0);
    e->processBlock(nullptr, 0, out.channels(), 2, 512);
    EXPECT_TRUE(e->blockFailed());
    EXPECT_TRUE(e->adapterFailed());
    EXPECT_EQ(e->eventCount(), 0);
    for (float v : out.data[0]) ASSERT_EQ(v, 0.0f);
    const int callsBefore = fake::g.processCalls;
    Outputs later(2, 512, 3.0f);
    e->processBlock(nullptr, 0, later.channels(), 2, 512);
    EXPECT_TRUE(e->blockFailed());
    EXPECT_EQ(fake::g.processCalls, callsBefore);  // latched: no kernel call
    for (float v : later.data[1]) ASSERT_EQ(v, 0.0f);
    e->drainRuntimeDiagnostics();
    ASSERT_EQ(e->diagnostics().count, 2u);
    EXPECT_EQ(e->diagnostics().entries[0].code, 2u);
    EXPECT_STREQ(e->diagnostics().entries[0].message, "sample-rate adapter failed; output was cleared");

    ASSERT_TRUE(e->setup(44100, 512));  // the next setup clears the latch
    EXPECT_FALSE(e->adapterFailed());
    e->processBlock(nullptr, 0, out.channels(), 2, 512);
    EXPECT_FALSE(e->blockFailed());
}

TEST_F(AdapterTest, ExtraChannelsAreInterpolatedFromTheLeft) {
    auto e = converted(44100, 256);
    Outputs out(4, 256);
    for (int b = 0; b < 3; ++b) e->processBlock(nullptr, 0, out.channels(), 4, 256);
    ASSERT_FALSE(e->blockFailed());
    for (int j = 0; j < 256; ++j) {
        EXPECT_EQ(out.data[2][j], out.data[0][j]);
        EXPECT_EQ(out.data[3][j], out.data[0][j]);
        EXPECT_NEAR(out.data[1][j], -0.5f * out.data[0][j], 1e-6f);
    }
}

// Error of the adapter's output against the ideal resampled sine, delayed by the
// adapter's 16 host frames plus 20 kernel frames, in dB of the signal.
double sineErrorDb(double rate, int block, int blocks) {
    fake::resetAll();
    fake::g.config.refuseNon48k = true;
    auto e = std::make_unique<KernelEngine>(fake::api());
    if (!e->setup(rate, block)) return 0;
    Outputs out(2, block);
    double err = 0, sig = 0;
    const double pi = 3.14159265358979323846;
    for (int b = 0; b < blocks; ++b) {
        e->processBlock(nullptr, 0, out.channels(), 2, block);
        if (e->blockFailed()) return 0;
        for (int j = 0; j < block; ++j) {
            const double m = static_cast<double>(b) * block + j;
            if (m < 4 * rate / 100) continue;  // settle for 40 ms
            const double kernelPos = (m - 16) * 48000.0 / rate - 20;
            const double ideal = 0.8 * std::sin(2 * pi * 1000.0 * kernelPos / 48000.0);
            err += (out.data[0][j] - ideal) * (out.data[0][j] - ideal);
            sig += ideal * ideal;
        }
    }
    return 10 * std::log10(err / sig);
}

TEST_F(AdapterTest, OutputMatchesTheIdealResampledSine) {
    for (double rate : {44100.0, 22050.0, 96000.0}) {
        const double db = sineErrorDb(rate, 480, 60);
        EXPECT_LT(db, -60.0) << rate;
        RecordProperty(("error_db_" + std::to_string(static_cast<int>(rate))).c_str(), std::to_string(db));
        std::printf("adapter %.0f Hz: error %.1f dB\n", rate, db);
    }
}

TEST_F(AdapterTest, FifoTooSmallForTheBlockFailsTheRun) {
    halvo::RateAdapter a;
    a.configure(44100, 1, 100);
    std::uint64_t paced = 0;
    EXPECT_TRUE(a.takeInput(nullptr, 0, 80, paced));
    EXPECT_EQ(paced, 70u);
    // 48 frames are trimmed, 32 stay: 32 + 80 does not fit in 100.
    EXPECT_FALSE(a.takeInput(nullptr, 0, 80, paced));
    EXPECT_EQ(a.inputFill(), 32u);
}

}  // namespace
