// Parameter store and note set-up: stored values, tuning, the worked note-on
// at the defaults, strike lengths, lifetimes, voice choice and stealing.
#include "kernel/velmod.h"
#include "kernel/velmora_kernel.h"
#include "tests/kernel/kernel_state.h"

#include "runtime/core/tnr_str.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace velmora {
namespace {

using kerneltest::prepared;
using kerneltest::set;
using kerneltest::StatePtr;

// Looks up what the processor holds for a public parameter index, so the order of the array is the
// index order that set() uses. Entries 16 and 17 come from the processor state itself, the others
// from its voice bank. The array is filled afresh at each call, so a result is a snapshot taken
// after the last set().
double stored(ProcessorState *s, int index) {
    const VoiceBank *b = s->voices;
    const double fields[] = {b->instrument, b->decayScale, b->damping, b->stereoWidth, b->ombakAmount,
                             b->ombakRate, b->hardness, b->noise, b->ampDecay, b->ampRelease,
                             b->tuningMode, b->baseFreq, b->masterLevel, b->strikePosition, b->velTone,
                             b->size, s->fixedVelocity, s->performanceVelocity, b->noteMode, b->tuningRoot};
    // There is no range check: index must be 0 to 19.
    return fields[index];
}

// Values are narrowed to float first, then rounded where the parameter is a choice, then limited.
// For index 0, 10.6 rounds to 11 and is limited to 10; for index 10, 2.5 gives 3, so halves go up
// and not to the even neighbour. Index 19 is rounded but has no limits here: 13 and -2 stay as
// they are.
TEST(KernelParameters, StoreRulesNarrowRoundAndLimit) {
    struct Case {
        int index;
        double value, want;
    } cases[] = {
        {0, 10.6, 10},  {0, 3.5, 4},    {0, 10.4, 10},  {0, -0.6, 0},    {10, 2.5, 3},   {10, 7, 4},
        {19, 13, 13},   {19, -2, -2},   {1, 0, 0.1},    {9, 0, 0.02},    {15, 0.1, 0.5}, {11, 1000, 880},
        {16, 0.49, 0},  {16, 0.5, 1},   {18, 0.49, 0},  {18, 0.5, 1},    {17, 1.5, 1},   {17, -1, 0},
        {7, 0.1, 0.10000000149011612},  {12, 0.8, 0.800000011920929},    {5, 25, 20},    {8, 0, 0.05},
        {2, 9, 4},      {3, -1, 0},     {4, 3, 2},      {6, 2, 1},       {13, 1.2, 1},   {14, -3, 0},
        {11, 1e39, 880},  // beyond the float range: infinity after narrowing, then limited
    };
    // Each case gets a fresh state, so a value left by an earlier case can't make a later one
    // pass.
    for (const Case &c : cases) {
        StatePtr s = prepared();
        SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
        // A value that has to be limited is still accepted: set() returns true and the limit is
        // what gets stored.
        EXPECT_TRUE(set(s.get(), c.index, c.value));
        EXPECT_EQ(stored(s.get(), c.index), c.want);
    }
}

// The defaults go through the same narrowing as a set value. Comparing with the plain double would
// fail for 0.1, which is held as 0.10000000149011612.
TEST(KernelParameters, FreshDefaultsAreTheirSinglePrecisionForms) {
    StatePtr s = prepared();
    for (int i = 0; i < VELMORA_PUBLIC_PARAM_COUNT; ++i)
        EXPECT_EQ(stored(s.get(), i), static_cast<double>(static_cast<float>(PARAM_DEFAULTS[i]))) << i;
    // Written out as figures, so these two defaults are pinned even if the table changes along
    // with the code.
    EXPECT_EQ(s->voices->noise, 0.10000000149011612);
    EXPECT_EQ(s->voices->masterLevel, 0.800000011920929);
}

// Non-finite input is judged on the double, before narrowing. That is why infinity is refused
// here, while 1e39, which is finite but narrows to infinity, is accepted elsewhere in these tests.
TEST(KernelParameters, UnknownIdsAndNonFiniteValuesChangeNothing) {
    StatePtr s = prepared();
    static constinit auto other = tnr_str_make("ir.instrumentx");
    EXPECT_FALSE(setParameter(s.get(), tnr_str_lit(other), 1));
    EXPECT_FALSE(set(s.get(), 12, NAN));
    EXPECT_FALSE(set(s.get(), 12, INFINITY));
    EXPECT_FALSE(set(s.get(), 19, -INFINITY));
    EXPECT_EQ(s->voices->masterLevel, 0.800000011920929);
    EXPECT_EQ(s->voices->tuningRoot, 0);
}

// The base frequency counts in modes 1, 2 and 3 only; modes 0 and 4 give 440 Hz at key 69 even
// with a base of 300. In mode 1, key 76 is 3/2 of the base at key 69, so 660. In mode 2, key 60 is
// 440 / 2^0.75 = 261.6256 Hz and key 62 lies 2.4 semitones above it. A wanted 0 means the key is
// not in the scale.
TEST(KernelTuning, KeyFrequencies) {
    struct Case {
        double mode, noteMode, root, base, note, want;
    } cases[] = {
        {0, 0, 0, 300, 69, 440},  {0, 0, 0, 300, 81, 880},  {4, 0, 0, 300, 69, 440},
        {1, 0, 0, 440, 69, 440},  {1, 0, 0, 440, 76, 660},  {1, 0, 0, 440, 57, 220},
        {1, 0, 0, 440, 70, 440 * (16.0 / 15)},
        {2, 0, 0, 440, 60, 440 / std::pow(2, 0.75)},
        {2, 0, 0, 440, 62, 440 / std::pow(2, 0.75) * std::pow(2, 2.4 / 12)},
        {2, 0, 0, 440, 61, 0},    {3, 0, 2, 440, 62, 440 / std::pow(2, 0.75)}, {3, 0, 2, 440, 65, 0},
        {2, 1, 0, 440, 61, 440 * std::pow(2, -8.0 / 12)},
        {2, 0, 13, 440, 61, 440 / std::pow(2, 0.75)},  // root 13 plays as pitch class 1
        // 12-TET plays equal temperament at A4 = 440 Hz whatever the tuning and base.
        {1, 1, 0, 300, 70, 440 * std::pow(2, 1.0 / 12)}, {3, 1, 2, 880, 65, 440 * std::pow(2, -4.0 / 12)},
        {4, 0, 0, 880, 57, 220},
    };
    for (const Case &c : cases) {
        StatePtr s = prepared();
        set(s.get(), PARAM_TUNING_MODE, c.mode);
        set(s.get(), PARAM_PERFORMANCE_NOTE_MODE, c.noteMode);
        set(s.get(), PARAM_TUNING_ROOT, c.root);
        set(s.get(), PARAM_TUNING_BASE_FREQ, c.base);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " note " << c.note);
        // The tolerance is relative, so for a wanted 0 it is 0 as well: a key outside the scale
        // must give exactly 0.
        EXPECT_NEAR(keyFrequency(s->voices, c.note), c.want, c.want * 1e-12);
    }
    StatePtr s = prepared();
    // At the defaults key 60 sounds at its equal-tempered pitch.
    EXPECT_NEAR(keyFrequency(s->voices, 60), 261.6256, 5e-5);
    set(s.get(), PARAM_PERFORMANCE_NOTE_MODE, 1);
    EXPECT_NEAR(keyFrequency(s->voices, 61), 277.1826, 5e-5);
}

