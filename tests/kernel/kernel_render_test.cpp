// The renderer: refusals, silence, the strike's click, envelopes, release,
// master level, channel layout, spectral placement and the subnormal tail.
#include "kernel/velmod.h"
#include "kernel/velmora_kernel.h"
#include "tests/kernel/kernel_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace velmora {
namespace {

using kerneltest::prepared;
using kerneltest::set;
using kerneltest::StatePtr;

// Both channels share one buffer, left in samples 0 to 127 and right in 128 to 255. A block holds
// a raw pointer into buf, so the Out must outlive each block made from it.
struct Out {
    std::vector<float> buf = std::vector<float>(256, 0.0f);
    ProcessBlock block(double start, double count) {
        // The initialiser is positional and takes count ahead of start, the reverse of this
        // function's own parameters.
        return ProcessBlock{1, 128, count, start, nullptr, 0, 0, buf.data(), 256, 2, nullptr, nullptr};
    }
};

// Renders n frames in calls of 128 and returns the left then right channel.
void renderFrames(ProcessorState *s, int n, std::vector<float> *left, std::vector<float> *right = nullptr) {
    // A failed ASSERT returns from this helper only, so the caller carries on with shorter
    // vectors. Samples are appended, so repeated calls build up one signal.
    Out o;
    while (n > 0) {
        // 300 frames go out as 128, 128 and 44. Each call starts at frame 0 of its block; the
        // voices' own ages carry time from one call to the next.
        const int c = n < 128 ? n : 128;
        ASSERT_TRUE(process(s, o.block(0, c)));
        if (left) left->insert(left->end(), o.buf.begin(), o.buf.begin() + c);
        // The right channel stays at offset 128 even when the last call is shorter.
        if (right) right->insert(right->end(), o.buf.begin() + 128, o.buf.begin() + 128 + c);
        n -= c;
    }
}

TEST(KernelRender, RefusedRequestsWriteNothing) {
    StatePtr fresh(createState());
    Out o;
    // The filler 7 marks samples that no call has touched.
    o.buf.assign(256, 7.0f);
    EXPECT_FALSE(process(fresh.get(), o.block(0, 16)));  // never prepared

    StatePtr s = prepared();
    // Event 2 strikes a key with a velocity; event 3, used further down, releases it.
    handleEvent(s.get(), 2, 60, 1);
    // In turn: 100 + 29 ends at 129, one past the block; a negative start; a fractional start; 129
    // frames from 0; and a count that is not a number.
    ProcessBlock bad[] = {o.block(100, 29), o.block(-1, 4), o.block(0.5, 4), o.block(0, 129), o.block(0, NAN)};
    for (const ProcessBlock &b : bad) EXPECT_FALSE(process(s.get(), b));
    ProcessBlock wrongChannels = o.block(0, 4);
    wrongChannels.outputChannels = 1;
    EXPECT_FALSE(process(s.get(), wrongChannels));
    // Four frames would fit in 255 samples, so the refusal depends on the full view size and not
    // on the frames asked for.
    ProcessBlock shortView = o.block(0, 4);
    shortView.outputViewCount = 255;
    EXPECT_FALSE(process(s.get(), shortView));
    // Zero frames is a valid request that succeeds and writes nothing.
    EXPECT_TRUE(process(s.get(), o.block(0, 0)));
    for (float x : o.buf) EXPECT_EQ(x, 7.0f);
    // The struck voice has not aged, so neither the refusals nor the empty call advanced it.
    EXPECT_EQ(s->voices->age[0], 0);

    // A refused prepare leaves the state unprepared.
    EXPECT_FALSE(prepare(s.get(), PrepareConfig{0, 64, 2, 48000}));
    EXPECT_FALSE(process(s.get(), o.block(0, 4)));
}

TEST(KernelRender, OnlyTheRequestedFramesAreWrittenAndRightStartsAt128) {
    StatePtr s = prepared();
    handleEvent(s.get(), 2, 60, 1);
    Out o;
    o.buf.assign(256, 7.0f);
    // Start 10 with count 5 covers frames 10 to 14 in each channel.
    ASSERT_TRUE(process(s.get(), o.block(10, 5)));
    for (int i = 0; i < 128; ++i) {
        const bool written = i >= 10 && i < 15;
        EXPECT_EQ(o.buf[i] != 7.0f, written) << i;
        EXPECT_EQ(o.buf[128 + i] != 7.0f, written) << i;
    }
}

TEST(KernelRender, SilenceIsExactZeros) {
    StatePtr s = prepared();
    std::vector<float> l, r;
    renderFrames(s.get(), 512, &l, &r);
    for (size_t i = 0; i < l.size(); ++i) {
        // Negative zero compares equal to 0.0f, so the sign bit needs its own check.
        EXPECT_EQ(std::signbit(l[i]), false);
        EXPECT_EQ(l[i], 0.0f);
        EXPECT_EQ(r[i], 0.0f);
    }
}

TEST(KernelRender, EveryRecipeSoundsWithoutExactZeros) {
    for (int r = 0; r < RECIPE_COUNT; ++r) {
        // A fresh state for each recipe keeps the previous recipe's voice out of the count.
        StatePtr s = prepared();
        set(s.get(), PARAM_IR_INSTRUMENT, r);
        set(s.get(), PARAM_TUNING_MODE, 0);
        handleEvent(s.get(), 2, 57, 0.7);
        std::vector<float> left, right;
        renderFrames(s.get(), 4096, &left, &right);
        int zeros = 0;
        // Each comparison adds 0 or 1, so a zero sample in either channel is counted.
        for (size_t i = 0; i < left.size(); ++i) zeros += (left[i] == 0) + (right[i] == 0);
        EXPECT_EQ(zeros, 0) << "recipe " << r;
    }
}

TEST(KernelRender, TheFirstFrameCarriesOnlyTheClick) {
    StatePtr s = prepared();
    set(s.get(), PARAM_STRIKE_VEL_TONE, 0);  // voice hardness 0.5
    handleEvent(s.get(), 2, 60, 1);
    Out o;
    ASSERT_TRUE(process(s.get(), o.block(0, 1)));
    const VoiceBank *b = s->voices;
    const float click = 0.675f;
    for (int j = 0; j < 12; ++j) {
        // The match is exact because the states are zero before the strike: after one frame they
        // hold just the coefficient times the click.
        EXPECT_EQ(b->stateRe[j], b->coefRe[j] * click) << j;
        EXPECT_EQ(b->stateIm[j], b->coefIm[j] * click) << j;
    }
    // One rendered frame uses up one frame of the exciter.
    EXPECT_EQ(b->exciterRemaining[0], b->exciterLength[0] - 1);
}

TEST(KernelRender, DecayCurveFadesOutAndFreesAtItsEndFrame) {
    StatePtr s = prepared();
    set(s.get(), PARAM_AMP_DECAY, 1);
    handleEvent(s.get(), 2, 60, 0.9);
    const VoiceBank *b = s->voices;
    // The expected level repeats the kernel's roundings: velocity to float, its square to float,
    // then 0.22 times that to float, about 0.1782. Skipping one could break the exact comparison
    // below.
    const double vel = static_cast<float>(0.9);
    const double start = static_cast<double>(static_cast<float>(0.22 * static_cast<float>(vel * vel)));
    EXPECT_EQ(b->level[0], start);
    std::vector<float> l;
    renderFrames(s.get(), 1, &l);
    EXPECT_EQ(b->level[0], start);  // age 0: exp(0)
    // This brings the total to 38400 frames. The level belongs to the last rendered age, which is
    // one less than the total, here 38399.
    renderFrames(s.get(), 48000 * 4 / 5 - 1, &l);
    const double atHold = b->level[0];
    // exp(-6.9078) is about 0.001, so the curve would fall to a thousandth in one second. Here it
    // is just short of 0.8 s, at about 0.004.
    EXPECT_NEAR(atHold / start, std::exp(-6.9078 * (48000 * 0.8 - 1) / 48000), 1e-6);
    renderFrames(s.get(), 4800, &l);  // halfway through the fade
    // The exponential is held at its 0.8 s value, 6.9078 * 0.8 = 5.52624, while the fade from age
    // 38400 to 48000 scales it. At age 43199 the fade is close to one half.
    EXPECT_NEAR(b->level[0] / start, std::exp(-5.52624) * 0.5, 1e-5);
    renderFrames(s.get(), 4800, &l);  // ages up to 47999
    EXPECT_GT(b->level[0], 0);
    renderFrames(s.get(), 1, &l);  // age 48000: x = 1
    EXPECT_EQ(b->level[0], 0);
    // A level of zero does not free the voice; it keeps its note until the end frame.
    EXPECT_EQ(b->note[0], 60);
    // 48001 frames have run so far, so this stops at 50399, one short of 1.05 * 48000 = 50400.
    renderFrames(s.get(), 50400 - 48001 - 1, &l);
    EXPECT_EQ(b->note[0], 60);
    renderFrames(s.get(), 1, &l);
    EXPECT_EQ(b->note[0], -1);  // freed at 1.05 s
}

TEST(KernelRender, OpenDecayHoldsUntilSevenSeconds) {
    StatePtr s = prepared();
    handleEvent(s.get(), 2, 60, 1);
    const double level = s->voices->level[0];
    // Seven seconds at 48 kHz is 336000 frames, so this stops one frame early. Null channels
    // discard the output.
    renderFrames(s.get(), 335999, nullptr);
    EXPECT_EQ(s->voices->level[0], level);
    EXPECT_EQ(s->voices->note[0], 60);
    renderFrames(s.get(), 1, nullptr);
    EXPECT_EQ(s->voices->note[0], -1);
}

TEST(KernelRender, ReleaseStepsDownAndFreesAtItsEnd) {
    StatePtr s = prepared();
    handleEvent(s.get(), 2, 60, 1);
    renderFrames(s.get(), 1000, nullptr);
    handleEvent(s.get(), 3, 60, 0);
    const VoiceBank *b = s->voices;
    // 12000 frames is a quarter of a second at 48 kHz. The end frame counts from the strike: 1000
    // frames already played plus 12000.
    EXPECT_EQ(b->releaseFrames[0], 12000);
    EXPECT_EQ(b->releaseStep[0], static_cast<double>(static_cast<float>(b->level[0] / 12000)));
    EXPECT_EQ(b->endFrame[0], 13000);
    const double before = b->level[0];
    renderFrames(s.get(), 1, nullptr);
    // Every step rounds the level back to float, so the expected value must round in the same way.
    EXPECT_EQ(b->level[0], static_cast<double>(static_cast<float>(before - b->releaseStep[0])));
    // With the frame above this makes 11999 release frames; the next one completes the 12000 and
    // frees the voice.
    renderFrames(s.get(), 11998, nullptr);
    EXPECT_EQ(b->note[0], 60);
    renderFrames(s.get(), 1, nullptr);
    EXPECT_EQ(b->note[0], -1);
}

TEST(KernelRender, MasterLevelZeroSilencesWhileVoicesEvolve) {
    StatePtr s = prepared();
    set(s.get(), PARAM_MASTER_LEVEL, 0);
    handleEvent(s.get(), 2, 60, 1);
    std::vector<float> l, r;
    renderFrames(s.get(), 1024, &l, &r);
    for (size_t i = 0; i < l.size(); ++i) {
        EXPECT_EQ(l[i], 0.0f);
        EXPECT_EQ(r[i], 0.0f);
    }
    // Age and resonator state move on although the output is silent, so the master level scales
    // the sound without pausing the voices.
    EXPECT_EQ(s->voices->age[0], 1024);
    EXPECT_NE(s->voices->stateIm[0], 0.0f);
}

// Magnitude of the signal's spectrum at hz (a single-bin DFT).
double magnitudeAt(const std::vector<float> &x, double hz, double rate) {
    // Correlates the signal with a cosine and a sine; hypot then drops the phase. The sum is not
    // normalised, so compare only results from signals of the same length.
    double re = 0, im = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = TWO_PI * hz * static_cast<double>(i) / rate;
        re += x[i] * std::cos(w);
        im -= x[i] * std::sin(w);
    }
    return std::hypot(re, im);
}

