// Note events: tuning a key, taking (or stealing) a voice, and setting up its
// resonator pairs, strike and lifetime; releasing and freeing voices.
#include "kernel/velmora_kernel.h"

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_math.h"
#include "runtime/core/tnr_num.h"

#include <cmath>

namespace velmora {

// Infinity or NaN minus itself is NaN, which equals nothing, so just the finite values pass.
static inline bool finite(double x) { return x - x == 0; }

// Table index of a key-map or ratio lookup. The arguments are results of
// fmod(..., 12) and so integers 0..11 whenever the inputs are finite
// integers; anything else (a tuning root of infinity, say) is no index.
static inline int table_index(double d) {
    if (!(d >= 0 && d < 12)) return -1;
    const int32_t i = tnr_f64_to_i32_sat(d);
    return static_cast<double>(i) == d ? i : -1;
}

// Returns 0 for a key outside the scale, which noteOn takes as no note. A mode matching none of
// the tests below ends in equal temperament, fixed at 440 for key 69 whatever baseFreq is.
double keyFrequency(const VoiceBank *b, double n) {
    const double mode = b->noteMode >= 0.5 ? 0 : b->tuningMode;
    const double pc = std::fmod(std::fmod(n, 12) + 12, 12);
    if (mode == TUNING_SLENDRO || mode == TUNING_PELOG) {
        const double root = std::fmod(std::fmod(tnr_math_round(b->tuningRoot), 12) + 12, 12);
        const int d = table_index(std::fmod(pc - root + 12, 12));
        if (d < 0) return 0;  // a root that is no pitch class leaves every key outside the scale
        const bool slendro = mode == TUNING_SLENDRO;
        const VoiceTables &t = voiceTables;
        const double step = tnr_arr_get_f64(slendro ? t.slendroKeyMap : t.pelogKeyMap, d);
        if (step < 0) return 0;
        const double s = tnr_arr_get_f64(slendro ? t.slendroSteps : t.pelogSteps, step);
        // Key root + 60 has octave factor 1 for every root, so the root moves the scale along the
        // keys without changing its pitches. With root 2, key 61 is degree 11 and floor(-1 / 12) =
        // -1 puts it an octave down.
        return tnr_math_pow(2, std::floor((n - (root + 60)) / 12)) *
               (tnr_math_pow(2, s / 12) * (b->baseFreq / tnr_math_pow(2, 0.75)));
    }
    if (mode == TUNING_JUST) {
        // fmod keeps the sign of its dividend, hence the added 12: key 60 gives -9, then index 3,
        // and the floor below lowers it one octave.
        const int j = table_index(std::fmod(std::fmod(n - 69, 12) + 12, 12));
        if (j < 0) return 0;
        return (b->baseFreq * tnr_arr_get_f64(voiceTables.justRatios, j)) * tnr_math_pow(2, std::floor((n - 69) / 12));
    }
    return tnr_math_pow(2, (n - 69) / 12) * 440;
}

// Starts a linear fade from the current level, which the renderer steps once a frame. The 5 ms
// minimum is 240 frames at 48000 Hz.
void velmoraReleaseVoice(VoiceBank *b, int v, double seconds) {
    if (b->note[v] < 0) return;
    b->releasing[v] = 1;
    b->gate[v] = 0;
    double n = std::floor(tnr_math_max(0.005, seconds) * b->sampleRate);
    if (n < 1) n = 1;
    b->releaseFrames[v] = n;
    b->releaseStep[v] = f32(b->level[v] / n);
    // A release can bring the end forward but not postpone it.
    if (b->age[v] + n < b->endFrame[v]) b->endFrame[v] = b->age[v] + n;
}

// Also resets the path flag, so that the next note's states are read from the float arrays and not
// from old shadows.
void velmoraFreeVoice(VoiceBank *b, int v) {
    b->note[v] = -1;
    b->gate[v] = 0;
    b->releasing[v] = 0;
    b->level[v] = 0;
    b->releaseFrames[v] = 0;
    b->exciterRemaining[v] = 0;
    b->normGain[v] = 0;
    b->tiny[v] = 0;
    for (int j = v * MAX_MODES * 2; j < (v + 1) * MAX_MODES * 2; ++j) {
        b->stateRe[j] = 0;
        b->stateIm[j] = 0;
        b->gain[j] = 0;
    }
}

static void noteOff(VoiceBank *b, double n) {
    // The gate test skips voices already releasing, whose fade would otherwise start again.
    for (int v = 0; v < MAX_VOICES; ++v)
        if (b->note[v] == n && b->gate[v] == 1) velmoraReleaseVoice(b, v, b->ampRelease);
}

namespace {

// A free voice, or else the one struck longest ago, freed for the new note.
int takeVoice(VoiceBank *b) {
    for (int i = 0; i < MAX_VOICES; ++i)
        if (b->note[i] < 0) return i;
    int v = 0;
    for (int i = 1; i < MAX_VOICES; ++i)
        if (b->startStamp[i] < b->startStamp[v]) v = i;
    velmoraFreeVoice(b, v);
    return v;
}

// What every mode of one note shares: the recipe's row and the bank's
// parameters folded once per note.
struct NoteRecipe {
    double frequency, velocity;
    double r, M, ref, family;  // recipe index, mode count, reference pitch, shape family
    double refRatio, beat, half, decayFactor, stretch, rate;
};

NoteRecipe noteRecipe(const VoiceBank *b, double frequency, double velocity) {
    const VoiceTables &t = voiceTables;
    NoteRecipe c;
    c.frequency = frequency;
    c.velocity = velocity;
    c.r = b->instrument;  // an integer 0..10 by its store rule
    c.M = tnr_arr_get_f64(t.modeCounts, c.r);
    c.ref = tnr_arr_get_f64(t.reference, c.r);
    c.family = tnr_arr_get_f64(t.shapeFamily, c.r);
    c.refRatio = tnr_math_pow(c.ref / frequency, 0.2);
    c.beat = (b->ombakAmount > 0 && tnr_arr_get_f64(t.ombak, c.r) > 0) ? (b->ombakRate * b->ombakAmount) / b->size : 0;
    c.decayFactor = (1 / b->size) * (b->damping * (tnr_arr_get_f64(t.damping, c.r) * (1 / b->decayScale)));
    c.stretch = (1 - b->size) * 0.06 + 1;
    c.half = c.beat * 0.5;
    c.rate = b->sampleRate > 0 ? b->sampleRate : 48000;
    return c;
}

// The strike's weight on mode q (1-based kq) at the strike position p.
double strikeShape(double family, int kq, double p) {
    const bool odd = (kq & 1) != 0;
    if (family == 0) {
        const double x = (kq + 1) * PI * (p - 0.5);
        return odd ? tnr_math_cos(x) : tnr_math_sin(x);
    }
    return odd ? tnr_math_cos(((kq + 1) * 0.5 - 0.5) * PI * p) : tnr_math_sin(kq * 0.5 * PI * p);
}

// Sets up mode q of voice v: the poles and gains of its two partners, their
// states at rest. Returns the mode's amplitude, which the note's
// normalisation sums; a mode past the recipe's count is silent and adds 0.
double setUpMode(VoiceBank *b, int v, int q, const NoteRecipe &c) {
    const VoiceTables &t = voiceTables;
    const int i0 = (v * MAX_MODES + q) * 2, i1 = i0 + 1;
    b->stateRe[i0] = b->stateRe[i1] = 0;
    b->stateIm[i0] = b->stateIm[i1] = 0;
    if (q >= c.M) {
        b->gain[i0] = b->gain[i1] = 0;
        return 0;
    }
    const double k = 6 * c.r + q;
    const double ratio = tnr_math_pow(tnr_arr_get_f64(t.modeFreq, k) / c.ref, c.stretch);
    const double fm = c.frequency * ratio;
    const double shape = strikeShape(c.family, q + 1, b->strikePosition);

    double tilt = 1;
    if (q != 0 && b->velTone > 0)
        tilt = tnr_math_pow(tnr_math_max(c.velocity, 0.001), (c.M > 1 ? q / (c.M - 1) : 0) * (b->velTone + b->velTone));

    const double f0 = c.beat > 0 ? fm - c.half : fm;
    const double f1 = c.beat > 0 ? c.half + fm : fm;

    const double rate = c.decayFactor * (c.refRatio * tnr_arr_get_f64(t.modeDecay, k));
    double radius = f32(tnr_math_exp((rate < 0 ? -0.0 : -rate) / c.rate));
    if (radius > 0.99999994) radius = 0.99999994;

    const double w0 = f32(f0 * TWO_PI / c.rate);
    const double w1 = f32(f1 * TWO_PI / c.rate);
    b->coefRe[i0] = static_cast<float>(f32(radius * tnr_math_cos(w0)));
    b->coefIm[i0] = static_cast<float>(f32(radius * tnr_math_sin(w0)));
    b->coefRe[i1] = static_cast<float>(f32(radius * tnr_math_cos(w1)));
    b->coefIm[i1] = static_cast<float>(f32(radius * tnr_math_sin(w1)));

    const double a = f32(tnr_math_min(1000 / tnr_math_max(fm, 5e-324), 1) * tnr_arr_get_f64(t.modeAmp, k));
    const double g = f32(((1 - STRIKE_SHAPE_FLOOR) * std::fabs(shape) + STRIKE_SHAPE_FLOOR) * a * tilt);

    double g0 = g, g1 = g;
    if (!(c.beat > 0 || b->stereoWidth <= 0)) {
        const double pan = (q % 2 == 0) ? b->stereoWidth * 0.5 : -(b->stereoWidth * 0.5);
        g0 = f32((pan + 1) * g);
        g1 = f32((1 - pan) * g);
    }
    b->gain[i0] = static_cast<float>(g0);
    b->gain[i1] = static_cast<float>(g1);
    return a;
}

// Voice v sounds key n from its first frame: gate open, level at the strike,
// stamped as the newest voice.
void startVoice(VoiceBank *b, int v, double n, const NoteRecipe &c, double amplitudes) {
    b->normGain[v] = amplitudes > 0.0001 ? f32(0.95 / amplitudes) : 0;
    b->modeCount[v] = c.M;
    b->note[v] = n;
    b->gate[v] = 1;
    b->releasing[v] = 0;
    b->velocity[v] = c.velocity;
    b->level[v] = f32(STRIKE_HEADROOM * f32(c.velocity * c.velocity));
    b->releaseFrames[v] = 0;
    b->releaseStep[v] = 0;
    b->age[v] = 0;
    b->tiny[v] = 0;

    b->startCounter = b->startCounter + 1;
    b->startStamp[v] = b->startCounter;
}

// The strike exciter of voice v: its hardness, length, noise filter and
// noise seed (the seed takes the start counter startVoice advanced).
void setUpStrike(VoiceBank *b, int v, double n, const NoteRecipe &c) {
    double h = b->hardness + ((c.velocity - 0.7) * b->velTone) * 0.6;
    h = h < 0 ? 0 : (h > 1 ? 1 : h);
    b->voiceHardness[v] = h;
    double length = std::floor((h * -0.01 + 0.012) * b->sampleRate);
    if (length < 8) length = 8;
    if (length > MAX_EXCITER_FRAMES) length = MAX_EXCITER_FRAMES;
    b->exciterRemaining[v] = length;
    b->exciterLength[v] = length;
    b->noiseState[v] = 0;
    b->noiseCoef[v] = f32(tnr_math_exp(((h * 11200 + 800) * -TWO_PI) / c.rate));

    const double x = (n * 40503 + v * 2654435761.0) + b->startCounter * 2246822519.0;
    const double seed = tnr_bit_ushr(x, 0);
    b->rngState[v] = seed == 0 ? 2463534242.0 : seed;
}

// The frame at which voice v ends whatever happens: the decay's tail, or the
// longest voice life while the level holds.
void setLifetime(VoiceBank *b, int v) {
    const double tail = b->ampDecay >= DECAY_OPEN ? MAX_TAIL_SECONDS : tnr_math_min(7, b->ampDecay + 0.05);
    b->endFrame[v] = std::floor(tail * b->sampleRate);
}

void noteOn(ProcessorState *state, double n, double value) {
    VoiceBank *b = state->voices;
    const double vel = state->fixedVelocity == 0 ? f32(value) : state->performanceVelocity;
    const double frequency = keyFrequency(b, n);
    if (!(frequency > 0)) return;  // outside the scale: nothing changes

    noteOff(b, n);  // a retrigger releases the held voices of the key
    const int v = takeVoice(b);
    const NoteRecipe c = noteRecipe(b, frequency, vel < 0 ? 0 : (vel > 1 ? 1 : vel));
    double amplitudes = 0;
    for (int q = 0; q < MAX_MODES; ++q) amplitudes = amplitudes + setUpMode(b, v, q, c);
    startVoice(b, v, n, c, amplitudes);
    setUpStrike(b, v, n, c);
    setLifetime(b, v);
}

}  // namespace

// False means a rejected event; a key outside the scale still returns true.
bool handleEvent(ProcessorState *state, double kind, double note, double value) {
    if (!finite(note) || !finite(value)) return false;
    if (kind != PROCESSOR_EVENT_NOTE_ON && kind != PROCESSOR_EVENT_NOTE_OFF) return false;
    if (note < 0 || note > 127) return false;
    if (kind == PROCESSOR_EVENT_NOTE_ON)
        noteOn(state, note, value);
    else
        noteOff(state->voices, note);
    return true;
}

}  // namespace velmora