TEST(KernelTuning, ARootBeyondTheFloatRangeLeavesEveryKeySilent) {
    // 1e39 narrows to infinity, which rounds to itself and is stored; it is
    // no pitch class, so the scale has no key in it.
    StatePtr s = prepared();
    EXPECT_TRUE(set(s.get(), PARAM_TUNING_ROOT, 1e39));
    EXPECT_TRUE(std::isinf(s->voices->tuningRoot));
    EXPECT_EQ(keyFrequency(s->voices, 60), 0);
    // The event counts as handled although the key is silent; note -1 shows that no voice was
    // taken.
    EXPECT_TRUE(handleEvent(s.get(), 2, 60, 1));
    EXPECT_EQ(s->voices->note[0], -1);
}

// Frequency of a resonator from its pole.
double poleHz(const VoiceBank *b, int j) { return std::atan2(b->coefIm[j], b->coefRe[j]) * b->sampleRate / TWO_PI; }

// Mode q uses the resonator pair 2q and 2q + 1, and the figures below follow one note-on at full
// velocity before any frame is rendered.
TEST(KernelNoteOn, WorkedFiguresForKey60AtTheDefaults) {
    StatePtr s = prepared();
    ASSERT_TRUE(handleEvent(s.get(), 2, 60, 1));
    const VoiceBank *b = s->voices;
    EXPECT_EQ(b->note[0], 60);
    // Mode 0: partners 1.5 Hz either side of 261.6256 Hz (beat 3 Hz).
    EXPECT_NEAR(poleHz(b, 0), 260.1256, 2e-3);
    EXPECT_NEAR(poleHz(b, 1), 263.1256, 2e-3);
    // The pole radius is the loss per frame. At 0.9999913 and 48000 frames a second the mode falls
    // by about a third each second; a radius of 1 would never die away.
    EXPECT_NEAR(std::hypot(b->coefRe[0], b->coefIm[0]), 0.9999913, 1e-7);
    // These are key 60's 261.6256 Hz times 1, 2.3, 3.6, 5.25, 7.1 and 9.35.
    const double fm[] = {261.6256, 601.7388, 941.8520, 1373.534, 1857.542, 2446.199};
    const double weights[] = {0.8, 0.02, 0.6, 0.0058244, 0.161504, 0.0016352};
    for (int q = 0; q < 6; ++q) {
        SCOPED_TRACE(q);
        // The partners sit evenly about their mode, so their mean gives the mode back: (260.1256 +
        // 263.1256) / 2 = 261.6256.
        EXPECT_NEAR((poleHz(b, 2 * q) + poleHz(b, 2 * q + 1)) / 2, fm[q], fm[q] * 2e-6);
        EXPECT_EQ(b->gain[2 * q], b->gain[2 * q + 1]);  // a beating voice weighs its partners alike
        EXPECT_NEAR(b->gain[2 * q], weights[q], weights[q] * 1e-5);
    }
    EXPECT_NEAR(b->normGain[0], 0.3237368, 5e-8);  // 0.95 / 2.934483, narrowed
    // A double survives the trip through float only if it was already narrowed, which is what this
    // checks.
    EXPECT_EQ(b->normGain[0], static_cast<double>(static_cast<float>(b->normGain[0])));
    EXPECT_EQ(b->level[0], static_cast<double>(0.22f));
    // The comparison is exact, so the expression keeps this grouping; adding or multiplying in
    // another order could change the last bit.
    EXPECT_EQ(b->voiceHardness[0], 0.5 + ((1 - 0.7) * 0.5) * 0.6);
    EXPECT_NEAR(b->voiceHardness[0], 0.59, 1e-15);
    // The strike lasts 12 ms less 10 ms times the hardness: (0.012 - 0.0059) * 48000 = 292.8, cut
    // to 292.
    EXPECT_EQ(b->exciterLength[0], 292);
    EXPECT_EQ(b->exciterRemaining[0], 292);
    EXPECT_NEAR(b->noiseCoef[0], 0.379195, 5e-7);
    EXPECT_EQ(b->rngState[0], 2249252699.0);
    EXPECT_EQ(b->endFrame[0], 336000);
    EXPECT_EQ(b->startStamp[0], 1);
    EXPECT_EQ(b->modeCount[0], 6);
}