TEST(KernelRender, TheSpectralPeakOfASingleModeSitsAtItsFrequency) {
    // A vibraphone bar struck in the centre: mode 0 carries nearly all the
    // weight (the second mode keeps only the floor, the third is far above
    // 1 kHz), and a non-beating mode has both partners at fm.
    struct Case {
        // Note 57 is an octave below 69, hence 220 Hz, and 76 is seven semitones above it, about
        // 659.26 Hz.
        double note, hz;
    } cases[] = {{69, 440}, {57, 220}, {76, 440 * std::pow(2, 7.0 / 12)}};
    for (const Case &c : cases) {
        StatePtr s = prepared();
        set(s.get(), PARAM_IR_INSTRUMENT, 10);
        set(s.get(), PARAM_TUNING_MODE, 0);
        handleEvent(s.get(), 2, c.note, 1);
        std::vector<float> l;
        renderFrames(s.get(), 16384, &l);
        double best = 0, bestHz = 0;
        // The scan for note 69 runs from 352 to 550 Hz in quarter-hertz steps, finer than the 2.93
        // Hz bins of a 16384-point transform. The tolerance of 0.5 Hz is two steps.
        for (double hz = c.hz * 0.8; hz <= c.hz * 1.25; hz += 0.25) {
            const double m = magnitudeAt(l, hz, 48000);
            if (m > best) best = m, bestHz = hz;
        }
        EXPECT_NEAR(bestHz, c.hz, 0.5) << c.note;
    }
}

