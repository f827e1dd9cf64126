// The note processor: its life cycle and the renderer.
//
// Per frame and sounding voice: the strike exciter (filtered xorshift noise
// under a Hann window, plus a one-frame click), the complex one-pole
// resonator pair of each mode, the amplitude envelope, the stereo mix; then
// the master level. Every stored and summed quantity is rounded to single
// precision at the point the algorithm names, so the output is reproducible
// to the bit.
//
// Subnormals. A resonator left ringing without input decays towards zero
// and can settle, through rounding, into a small limit cycle in the float
// subnormal range, where every float operation costs a microcode assist of
// a hundred cycles or more. Flushing them to zero would change the output,
// so instead a voice whose strike is over and whose states have all fallen
// below TINY_STATE runs its resonators in double precision on shadow states.
// Below 2^-125 every float has the same spacing 2^-149 as the subnormals, so
// rounding to single precision there is rounding to a multiple of 2^-149,
// which (x + GRID) - GRID does exactly in double arithmetic (GRID's last bit
// is worth 2^-149 and its quotient by 2^-149 is even, so ties go to even
// exactly as the float rounding does), with no subnormal double anywhere.
// TINY_STATE = 2^-130 keeps every intermediate value of the voice below
// 2^-125: |re|, |im| < 2^-130 and |pole| < 1 bound the products and the new
// state by 2^-129.5, and the six weighted partners of a channel (weights at
// most 1.5) sum to less than 9 * 2^-129.5 < 2^-126. Sums of two such grid
// values are exact. Only the signs of zero states can differ from the float
// computation, and no zero sign reaches the channel sums (they start at +0).
#include "kernel/velmora_voice.h"

#include "runtime/core/tnr_math.h"
#include "runtime/core/tnr_num.h"

#include <cmath>
#include <new>

#include "runtime/core/tnr_trap.h"