// The length falls evenly from 12 ms at hardness 0 to 2 ms at hardness 1, within 8 to 1152 frames.
// At 2000 Hz, 2 ms would be 4 frames and becomes 8; at 192000 Hz, 12 ms would be 2304 and becomes
// 1152.
TEST(KernelNoteOn, StrikeLengths) {
    struct Case {
        double rate, hardness, want;
    } cases[] = {{48000, 0, 576}, {48000, 0.5, 336}, {48000, 1, 96}, {2000, 1, 8}, {192000, 0, 1152}};
    for (const Case &c : cases) {
        StatePtr s = prepared(c.rate);
        set(s.get(), PARAM_STRIKE_VEL_TONE, 0);  // the voice's hardness is the parameter's
        set(s.get(), PARAM_EXCITER_HARDNESS, c.hardness);
        ASSERT_TRUE(handleEvent(s.get(), 2, 60, 1));
        EXPECT_EQ(s->voices->exciterLength[0], c.want) << c.rate << " " << c.hardness;
    }
}

// The short decays end 0.05 s after the decay time: (1 + 0.05) * 48000 = 50400 and (0.05 + 0.05) *
// 48000 = 4800. From 2.5 up, the cases shown both end at 7 s, 336000 frames.
TEST(KernelNoteOn, EndFramesFollowTheDecay) {
    struct Case {
        double decay, want;
    } cases[] = {{2.5, 336000}, {4, 336000}, {1, 50400}, {0.05, 4800}};
    for (const Case &c : cases) {
        StatePtr s = prepared();
        set(s.get(), PARAM_AMP_DECAY, c.decay);
        ASSERT_TRUE(handleEvent(s.get(), 2, 60, 1));
        EXPECT_EQ(s->voices->endFrame[0], c.want) << c.decay;
    }
}