TEST(KernelRender, ATailInTheSubnormalRangeRunsOnTheDoubleShadows) {
    // Heavy damping at 8 kHz: the states fall below 2^-130 within a second
    // within five seconds and keep ringing in a rounding limit cycle, so the output carries
    // non-zero subnormal samples (their exactness is the golden
    // "subnormal-tail").
    StatePtr s = prepared(8000);
    set(s.get(), PARAM_IR_INSTRUMENT, 3);
    set(s.get(), PARAM_IR_DECAY_SCALE, 0.1);
    set(s.get(), PARAM_IR_DAMPING, 4);
    set(s.get(), PARAM_IR_SIZE, 0.5);
    set(s.get(), PARAM_TUNING_MODE, 0);
    handleEvent(s.get(), 2, 36, 1);
    std::vector<float> l, r;
    // 40960 frames, or 5.12 s at 8 kHz.
    renderFrames(s.get(), 320 * 128, &l, &r);
    EXPECT_EQ(s->voices->tiny[0], 1);
    int subnormal = 0;
    // Flushing subnormal samples to zero would leave this count at 0.
    for (size_t i = 0; i < l.size(); ++i) subnormal += std::fpclassify(l[i]) == FP_SUBNORMAL;
    EXPECT_GT(subnormal, 0);
    // A new strike on that voice leaves the shadows.
    set(s.get(), PARAM_TUNING_MODE, 0);
    // Eight different keys, 40 to 47, so that one of the strikes lands on voice 0.
    for (int k = 0; k < 8; ++k) handleEvent(s.get(), 2, 40 + k, 1);
    EXPECT_EQ(s->voices->tiny[0], 0);
}