namespace velmora {

namespace {

constexpr double TINY_STATE = 0x1p-130;
constexpr double GRID = 0x1.8p-97;       // ulp 2^-149, quotient 3 * 2^51 (even)
constexpr double GRID_LIMIT = 0x1p-125;  // below it float spacing is 2^-149
constexpr double NOISE_SCALE = 0x1p-31;  // u32 noise to -1 .. 1
constexpr double ENV_SLOPE = -6.9078;    // exp(-6.9078 x) is -60 dB at x = 1
constexpr double ENV_HOLD = -5.5262400000000005;  // -6.9078 x 0.8
constexpr double ENV_FADE = -0.19999999999999996; // 0.8 - 1 in doubles

inline double grid(double x) { return (x + GRID) - GRID; }

// f32 for values that may lie in the subnormal range, without touching a
// subnormal float: exact for every input, zero signs included.
inline double f32s(double x) {
    const double ax = std::fabs(x);
    if (ax < GRID_LIMIT) return std::copysign(grid(ax), x);
    return f32(x);
}

inline bool whole(double x) { return x - x == 0 && std::floor(x) == x; }

// Moves a voice between the float states and the double shadows, at the start
// of a render, by the rule in the file comment.
void chooseResonatorPath(VoiceBank *b, int v) {
    const int base = v * MAX_MODES * 2;
    const int n = tnr_f64_to_i32_sat(b->modeCount[v]) * 2;
    if (b->tiny[v]) {
        double peak = 0;
        for (int j = base; j < base + n; ++j) peak = std::fmax(peak, std::fmax(std::fabs(b->tinyRe[j]), std::fabs(b->tinyIm[j])));
        if (peak >= TINY_STATE) {
            for (int j = base; j < base + n; ++j) {
                b->stateRe[j] = static_cast<float>(b->tinyRe[j]);
                b->stateIm[j] = static_cast<float>(b->tinyIm[j]);
            }
            b->tiny[v] = 0;
        }
        return;
    }
    if (b->exciterRemaining[v] > 0) return;
    float peak = 0;
    for (int j = base; j < base + n; ++j) peak = std::fmax(peak, std::fmax(std::fabs(b->stateRe[j]), std::fabs(b->stateIm[j])));
    if (!(static_cast<double>(peak) < TINY_STATE)) return;
    for (int j = base; j < base + n; ++j) {
        b->tinyRe[j] = b->stateRe[j];
        b->tinyIm[j] = b->stateIm[j];
    }
    b->tiny[v] = 1;
}

// The strike input of voice v for this frame (0 once the strike is over).
inline double exciter(VoiceBank *b, int v) {
    if (!(b->exciterRemaining[v] > 0)) return 0;
    const double L = b->exciterLength[v];
    const double k = L - b->exciterRemaining[v];
    uint32_t s = tnr_to_uint32(b->rngState[v]);  // xorshift32, shifts 13, 17, 5
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    b->rngState[v] = s;
    const double white = f32(s * NOISE_SCALE - 1);
    const double c = b->noiseCoef[v];
    const double ns = f32(f32(b->noiseState[v] * c) + f32((1 - c) * white));
    b->noiseState[v] = ns;
    double w = 0;
    if (L > 0) {
        const double t = k / L;
        w = f32(0.5 - 0.5 * tnr_math_cos(t < 1 ? t * TWO_PI : TWO_PI));
    }
    double e = f32((b->noise * 0.65 + 0.35) * f32(w * ns));
    if (k == 0) e = f32((b->voiceHardness[v] * 0.65 + 0.35) + e);  // the click
    b->exciterRemaining[v] = b->exciterRemaining[v] - 1;
    return e;
}

// The voice's resonators, in float: left and right partner sums.
inline void resonateFloat(VoiceBank *b, int v, double e, double *left, double *right) {
    const int base = v * MAX_MODES * 2;
    const int M = tnr_f64_to_i32_sat(b->modeCount[v]);
    const float ef = static_cast<float>(e);
    float *__restrict sr = b->stateRe + base;
    float *__restrict si = b->stateIm + base;
    const float *__restrict cr = b->coefRe + base;
    const float *__restrict ci = b->coefIm + base;
    const float *__restrict g = b->gain + base;
    float l = 0, r = 0;
    for (int q = 0; q < M; ++q) {
        const int j = 2 * q;
        const float u0 = ef + sr[j], u1 = ef + sr[j + 1];
        const float re0 = cr[j] * u0 - si[j] * ci[j];
        const float im0 = si[j] * cr[j] + ci[j] * u0;
        const float re1 = cr[j + 1] * u1 - si[j + 1] * ci[j + 1];
        const float im1 = si[j + 1] * cr[j + 1] + ci[j + 1] * u1;
        sr[j] = re0;
        si[j] = im0;
        sr[j + 1] = re1;
        si[j + 1] = im1;
        l = l + im0 * g[j];
        r = r + im1 * g[j + 1];
    }
    *left = l;
    *right = r;
}

// The same on the double shadows of a tiny voice (its strike is over, so the
// input is 0 and u = 0 + re).
inline void resonateTiny(VoiceBank *b, int v, double *left, double *right) {
    const int base = v * MAX_MODES * 2;
    const int M = tnr_f64_to_i32_sat(b->modeCount[v]);
    double *__restrict sr = b->tinyRe + base;
    double *__restrict si = b->tinyIm + base;
    const float *__restrict cr = b->coefRe + base;
    const float *__restrict ci = b->coefIm + base;
    const float *__restrict g = b->gain + base;
    double l = 0, r = 0;
    for (int q = 0; q < M; ++q) {
        for (int p = 0; p < 2; ++p) {
            const int j = 2 * q + p;
            const double u = 0.0 + sr[j];
            const double re = grid(cr[j] * u) - grid(si[j] * static_cast<double>(ci[j]));
            const double im = grid(si[j] * static_cast<double>(cr[j])) + grid(ci[j] * u);
            sr[j] = re;
            si[j] = im;
            if (p == 0)
                l = l + grid(im * g[j]);
            else
                r = r + grid(im * g[j]);
        }
    }
    *left = l;
    *right = r;
}

// The voice's level for this frame.
inline double envelope(VoiceBank *b, int v) {
    if (b->releaseFrames[v] > 0) {
        double level = f32(b->level[v] - b->releaseStep[v]);
        if (level <= 0) level = 0;
        b->level[v] = level;
        b->releaseFrames[v] = b->releaseFrames[v] - 1;
        return level;
    }
    if (b->ampDecay < DECAY_OPEN) {
        const double x = b->age[v] / (b->ampDecay * b->sampleRate);
        double level = 0;
        if (x < 1) {
            const double env = x < 0.8 ? tnr_math_exp(x * ENV_SLOPE) : tnr_math_exp(ENV_HOLD);
            double lv = STRIKE_HEADROOM * f32(b->velocity[v] * b->velocity[v]) * env;
            if (x > 0.8) lv = lv * ((x - 0.8) / ENV_FADE + 1);  // straight fade to 0 at x = 1
            level = f32(lv);
        }
        b->level[v] = level;
        return level;
    }
    return b->level[v];
}

}  // namespace

ProcessorState *createState() {
    ProcessorState *s = new (std::nothrow) ProcessorState{};
    if (s == nullptr) tnr_oom();
    s->mix[0] = s->mix[1] = 0;
    s->fixedVelocity = 0;
    s->performanceVelocity = 0.8;
    s->prepared = false;
    s->sampleRate = 48000;
    s->voices = nullptr;
    try {
        s->voices = initVelmoraVoice(48000);
    } catch (...) {
        delete s;
        throw;
    }
    return s;
}

void destroyState(ProcessorState *state) {
    if (state == nullptr) return;
    freeVoiceBank(state->voices);
    delete state;
}

bool prepare(ProcessorState *state, const PrepareConfig &config) {
    state->prepared = false;
    const double rate = config.sampleRate;
    if (!(rate - rate == 0 && rate > 0) || config.maxFrames != VELMORA_MAX_FRAMES || config.inputChannels != 0 ||
        config.outputChannels != 2)
        return false;
    state->sampleRate = rate;
    VoiceBank *fresh = initVelmoraVoice(rate);
    freeVoiceBank(state->voices);
    state->voices = fresh;
    state->fixedVelocity = 0;
    state->performanceVelocity = 0.8;
    state->prepared = true;
    return true;
}

void reset(ProcessorState *state) {
    VoiceBank *fresh = initVelmoraVoice(state->sampleRate);
    freeVoiceBank(state->voices);
    state->voices = fresh;
    state->fixedVelocity = 0;
    state->performanceVelocity = 0.8;
}

bool process(ProcessorState *state, const ProcessBlock &blk) {
    if (!state->prepared || blk.inputChannels != 0 || blk.outputChannels != 2) return false;
    if (!(whole(blk.frames) && blk.frames >= 1)) return false;
    if (!(whole(blk.start) && blk.start >= 0)) return false;
    if (!(whole(blk.count) && blk.count >= 0)) return false;
    if (blk.count > VELMORA_MAX_FRAMES || blk.start + blk.count > VELMORA_MAX_FRAMES) return false;
    if (blk.start + blk.count > blk.frames) return false;
    if (!(blk.outputViewCount >= 2 * blk.frames) || blk.outputView == nullptr) return false;

    VoiceBank *b = state->voices;
    for (int v = 0; v < MAX_VOICES; ++v)
        if (b->note[v] >= 0) chooseResonatorPath(b, v);

    const int start = tnr_f64_to_i32_sat(blk.start);
    const int end = start + tnr_f64_to_i32_sat(blk.count);
    const int frames = tnr_f64_to_i32_sat(blk.frames);
    const double master = b->masterLevel;
    float *out = blk.outputView;
    double mix0 = 0, mix1 = 0;
    for (int i = start; i < end; ++i) {
        mix0 = 0;
        mix1 = 0;
        for (int v = 0; v < MAX_VOICES; ++v) {
            if (!(b->note[v] >= 0)) continue;
            double left, right;
            if (b->tiny[v]) {
                resonateTiny(b, v, &left, &right);
            } else {
                const double e = exciter(b, v);
                resonateFloat(b, v, e, &left, &right);
            }
            const double level = envelope(b, v);
            const double g = f32(level * b->normGain[v]);
            mix0 = f32s(mix0 + f32s(left * g));
            mix1 = f32s(mix1 + f32s(right * g));
            b->age[v] = b->age[v] + 1;
            if (b->age[v] >= b->endFrame[v] || (b->releaseFrames[v] == 0 && b->releasing[v] == 1 && level <= 0))
                velmoraFreeVoice(b, v);
        }
        out[i] = static_cast<float>(f32s(mix0 * master));
        out[frames + i] = static_cast<float>(f32s(mix1 * master));
    }
    state->mix[0] = mix0;
    state->mix[1] = mix1;
    return true;
}

}  // namespace velmora