TEST(KernelNoteOn, NinthNoteStealsTheOldestAndTenthTheNext) {
    StatePtr s = prepared();
    set(s.get(), PARAM_TUNING_MODE, 0);
    // Tuning mode 0 gives every one of these keys a pitch. In the default scale a key such as 61
    // is silent and would leave a voice free.
    for (int k = 0; k < 8; ++k) ASSERT_TRUE(handleEvent(s.get(), 2, 60 + k, 1));
    ASSERT_TRUE(handleEvent(s.get(), 2, 80, 1));
    EXPECT_EQ(s->voices->note[0], 80);
    // The stamps run 1 to 8 for voices 0 to 7, so the ninth start takes voice 0 and makes stamp 2,
    // in voice 1, the oldest.
    EXPECT_EQ(s->voices->startStamp[0], 9);
    ASSERT_TRUE(handleEvent(s.get(), 2, 81, 1));
    EXPECT_EQ(s->voices->note[1], 81);
    EXPECT_EQ(s->voices->note[2], 62);
}

// Striking a held key again doesn't reuse its voice: the old one is released and the new strike
// goes to a free voice.
TEST(KernelNoteOn, RetriggerKeepsTheFirstVoiceReleasing) {
    StatePtr s = prepared();
    ASSERT_TRUE(handleEvent(s.get(), 2, 60, 1));
    ASSERT_TRUE(handleEvent(s.get(), 2, 60, 0.5));
    const VoiceBank *b = s->voices;
    EXPECT_EQ(b->note[0], 60);
    EXPECT_EQ(b->gate[0], 0);
    EXPECT_EQ(b->releasing[0], 1);
    EXPECT_EQ(b->releaseFrames[0], 12000);  // 0.25 s at 48 kHz
    // The release begins at age 0, so the end moves forward from 336000 to 0 + 12000.
    EXPECT_EQ(b->endFrame[0], 12000);
    EXPECT_EQ(b->note[1], 60);
    EXPECT_EQ(b->gate[1], 1);
}