TEST(KernelRender, AVoiceWithSomeModesBelowTheNormalRangeTakesTheMixedPath) {
    // The golden "mixed-tail": heavy damping takes Gender's first modes
    // below 2^-100 while its last ones ring on normally.
    StatePtr s = prepared(16000);
    set(s.get(), PARAM_TUNING_MODE, 0);
    set(s.get(), PARAM_IR_DECAY_SCALE, 0.1);
    set(s.get(), PARAM_IR_DAMPING, 4);
    set(s.get(), PARAM_IR_SIZE, 0.5);
    handleEvent(s.get(), 2, 40, 0.9);
    // 38400 frames, or 2.4 s at 16 kHz.
    renderFrames(s.get(), 300 * 128, nullptr);
    EXPECT_EQ(s->voices->tiny[0], 2);  // the mixed path
    EXPECT_EQ(s->voices->note[0], 40);
}

TEST(KernelRender, ResetRebuildsTheBankAndKeepsThePreparedRate) {
    // A rate other than the helper's default shows that reset keeps the prepared one.
    StatePtr s = prepared(44100);
    handleEvent(s.get(), 2, 60, 1);
    set(s.get(), PARAM_PERFORMANCE_FIXED_VELOCITY, 1);
    reset(s.get());
    EXPECT_TRUE(s->prepared);
    EXPECT_EQ(s->voices->sampleRate, 44100);
    EXPECT_EQ(s->voices->note[0], -1);
    EXPECT_EQ(s->voices->startCounter, 0);
    // The parameter set above is undone, while the preparation survives.
    EXPECT_EQ(s->fixedVelocity, 0);
    EXPECT_EQ(s->performanceVelocity, 0.8);
}

}  // namespace
}  // namespace velmora