// Voice 0 first sounds with six modes, so a gain left over from that note would show once a
// shorter recipe takes the voice.
TEST(KernelNoteOn, ShortRecipesClearTheirUpperModes) {
    struct Case {
        int recipe, modes;
    } cases[] = {{9, 4}, {10, 3}, {2, 5}};
    for (const Case &c : cases) {
        StatePtr s = prepared();
        set(s.get(), PARAM_TUNING_MODE, 0);
        ASSERT_TRUE(handleEvent(s.get(), 2, 60, 1));  // voice 0 with six modes
        handleEvent(s.get(), 3, 60, 0);
        // Keys 62 to 68 fill the other seven voices, so the next note finds none free and must
        // take voice 0, the oldest.
        for (int v = 1; v < 8; ++v) handleEvent(s.get(), 2, 61 + v, 1);
        set(s.get(), PARAM_IR_INSTRUMENT, c.recipe);
        ASSERT_TRUE(handleEvent(s.get(), 2, 70, 1));  // steals voice 0
        const VoiceBank *b = s->voices;
        EXPECT_EQ(b->note[0], 70);
        EXPECT_EQ(b->modeCount[0], c.modes);
        // Both directions are checked: modes below the count must have a gain and those above it
        // must have none.
        for (int q = 0; q < 6; ++q) EXPECT_EQ(b->gain[2 * q] != 0, q < c.modes) << c.recipe << " mode " << q;
    }
}

TEST(KernelNoteOn, OnlyTheSixBeatingRecipesBeatAndOnlyWithAmountAndRate) {
    // A voice beats when its recipe is one of the first six and both ombak
    // parameters are above 0; its partners then sit half the beat either side
    // of the mode at equal weight. Every other voice spreads its modes by the
    // stereo width: even modes lean left, odd ones right.
    struct Case {
        int recipe;
        double amount, rate, size, width;
        bool beats;
    } cases[] = {
        {0, 1, 3, 1, 0.5, true},   {5, 2, 20, 1, 0.5, true},  {3, 0.5, 4, 2, 0.5, true},
        {0, 0, 3, 1, 0.5, false},  {1, 1, 0, 1, 0.5, false},  {4, 0, 0, 1, 1, false},
        {6, 1, 3, 1, 0.5, false},  {8, 2, 20, 1, 0.5, false}, {9, 1, 3, 1, 1, false},
        {10, 1, 3, 1, 0.5, false}, {7, 1, 3, 1, 0, false},    {2, 0, 3, 1, 0, false},
        {1, 0, 3, 1, 0.5, false},  {2, 0, 3, 1, 0.5, false},  {3, 0, 3, 1, 0.5, false},
        {4, 0, 3, 1, 0.5, false},  {5, 0, 3, 1, 0.5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "recipe " << c.recipe << " amount " << c.amount << " rate " << c.rate);
        StatePtr s = prepared();
        set(s.get(), PARAM_TUNING_MODE, 0);
        set(s.get(), PARAM_IR_INSTRUMENT, c.recipe);
        set(s.get(), PARAM_OMBAK_AMOUNT, c.amount);
        set(s.get(), PARAM_OMBAK_RATE, c.rate);
        set(s.get(), PARAM_IR_SIZE, c.size);
        set(s.get(), PARAM_IR_STEREO_WIDTH, c.width);
        ASSERT_TRUE(handleEvent(s.get(), 2, 69, 1));
        const VoiceBank *b = s->voices;
        if (c.beats) {
            // For recipe 3 with amount 0.5, rate 4 and size 2 this is 4 * 0.5 / 2 = 1 Hz.
            const double beat = c.rate * c.amount / c.size;
            EXPECT_NEAR(poleHz(b, 1) - poleHz(b, 0), beat, 2e-3);
            EXPECT_EQ(b->gain[0], b->gain[1]);
            EXPECT_EQ(b->gain[2], b->gain[3]);
        } else {
            EXPECT_EQ(b->coefRe[0], b->coefRe[1]);  // no detune
            EXPECT_EQ(b->coefIm[0], b->coefIm[1]);
            // Width 0 has no lean, so the pair must then match exactly.
            if (c.width > 0) {
                EXPECT_GT(b->gain[0], b->gain[1]);  // even mode leans left
                EXPECT_LT(b->gain[2], b->gain[3]);  // odd mode leans right
            } else {
                EXPECT_EQ(b->gain[0], b->gain[1]);
                EXPECT_EQ(b->gain[2], b->gain[3]);
            }
        }
    }
}

TEST(KernelNoteOn, VelocityZeroAndNoVelocityTone) {
    StatePtr s = prepared();
    ASSERT_TRUE(handleEvent(s.get(), 2, 60, 0));
    EXPECT_EQ(s->voices->level[0], 0);
    EXPECT_EQ(s->voices->velocity[0], 0);

    // velTone 0: no tilt, so the weights equal those of a full-velocity strike.
    StatePtr soft = prepared(), hard = prepared();
    set(soft.get(), PARAM_STRIKE_VEL_TONE, 0);
    set(hard.get(), PARAM_STRIKE_VEL_TONE, 0);
    // The velocity differs tenfold, yet only the voice's level may carry that; the twelve
    // resonator gains must be the same bits.
    handleEvent(soft.get(), 2, 60, 0.1);
    handleEvent(hard.get(), 2, 60, 1);
    for (int j = 0; j < 12; ++j) EXPECT_EQ(soft->voices->gain[j], hard->voices->gain[j]) << j;
}

TEST(KernelNoteOn, FixedVelocityAndValuesAboveTwo) {
    StatePtr s = prepared();
    set(s.get(), PARAM_PERFORMANCE_FIXED_VELOCITY, 1);
    set(s.get(), PARAM_PERFORMANCE_VELOCITY, 0.3);
    ASSERT_TRUE(handleEvent(s.get(), 2, 60, 1));
    EXPECT_EQ(s->voices->velocity[0], static_cast<double>(0.3f));
    // A fresh state, since the fixed velocity set on the first one would hide what the event's own
    // value does.
    StatePtr t = prepared();
    ASSERT_TRUE(handleEvent(t.get(), 2, 60, 2.5));
    EXPECT_EQ(t->voices->velocity[0], 1);
}

// An event that has nothing to act on still returns true; false is kept for events that are
// refused.
TEST(KernelNoteOn, KeysOutsideTheScaleAndStrayNoteOffsChangeNothing) {
    StatePtr s = prepared();
    set(s.get(), PARAM_PERFORMANCE_NOTE_MODE, 1);
    ASSERT_TRUE(handleEvent(s.get(), 2, 61, 1));  // held in equal temperament
    set(s.get(), PARAM_PERFORMANCE_NOTE_MODE, 0);
    ASSERT_TRUE(handleEvent(s.get(), 2, 61, 1));  // outside slendro: not even a retrigger
    // A retrigger would have released this voice, so an open gate shows that the scale is looked
    // up before the held key is touched.
    EXPECT_EQ(s->voices->gate[0], 1);
    EXPECT_EQ(s->voices->note[1], -1);
    EXPECT_EQ(s->voices->startCounter, 1);
    ASSERT_TRUE(handleEvent(s.get(), 3, 62, 0));
    EXPECT_EQ(s->voices->gate[0], 1);
}

// Keys must be numbers from 0 to 127 and velocities finite, and kind 4 is not taken at all. The
// start counter staying at 0 shows that none of these got as far as starting a voice.
TEST(KernelNoteOn, RefusedEvents) {
    StatePtr s = prepared();
    EXPECT_FALSE(handleEvent(s.get(), 4, 60, 1));
    EXPECT_FALSE(handleEvent(s.get(), 2, 128, 1));
    EXPECT_FALSE(handleEvent(s.get(), 2, -1, 1));
    EXPECT_FALSE(handleEvent(s.get(), 2, NAN, 1));
    EXPECT_FALSE(handleEvent(s.get(), 2, 60, INFINITY));
    EXPECT_EQ(s->voices->startCounter, 0);
}

}  // namespace
}  // namespace velmora
