// The renderer: one call's frames for every sounding voice, and the mix.
//
// Per frame and sounding voice: the strike exciter (filtered xorshift noise
// under a Hann window, plus a one-frame click), the complex one-pole
// resonator pair of each mode, the amplitude envelope, the stereo mix; then
// the master level. Every stored and summed quantity is rounded to single
// precision at the point the algorithm names, so the output is reproducible
// to the bit.
//
// Order of work. Voices are independent within a call (events fall between
// calls), so each runs through all the frames of the call on its own and
// writes its narrowed contributions to a scratch row; the mix then adds the
// rows frame by frame in voice order, as a frame-by-frame render would
// (mixVoices). The envelopes and strikes touch no resonator state, so for
// the voices on the float path they run first, in one pass over the call,
// into each voice's per-frame gain and strike input (voiceFrames); where the
// level holds (open decay, no release) the gain and the frames to run are
// known for the whole call. The resonator loop (resonate) then makes no
// call and keeps the states in registers.
//
// Instruction sets. The resonator loop is written once, over lane layouts
// in the compiler's generic vectors (Lanes), and compiled for SSE2, AVX and
// AVX-512, chosen at run time by what the processor has (setRenderIsaLimit
// caps it for tests). From AVX on, two float voices of one recipe length
// run side by side in one 256-bit register, each lane doing what one
// voice's lane does alone; every copy takes the same operations in the same
// order, so the bits are the same on every set.
//
// Subnormals. A resonator left ringing without input decays towards zero
// and can settle, through rounding, into a small limit cycle in the float
// subnormal range. A float multiply with a subnormal operand or result costs
// a microcode assist of a hundred cycles or more; additions, subtractions
// and conversions between float and double take none. Flushing would change
// the output, so once a voice's strike is over its modes are classed at the
// start of every call (chooseResonatorPath):
//   - All modes normal: the plain float path.
//   - Some modes not normal (mixed): still the float path, one voice alone,
//     but a group of two modes holding one that is not normal multiplies
//     through double (WideSse2, WideAvx): a product of two floats is exact
//     in double and its conversion back rounds once, as the float multiply
//     does, so every bit is the plain path's. With AVX-512 the mixed path is
//     renderMixed: a group of tiny modes runs on the grid below, a wide
//     group keeps its states widened, and two mixed voices share one frame
//     loop.
//   - All modes tiny: the voice runs on double shadows of its states, where
//     no subnormal value exists. Below 2^-125 every float has the spacing
//     2^-149 of the subnormals, so rounding to single precision there is
//     rounding to a multiple of 2^-149, which (x + GRID) - GRID does exactly
//     in double arithmetic (GRID's last bit is worth 2^-149 and its quotient
//     by 2^-149 is even, so ties go to even exactly as the float rounding
//     does). A mode whose states are all below TINY_STATE = 2^-130 keeps
//     every one of its values below 2^-125: |re|, |im| < 2^-130 and
//     |pole| < 1 bound the products and the new state by 2^-129.5, and a
//     channel's six weighted partners (weights at most 1.5) sum to less than
//     2^-126. Sums of two such grid values are exact.
// Zero signs. After the strike every path takes the excited state 0 + re as
// re, which differs only when re is a zero of the other sign. A zero state
// gives zero products, and a zero sign never reaches a non-zero value or
// the channel sums (they start at +0, and +0 + -0 is +0), so only the sign
// of a stored zero state can differ from the algorithm's, never an output.
#include "kernel/velmora_kernel.h"
#include "kernel/velmod_internal.h"

#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_math.h"
#include "runtime/core/tnr_num.h"

#include <cmath>
#include <new>
#include <type_traits>

#include <immintrin.h>

#include "runtime/core/tnr_trap.h"

namespace velmora {

namespace {

constexpr double TINY_STATE = 0x1p-130;
constexpr double GRID = 0x1.8p-97;       // ulp 2^-149, quotient 3 * 2^51 (even)
constexpr double NOISE_SCALE = 0x1p-31;  // u32 noise to -1 .. 1
constexpr double ENV_SLOPE = -6.9078;    // exp(-6.9078 x) is -60 dB at x = 1
constexpr double ENV_HOLD = -5.5262400000000005;  // -6.9078 x 0.8
constexpr double ENV_FADE = -0.19999999999999996; // 0.8 - 1 in doubles

// f32 for quantities known to lie far inside the float range (the strike's
// noise, window and filter, levels and gains of the renderer).
inline double f32b(double x) { return static_cast<double>(static_cast<float>(x)); }

inline bool whole(double x) { return x - x == 0 && std::floor(x) == x; }

// Resonator paths. A mode whose states are all below TINY_STATE is tiny,
// one whose largest state is at least NORMAL_STATE is normal (its products
// stay far above the subnormal range but for rare zero crossings, which
// only cost time), and one in between is in the band where float products
// fall into the subnormal range. A voice runs in float while it strikes or
// all its modes are normal, on the double shadows with grid arithmetic when
// all are tiny, and otherwise (mixed) in float with its groups that hold a
// tiny or band mode multiplying wide.
constexpr double NORMAL_STATE = 0x1p-100;
enum : uint8_t { PATH_FLOAT = 0, PATH_TINY = 1, PATH_MIXED = 2 };
enum : uint8_t { MODE_NORMAL = 0, MODE_TINY = 1, MODE_BAND = 2 };

// Chooses the voice's path for this call and fills classes[0 .. M - 1];
// moves the states between the float arrays and the shadows as needed.
void chooseResonatorPath(VoiceBank *b, int v, uint8_t *classes) {
    const int base = v * MAX_MODES * 2;
    const int M = tnr_f64_to_i32_sat(b->modeCount[v]);
    const bool shadows = b->tiny[v] == PATH_TINY;
    bool allNormal = true, allTiny = true;
    for (int q = 0; q < M; ++q) {
        double peak = 0;
        for (int j = base + 2 * q; j < base + 2 * q + 2; ++j) {
            const double re = shadows ? b->tinyRe[j] : b->stateRe[j];
            const double im = shadows ? b->tinyIm[j] : b->stateIm[j];
            // Plain comparisons pass over a NaN as fmax does, without its call.
            const double a = std::fabs(re) > std::fabs(im) ? std::fabs(re) : std::fabs(im);
            peak = a > peak ? a : peak;
        }
        classes[q] = peak < TINY_STATE ? MODE_TINY : (peak >= NORMAL_STATE ? MODE_NORMAL : MODE_BAND);
        allNormal = allNormal && classes[q] == MODE_NORMAL;
        allTiny = allTiny && classes[q] == MODE_TINY;
    }
    const uint8_t path = (b->exciterRemaining[v] > 0 || allNormal) ? PATH_FLOAT : (allTiny ? PATH_TINY : PATH_MIXED);
    if (shadows && path != PATH_TINY) {
        for (int j = base; j < base + 2 * M; ++j) {
            b->stateRe[j] = static_cast<float>(b->tinyRe[j]);
            b->stateIm[j] = static_cast<float>(b->tinyIm[j]);
        }
    } else if (!shadows && path == PATH_TINY) {
        for (int j = base; j < base + 2 * M; ++j) {
            b->tinyRe[j] = b->stateRe[j];
            b->tinyIm[j] = b->stateIm[j];
        }
    }
    b->tiny[v] = path;
}

// A voice's strike over consecutive frames of a call: the strike input of
// each frame (filtered xorshift noise under the Hann window, plus the click
// on its first frame), with the generator, filter and counters held in
// locals from load to store. Every quantity here lies within -2 .. 2, so it
// narrows with a plain cast; a sum of two floats rounds in float as the
// double sum narrowed does.
struct StrikeRun {
    float *window = nullptr;
    int32_t *windowFilled = nullptr;
    double L = 0, remaining = 0, c = 0, cw = 0, amp = 0, click = 0, ns = 0;
    uint32_t s = 0;
    int32_t length = 0;

    StrikeRun() = default;
    StrikeRun(VoiceBank *b, int v)
        : window(b->window[v]), windowFilled(&b->windowFilled[v]), L(b->exciterLength[v]),
          remaining(b->exciterRemaining[v]), c(b->noiseCoef[v]), cw(1 - c), amp(b->noise * 0.65 + 0.35),
          click(b->voiceHardness[v] * 0.65 + 0.35), ns(b->noiseState[v]),
          // The state is always a u32 (a seed or a generator output), so
          // the saturating conversion is exact.
          s(tnr_f64_to_u32_sat(b->rngState[v])) {
        // L is a whole number of frames, 8 .. 1152, for the whole strike.
        if (remaining > 0 && L > 0) {
            length = tnr_f64_to_i32_sat(L);
            if (b->windowLength[v] != length) {
                b->windowLength[v] = length;
                b->windowFilled[v] = 0;
            }
        }
    }

    bool on() const { return remaining > 0; }

    // This frame's input, while on().
    [[gnu::always_inline]] double next() {
        const double k = L - remaining;
        s ^= s << 13;  // xorshift32, shifts 13, 17, 5
        s ^= s >> 17;
        s ^= s << 5;
        const double white = f32b(s * NOISE_SCALE - 1);
        ns = static_cast<float>(ns * c) + static_cast<float>(cw * white);
        double w = 0;
        if (L > 0) {
            // k runs 0 .. L - 1.
            const int32_t frame = tnr_f64_to_i32_sat(k);
            if (frame < *windowFilled) {
                w = window[frame];
            } else {
                const double t = k / L;
                w = f32b(0.5 - 0.5 * tnr_math_cos(t < 1 ? t * TWO_PI : TWO_PI));
                if (frame == *windowFilled && frame < static_cast<int32_t>(MAX_EXCITER_FRAMES)) {
                    window[frame] = static_cast<float>(w);
                    *windowFilled = frame + 1;
                }
            }
        }
        double e = f32b(amp * f32b(w * ns));
        if (k == 0) e = f32b(click + e);  // the click
        remaining = remaining - 1;
        return e;
    }

    void store(VoiceBank *b, int v) const {
        b->rngState[v] = s;
        b->noiseState[v] = ns;
        b->exciterRemaining[v] = remaining;
    }
};

// A voice's amplitude envelope, held locally for one call of a render path:
// loaded from the bank, stepped once a frame after the resonators, and stored
// back unless the voice was freed on the way.
struct VoiceEnvelope {
    double age, level, releaseFrames;
    double endFrame, releaseStep, normGain, decayFrames, strikeLevel;
    bool releasing, decaying;
    double g;  // this frame's output gain: level x normGain, narrowed

    VoiceEnvelope() = default;
    VoiceEnvelope(const VoiceBank *b, int v)
        : age(b->age[v]), level(b->level[v]), releaseFrames(b->releaseFrames[v]), endFrame(b->endFrame[v]),
          releaseStep(b->releaseStep[v]), normGain(b->normGain[v]), decayFrames(b->ampDecay * b->sampleRate),
          strikeLevel(STRIKE_HEADROOM * f32b(b->velocity[v] * b->velocity[v])), releasing(b->releasing[v] == 1),
          decaying(b->ampDecay < DECAY_OPEN), g(f32b(level * normGain)) {}

    // The release ramp, or else the decay curve, for this frame. Always
    // inlined, so that the envelope stays in registers across the frame loop.
    [[gnu::always_inline]] void step() {
        if (releaseFrames > 0) {
            level = f32b(level - releaseStep);
            if (level <= 0) level = 0;
            releaseFrames = releaseFrames - 1;
            g = f32b(level * normGain);
        } else if (decaying) {
            const double x = age / decayFrames;
            level = 0;
            if (x < 1) {
                const double env = x < 0.8 ? tnr_math_exp(x * ENV_SLOPE) : tnr_math_exp(ENV_HOLD);
                double lv = strikeLevel * env;
                if (x > 0.8) lv = lv * ((x - 0.8) / ENV_FADE + 1);
                level = f32b(lv);
            }
            g = f32b(level * normGain);
        }
    }

    // True when the voice has ended at its present age.
    [[gnu::always_inline]] bool over() const {
        return age >= endFrame || (releaseFrames == 0 && releasing && level <= 0);
    }

    // Moves to the next frame; true when the voice has ended there.
    [[gnu::always_inline]] bool advance() {
        age = age + 1;
        return over();
    }

    // True when step() changes nothing (no release ramp, open decay), and
    // age and end frame are whole numbers far below 2^53, so that adding n
    // frames at once gives the age n single steps give: level and gain then
    // hold for the whole call.
    bool holds() const {
        return !(releaseFrames > 0) && !decaying && whole(age) && whole(endFrame) && age >= 0 &&
               endFrame <= 0x1p52;
    }

    // For a holding voice: the frames it sounds from now on, at most max
    // (1 .. max); it has ended after them unless that is max.
    int heldFrames(int max) const {
        if (releaseFrames == 0 && releasing && level <= 0) return 1;
        const double left = endFrame - age;
        return left <= 1 ? 1 : (left >= max ? max : static_cast<int>(left));
    }

    void store(VoiceBank *b, int v) const {
        b->age[v] = age;
        b->level[v] = level;
        b->releaseFrames[v] = releaseFrames;
    }
};

// Exact float products that never put a subnormal float through the
// multiplier. Multiplication is where a subnormal operand or result costs a
// microcode assist; additions, subtractions and the conversions between
// float and double do not. The product of two floats is exact in double
// (24 + 24 significant bits), and its conversion back rounds once, as the
// float multiply does, subnormal results included, so mul gives the bits of
// _mm_mul_ps (b comes widened). Two forms with one interface: WideSse2 with
// the compiler's generic vectors (two-lane conversions), and WideAvx with
// one four-lane conversion each way. WideAvx's members are compiled for AVX
// and reach only renderAvx, which inlines them (flatten) under the
// same target; their 32-byte vectors pass by reference, since a call
// between code with and without AVX cannot pass them by value. The helpers
// are inlined and local to this file, so GCC's warning that a 32-byte
// vector returns differently with and without AVX concerns no caller.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Float4 __attribute__((vector_size(16)));
typedef float Float2 __attribute__((vector_size(8)));
typedef double Double2 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));

struct PlainFloat {
    static constexpr bool wide = false;
    // Only named in the wide branches of resonate, which the float path never takes.
    template <class F>
    static F mul(const F &a, const Double4 &) {
        return a;
    }
};

struct WideSse2 {
    static constexpr bool wide = true;
    static void widen(Double4 &out, __m128 x) { out = __builtin_convertvector(static_cast<Float4>(x), Double4); }
    static __m128 mul(__m128 a, const Double4 &b) {
        return static_cast<__m128>(__builtin_convertvector(__builtin_convertvector(static_cast<Float4>(a), Double4) * b,
                                                           Float4));
    }
};

struct WideAvx {
    static constexpr bool wide = true;
    __attribute__((target("avx"))) static void widen(Double4 &out, __m128 x) {
        out = static_cast<Double4>(_mm256_cvtps_pd(x));
    }
    __attribute__((target("avx"))) static __m128 mul(__m128 a, const Double4 &b) {
        return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(a), static_cast<__m256d>(b)));
    }
};

// One voice's part of a call, worked out before its resonators run: the
// output gain of every frame it sounds in, its strike input, and where it
// ends. The envelope and the strike touch none of the resonator states, so
// they can run ahead of them, each in a loop of its own; the resonator loop
// then makes no call, and its states stay in registers across the frames.
struct VoiceFrames {
    VoiceEnvelope env;
    float g[VELMORA_MAX_FRAMES];  // the output gain: level x normGain, narrowed
    float e[VELMORA_MAX_FRAMES];  // the strike input, for frames [from, strikeEnd)
    float gain;                   // held: the gain of every frame, g left unfilled
    int end;                      // the frame after the last one the voice sounds in
    int strikeEnd;
    bool held;
    bool ended;  // to be freed after frame end - 1
};

// Fills f[n] for voices v[0 .. N - 1] (N at most MAX_VOICES) over frames
// [from, to). Where the level holds (holds()), the gain and the number of
// frames are known for the whole call. The strikes of the voices run in one
// loop, so that their serial noise filters overlap.
void voiceFrames(VoiceBank *b, const int *v, int N, int from, int to, VoiceFrames *f) {
    for (int n = 0; n < N; ++n) {
        f[n].env = VoiceEnvelope(b, v[n]);
        VoiceEnvelope &env = f[n].env;
        int i = from;
        f[n].ended = false;
        f[n].held = env.holds();
        if (f[n].held) {
            if (from < to) {
                const int frames = env.heldFrames(to - from);
                f[n].gain = static_cast<float>(env.g);
                i = from + frames;
                env.age = env.age + frames;
                f[n].ended = env.over();
            }
        } else {
            while (i < to) {
                env.step();
                f[n].g[i++] = static_cast<float>(env.g);
                if (env.advance()) {
                    f[n].ended = true;
                    break;
                }
            }
        }
        f[n].end = i;
        f[n].strikeEnd = from;
    }
    StrikeRun run[MAX_VOICES];
    bool any = false;
    for (int n = 0; n < N; ++n) {
        if (!(b->exciterRemaining[v[n]] > 0)) continue;
        run[n] = StrikeRun(b, v[n]);
        any = true;
    }
    for (int i = from; any; ++i) {
        any = false;
        for (int n = 0; n < N; ++n) {
            if (!(i < f[n].end && run[n].on())) continue;
            f[n].e[i] = static_cast<float>(run[n].next());
            f[n].strikeEnd = i + 1;
            any = true;
        }
    }
    for (int n = 0; n < N; ++n)
        if (f[n].strikeEnd > from) run[n].store(b, v[n]);
}

// Frees voice v or stores its envelope once its frames are rendered;
// returns the frame after its last.
int finishVoice(VoiceBank *b, int v, const VoiceFrames &f) {
    if (!f.ended) {
        f.env.store(b, v);
        return f.end;
    }
    velmoraFreeVoice(b, v);  // zeroes the states; age, level and releaseFrames are its or stale
    b->age[v] = f.env.age;
    return f.end;
}

// Lane layouts of the float path, in the compiler's generic vectors so that
// one frame loop serves every instruction set: Lanes<1> holds one voice's
// group of four lanes (two modes, both partners) in 128 bits; Lanes<2> two
// voices' groups side by side in 256 bits, voice 0 in lanes 0-3 and voice 1
// in lanes 4-7, so that every lane sees the operations of one voice's lane
// and the two voices' serial mode sums overlap. Lanes<2> runs only in the
// copies compiled for AVX and AVX-512 (flatten inlines it there); its
// members take and give their 32-byte vectors by reference, which code with
// and without AVX may pass between them.
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef int32_t Int8 __attribute__((vector_size(32)));

template <int N>
struct Lanes;

template <>
struct Lanes<1> {
    using F = __m128;
    using I = Int4;
    static void load(F &out, const float *array, const int *base, int k) { out = _mm_load_ps(array + base[0] + 4 * k); }
    static void store(float *array, const int *base, int k, const F &x) { _mm_store_ps(array + base[0] + 4 * k, x); }
    // x[n][i] to voice n's lanes.
    static void spread(F &out, const float *const *x, int i) { out = _mm_set1_ps(x[0][i]); }
    static void upper(F &out, const F &w) { out = __builtin_shufflevector(w, w, 2, 3, 2, 3); }  // mode 2k + 1
    static void write(const F &c, float *const *left, float *const *right, int i) {
        left[0][i] = c[0];
        right[0][i] = c[1];
    }
};

template <>
struct Lanes<2> {
    using F = __m256;
    using I = Int8;
    static void load(F &out, const float *array, const int *base, int k) {
        const __m128 lo = _mm_load_ps(array + base[0] + 4 * k), hi = _mm_load_ps(array + base[1] + 4 * k);
        out = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    static void store(float *array, const int *base, int k, const F &x) {
        _mm_store_ps(array + base[0] + 4 * k, __builtin_shufflevector(x, x, 0, 1, 2, 3));
        _mm_store_ps(array + base[1] + 4 * k, __builtin_shufflevector(x, x, 4, 5, 6, 7));
    }
    static void spread(F &out, const float *const *x, int i) {
        out = __builtin_shufflevector(_mm_set1_ps(x[0][i]), _mm_set1_ps(x[1][i]), 0, 1, 2, 3, 4, 5, 6, 7);
    }
    static void upper(F &out, const F &w) { out = __builtin_shufflevector(w, w, 2, 3, 2, 3, 6, 7, 6, 7); }
    static void write(const F &c, float *const *left, float *const *right, int i) {
        left[0][i] = c[0];
        right[0][i] = c[1];
        left[1][i] = c[4];
        right[1][i] = c[5];
    }
};

// The resonators of the float path for N voices (1 or 2) of M modes over
// frames [from, to), the strike input e[n] added over [from, strikeEnd),
// each frame's contributions scaled by g[n][i], or by *held[n] in every
// frame when held is given (every voice's gain holds); unrolled so that the
// states
// stay in registers. The groups are elementwise, so every lane sees exactly
// the scalar operations. A recipe with fewer than six modes leaves lanes
// past its last mode in the last group; they are masked to 0, which keeps
// their states at the 0 the note-on gave them. After the strike the input
// is 0, and 0 + re is re but for the sign of a zero state, which reaches no
// output (see the top of this file), so those frames skip the add.
//
// With a wide Ops (one voice, mixed, never striking), the groups flagged in
// wide[] (those holding a mode whose states are not all normal) multiply
// through Ops::mul, and so does the output gain; every other operation is
// the same float one, so the bits are those of the plain path.
template <int M, int N, class Ops>
void resonate(VoiceBank *b, const int *v, int from, int strikeEnd, int to, const float *const *e,
              const float *const *g, const float *const *held, float *const *left, float *const *right,
              const bool *wide) {
    using L = Lanes<N>;
    using F = typename L::F;
    using I = typename L::I;
    static_assert(N == 1 || !Ops::wide, "a mixed voice runs alone");
    constexpr int groups = (2 * M + 3) / 4;
    constexpr int lanesInLast = 2 * M - 4 * (groups - 1);
    int base[N];
    for (int n = 0; n < N; ++n) base[n] = v[n] * MAX_MODES * 2;
    I lastMask;
    for (int l = 0; l < 4 * N; ++l) lastMask[l] = l % 4 < lanesInLast ? -1 : 0;
    F re[3], im[3], pr[3], pi[3], gn[3];
    Double4 prW[3], piW[3], gnW[3];
    bool wideGroup[3] = {false, false, false};
    for (int k = 0; k < groups; ++k) {
        L::load(re[k], b->stateRe, base, k), L::load(im[k], b->stateIm, base, k);
        L::load(pr[k], b->coefRe, base, k), L::load(pi[k], b->coefIm, base, k), L::load(gn[k], b->gain, base, k);
        if constexpr (Ops::wide) {
            Ops::widen(prW[k], pr[k]), Ops::widen(piW[k], pi[k]), Ops::widen(gnW[k], gn[k]);
            wideGroup[k] = wide[k];
        }
    }
    auto frame = [&](int i, auto strike, const F *gain) {
        F in;
        if constexpr (decltype(strike)::value) L::spread(in, e, i);
        F lr = F{};  // lanes 0 and 1 of each voice: the partner sums, in mode order
#pragma GCC unroll 3
        for (int k = 0; k < groups; ++k) {
            F u = re[k];
            if constexpr (decltype(strike)::value) u = in + re[k];
            F nr, ni, w;
            if (Ops::wide && wideGroup[k]) {
                nr = Ops::mul(u, prW[k]) - Ops::mul(im[k], piW[k]);
                ni = Ops::mul(im[k], prW[k]) + Ops::mul(u, piW[k]);
            } else {
                nr = pr[k] * u - im[k] * pi[k];
                ni = im[k] * pr[k] + pi[k] * u;
            }
            if (k == groups - 1 && lanesInLast < 4) {
                nr = reinterpret_cast<F>(reinterpret_cast<I>(nr) & lastMask);
                ni = reinterpret_cast<F>(reinterpret_cast<I>(ni) & lastMask);
            }
            re[k] = nr;
            im[k] = ni;
            if (Ops::wide && wideGroup[k])
                w = Ops::mul(ni, gnW[k]);
            else
                w = ni * gn[k];
            lr = lr + w;  // mode 2k
            if (4 * k + 2 < 2 * M) {
                F hi;
                L::upper(hi, w);
                lr = lr + hi;  // mode 2k + 1
            }
        }
        // Sums and gain are floats, so the float product is the narrowed
        // double one; the states are normal here, and so is the product
        // unless the voice is all but silent. A mixed voice's sums can be
        // subnormal, so there it is taken in double.
        F c;
        if constexpr (Ops::wide) {
            c = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(lr), _mm_set1_pd(held ? *held[0] : g[0][i])));
        } else if (gain) {
            c = lr * *gain;
        } else {
            F gv;
            L::spread(gv, g, i);
            c = lr * gv;
        }
        L::write(c, left, right, i);
    };
    // The gain is read each frame, or once when it holds.
    F heldGain;
    if (held) L::spread(heldGain, held, 0);
    const F *gain = held ? &heldGain : nullptr;
    int i = from;
    if constexpr (!Ops::wide)
        for (; i < strikeEnd; ++i) frame(i, std::true_type{}, gain);
    for (; i < to; ++i) frame(i, std::false_type{}, gain);
    for (int k = 0; k < groups; ++k) {
        L::store(b->stateRe, base, k, re[k]);
        L::store(b->stateIm, base, k, im[k]);
    }
}

// The float path for N voices (1 or 2) of M modes over frames [from, to);
// writes until[n] as renderVoices does. When one
// voice of a pair ends, the other goes on alone from the next frame.
template <int M, int N, class Ops>
void renderFloat(VoiceBank *b, const int *v, VoiceFrames *const *f, int from, float *const *left,
                 float *const *right, const bool *wide, int *until) {
    const float *e[N], *g[N], *held[N];
    for (int n = 0; n < N; ++n) e[n] = f[n]->e, g[n] = f[n]->g, held[n] = &f[n]->gain;
    if constexpr (N == 1) {
        resonate<M, 1, Ops>(b, v, from, f[0]->strikeEnd, f[0]->end, e, g, f[0]->held ? held : nullptr, left, right,
                            wide);
    } else {
        const int stop = f[0]->end < f[1]->end ? f[0]->end : f[1]->end;
        int strikeEnd = f[0]->strikeEnd > f[1]->strikeEnd ? f[0]->strikeEnd : f[1]->strikeEnd;
        strikeEnd = strikeEnd < stop ? strikeEnd : stop;
        for (int n = 0; n < 2; ++n) {
            // The voice whose strike is over takes 0 + re, as it would alone;
            // beside a partner whose gain moves, a held gain is read per frame.
            for (int i = f[n]->strikeEnd; i < strikeEnd; ++i) f[n]->e[i] = 0;
            if (f[n]->held && !f[1 - n]->held)
                for (int i = from; i < stop; ++i) f[n]->g[i] = f[n]->gain;
        }
        const bool both = f[0]->held && f[1]->held;
        resonate<M, 2, Ops>(b, v, from, strikeEnd, stop, e, g, both ? held : nullptr, left, right, wide);
        const int n = f[0]->end > stop ? 0 : 1;  // the one that may go on
        const int strikeLeft = f[n]->strikeEnd > stop ? f[n]->strikeEnd : stop;
        if (f[n]->end > stop)
            resonate<M, 1, Ops>(b, v + n, stop, strikeLeft, f[n]->end, e + n, g + n, f[n]->held ? held + n : nullptr,
                                left + n, right + n, wide);
    }
    for (int n = 0; n < N; ++n) until[n] = finishVoice(b, v[n], *f[n]);
}

// One frame of resonators on the 2^-149 grid, in double vectors of any
// width (D): the states re, im times the pole pr + i pi, every product
// rounded to the grid (GRID is C's lanes). The offsets cancel without a
// subtraction of their own: x - GRID is grid(x) - GRID (GRID is on the grid,
// and the grid is symmetric about 0), and both the difference of two values
// offset by +GRID and the sum of one offset by +GRID and one by -GRID are
// exact (their operands lie within a factor two of each other). Sets w to
// the grid product im gn of the new state and the gain. The vectors pass by
// reference, as callers compiled for AVX and AVX-512 share this code.
template <class D>
inline void gridFrame(D &re, D &im, D &w, const D &pr, const D &pi, const D &gn, const D &C) {
    const D a = pr * re + C;   // grid(pr re) + GRID
    const D bb = im * pi + C;  // grid(im pi) + GRID
    const D c = im * pr + C;   // grid(im pr) + GRID
    const D d = pi * re - C;   // grid(pi re) - GRID
    re = a - bb;
    im = c + d;
    w = (im * gn + C) - C;
}

// The shadow path: two modes (their partner pairs, four
// lanes) in one double group, every product rounded to the 2^-149 grid. The
// input is 0 (the strike is over), so u = 0 + re = re up to the sign of a
// zero, which no grid product keeps (see gridFrame). Lanes past the
// recipe's last mode hold zero states and coefficients, stay 0 and are never
// summed.
template <int M>
int renderVoiceTiny(VoiceBank *b, int v, int from, int to, float *left, float *right) {
    constexpr int groups = (M + 1) / 2;
    const int base = v * MAX_MODES * 2;
    const Double4 C = {GRID, GRID, GRID, GRID};
    Double4 re[3], im[3], pr[3], pi[3], gn[3];
    for (int k = 0; k < groups; ++k) {
        for (int l = 0; l < 4; ++l) {
            const int j = base + 4 * k + l;
            const bool used = 4 * k + l < 2 * M;
            re[k][l] = used ? b->tinyRe[j] : 0;
            im[k][l] = used ? b->tinyIm[j] : 0;
            pr[k][l] = used ? b->coefRe[j] : 0;
            pi[k][l] = used ? b->coefIm[j] : 0;
            gn[k][l] = used ? b->gain[j] : 0;
        }
    }
    VoiceEnvelope env(b, v);
    for (int i = from; i < to; ++i) {
        Double2 lr = {0, 0};  // the partner sums, in mode order
#pragma GCC unroll 3
        for (int k = 0; k < groups; ++k) {
            Double4 w;
            gridFrame(re[k], im[k], w, pr[k], pi[k], gn[k], C);
            lr = lr + __builtin_shufflevector(w, w, 0, 1);                                  // mode 2k
            if (4 * k + 2 < 2 * M) lr = lr + __builtin_shufflevector(w, w, 2, 3);  // mode 2k + 1
        }
        env.step();
        const double g = env.g;
        // The conversion rounds once, subnormal results included, and
        // takes no assist.
        const Float2 c = __builtin_convertvector(lr * g, Float2);
        left[i] = c[0];
        right[i] = c[1];
        if (env.advance()) {
            velmoraFreeVoice(b, v);  // zeroes the states; age, level and releaseFrames are its or stale
            b->age[v] = env.age;
            return i + 1;
        }
    }
    for (int k = 0; k < groups; ++k) {
        for (int l = 0; l < 4 && 4 * k + l < 2 * M; ++l) {
            b->tinyRe[base + 4 * k + l] = re[k][l];
            b->tinyIm[base + 4 * k + l] = im[k][l];
        }
    }
    env.store(b, v);
    return to;
}

// The paths of renderVoices for a recipe of M modes: the float path for N
// voices with or without wide groups (Ops), or the shadow path (Ops =
// Shadows, one voice).
struct Shadows {};

template <int M, int N, class Ops>
void renderPath(VoiceBank *b, const int *v, VoiceFrames *const *f, int from, int to, float *const *left,
                float *const *right, const bool *wide, int *until) {
    if constexpr (std::is_same_v<Ops, Shadows>)
        until[0] = renderVoiceTiny<M>(b, v[0], from, to, left[0], right[0]);
    else
        renderFloat<M, N, Ops>(b, v, f, from, left, right, wide, until);
}

// The paths compiled for wider instruction sets, chosen at run time by what
// the processor has: flatten inlines the whole path into each, so AVX runs
// two voices and the wide products on 256-bit registers and AVX-512's
// thirty-two registers hold the states without spilling them. The
// operations and their order are the same in every copy, so are the bits.
template <int M, int N, class Ops>
__attribute__((target("avx512f,avx512vl"), flatten)) void renderAvx512(VoiceBank *b, const int *v,
                                                                        VoiceFrames *const *f, int from, int to,
                                                                        float *const *left, float *const *right,
                                                                        const bool *wide, int *until) {
    renderPath<M, N, Ops>(b, v, f, from, to, left, right, wide, until);
}

template <int M, int N, class Ops>
__attribute__((target("avx"), flatten)) void renderAvx(VoiceBank *b, const int *v, VoiceFrames *const *f,
                                                       int from, int to, float *const *left, float *const *right,
                                                       const bool *wide, int *until) {
    renderPath<M, N, Ops>(b, v, f, from, to, left, right, wide, until);
}

// SSE2 is the x86-64 baseline; ISA_AVX also covers AVX2 processors (the
// paths use no integer vector operation, so AVX2 adds nothing to them).
enum Isa : uint8_t { ISA_SSE2, ISA_AVX, ISA_AVX512 };

int isaLimit = ISA_AVX512;

Isa renderIsa() {
    const int have = __builtin_cpu_supports("avx512vl") ? ISA_AVX512
                     : __builtin_cpu_supports("avx")    ? ISA_AVX
                                                        : ISA_SSE2;
    return static_cast<Isa>(have < isaLimit ? have : isaLimit);
}

// Path Ops for N voices of M modes on instruction set I; two voices only
// with AVX and above.
template <Isa I, int N, class Ops>
void renderOn(int M, VoiceBank *b, const int *v, VoiceFrames *const *f, int from, int to, float *const *left,
              float *const *right, const bool *wide, int *until) {
    auto on = [&](auto modes) {
        constexpr int K = decltype(modes)::value;
        if constexpr (I == ISA_AVX512) renderAvx512<K, N, Ops>(b, v, f, from, to, left, right, wide, until);
        else if constexpr (I == ISA_AVX) renderAvx<K, N, Ops>(b, v, f, from, to, left, right, wide, until);
        else if constexpr (N == 1) renderPath<K, N, Ops>(b, v, f, from, to, left, right, wide, until);
    };
    switch (M) {
    case 3: return on(std::integral_constant<int, 3>{});
    case 4: return on(std::integral_constant<int, 4>{});
    case 5: return on(std::integral_constant<int, 5>{});
    default: return on(std::integral_constant<int, 6>{});
    }
}

// Path Ops on the instruction set chosen for this call.
template <int N, class Ops>
void renderOn(Isa isa, int M, VoiceBank *b, const int *v, VoiceFrames *const *f, int from, int to,
              float *const *left, float *const *right, const bool *wide, int *until) {
    if (isa == ISA_AVX512) return renderOn<ISA_AVX512, N, Ops>(M, b, v, f, from, to, left, right, wide, until);
    if (isa == ISA_AVX) return renderOn<ISA_AVX, N, Ops>(M, b, v, f, from, to, left, right, wide, until);
    return renderOn<ISA_SSE2, N, Ops>(M, b, v, f, from, to, left, right, wide, until);
}

// GCC 12's AVX-512 intrinsics pass an undefined vector as an unused operand
// (a merge source, the upper half of a cast), which its own warning flags.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define VELMORA_AVX512 __attribute__((target("avx512f,avx512vl")))

// The group kinds of the mixed path on AVX-512: a group runs in float when
// its modes are normal, on the 2^-149 grid in double (as the shadow path
// does) when all its modes are tiny, and otherwise wide.
enum : uint8_t { GROUP_FLOAT = 0, GROUP_GRID = 1, GROUP_WIDE = 2 };

// The registers of renderMixed for one voice (a group's four lanes) or two
// side by side (voice 0's four lanes low, voice 1's high). F holds a group's
// floats, D the same lanes in double; a float group's floats sit in the low
// half of a D register (hold, held: casts, no instruction), so that one
// register holds a group of any kind.
struct OneVoice {
    static constexpr int VOICES = 1;
    using F = __m128;
    using D = __m256d;
    VELMORA_AVX512 static F load(const float *array, const int base[1], int k) {
        return _mm_load_ps(array + base[0] + 4 * k);
    }
    VELMORA_AVX512 static void store(float *array, const int base[1], int k, F x) {
        _mm_store_ps(array + base[0] + 4 * k, x);
    }
    VELMORA_AVX512 static D widen(F x) { return _mm256_cvtps_pd(x); }
    VELMORA_AVX512 static F narrow(D x) { return _mm256_cvtpd_ps(x); }
    VELMORA_AVX512 static D hold(F x) { return _mm256_castpd128_pd256(_mm_castps_pd(x)); }
    VELMORA_AVX512 static F held(D x) { return _mm_castpd_ps(_mm256_castpd256_pd128(x)); }
    VELMORA_AVX512 static F mask(F x, F m) { return _mm_and_ps(x, m); }
    VELMORA_AVX512 static F lanes(int used) {
        alignas(16) static constexpr uint32_t masks[5][4] = {
            {0, 0, 0, 0}, {~0u, 0, 0, 0}, {~0u, ~0u, 0, 0}, {~0u, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, ~0u}};
        return _mm_load_ps(reinterpret_cast<const float *>(masks[used]));
    }
    VELMORA_AVX512 static F upperMode(F w) { return _mm_movehl_ps(w, w); }  // lanes 2, 3 to 0, 1
    // Each voice's partner sums times its gain, rounded once, and written
    // out; through double, as the float path's wide form does, since a
    // voice of few normal modes can sum to a subnormal.
    VELMORA_AVX512 static void out(F lr, const VoiceEnvelope *env, float *const left[1], float *const right[1],
                                   int i) {
        const __m128 c = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(lr), _mm_set1_pd(env[0].g)));
        left[0][i] = _mm_cvtss_f32(c);
        right[0][i] = _mm_cvtss_f32(_mm_movehdup_ps(c));
    }
};

struct TwoVoices {
    static constexpr int VOICES = 2;
    using F = __m256;
    using D = __m512d;
    VELMORA_AVX512 static F load(const float *array, const int base[2], int k) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(array + base[0] + 4 * k)),
                                    _mm_load_ps(array + base[1] + 4 * k), 1);
    }
    VELMORA_AVX512 static void store(float *array, const int base[2], int k, F x) {
        _mm_store_ps(array + base[0] + 4 * k, _mm256_castps256_ps128(x));
        _mm_store_ps(array + base[1] + 4 * k, _mm256_extractf128_ps(x, 1));
    }
    VELMORA_AVX512 static D widen(F x) { return _mm512_cvtps_pd(x); }
    VELMORA_AVX512 static F narrow(D x) { return _mm512_cvtpd_ps(x); }
    VELMORA_AVX512 static D hold(F x) { return _mm512_castps_pd(_mm512_castps256_ps512(x)); }
    VELMORA_AVX512 static F held(D x) { return _mm512_castps512_ps256(_mm512_castpd_ps(x)); }
    VELMORA_AVX512 static F mask(F x, F m) { return _mm256_and_ps(x, m); }
    VELMORA_AVX512 static F lanes(int used) {
        const __m128 half = OneVoice::lanes(used);
        return _mm256_insertf128_ps(_mm256_castps128_ps256(half), half, 1);
    }
    VELMORA_AVX512 static F upperMode(F w) { return _mm256_permute_ps(w, _MM_SHUFFLE(3, 2, 3, 2)); }
    VELMORA_AVX512 static void out(F lr, const VoiceEnvelope *env, float *const left[2], float *const right[2],
                                   int i) {
        const __m512d g = _mm512_insertf64x4(_mm512_set1_pd(env[0].g), _mm256_set1_pd(env[1].g), 1);
        const __m256 c = _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtps_pd(lr), g));
        const __m128 c0 = _mm256_castps256_ps128(c), c1 = _mm256_extractf128_ps(c, 1);
        left[0][i] = _mm_cvtss_f32(c0);
        right[0][i] = _mm_cvtss_f32(_mm_movehdup_ps(c0));
        left[1][i] = _mm_cvtss_f32(c1);
        right[1][i] = _mm_cvtss_f32(_mm_movehdup_ps(c1));
    }
};

// The mixed path on AVX-512 for one voice of M modes, or two side by side
// (L), over frames [from, to). Each group keeps its states in one register:
// a float group as floats, a wide group widened (the exact float values in
// double, so each frame widens its new states once, for both the next
// products and the output gain), a grid group as the shadow path's doubles.
// Every lane sees the operations of resonate with WideAvx, or of
// renderVoiceTiny: a wide product is the float product bit for bit, and a
// tiny mode stays on the grid (see the top of this file). A group wide in
// one voice of a pair runs wide in both, which changes no bit.
//
// A wide group is latency-bound (multiply, narrow, subtract and widen from
// one frame to the next), so a pair, whose two chains run in one frame loop,
// costs each voice well under what it costs alone (about 0.7 of it here).
// The voices keep their envelopes; when one of a pair ends, the other goes
// on alone from the next frame. Writes until[n] as renderVoices does.
template <int M, class L>
VELMORA_AVX512 void renderMixed(VoiceBank *b, const int v[], int from, int to, float *const left[],
                                float *const right[], const uint8_t kinds[3], int until[]) {
    using F = typename L::F;
    using D = typename L::D;
    constexpr int N = L::VOICES;
    constexpr int groups = (2 * M + 3) / 4;
    constexpr int lanesInLast = 2 * M - 4 * (groups - 1);
    int base[N];
    for (int n = 0; n < N; ++n) base[n] = v[n] * MAX_MODES * 2;
    const F lastMask = L::lanes(lanesInLast);
    D C;
    for (int l = 0; l < 4 * N; ++l) C[l] = GRID;
    D re[3], im[3], pr[3], pi[3], gn[3];
    uint8_t kind[3];
    for (int k = 0; k < groups; ++k) {
        kind[k] = kinds[k];
        const F m = L::lanes(k == groups - 1 ? lanesInLast : 4);
        const F r = L::load(b->stateRe, base, k), i = L::load(b->stateIm, base, k);
        const F cr = L::mask(L::load(b->coefRe, base, k), m), ci = L::mask(L::load(b->coefIm, base, k), m);
        const F g = L::mask(L::load(b->gain, base, k), m);
        if (kind[k] == GROUP_FLOAT) {
            re[k] = L::hold(r), im[k] = L::hold(i), pr[k] = L::hold(cr), pi[k] = L::hold(ci), gn[k] = L::hold(g);
        } else {
            re[k] = L::widen(r), im[k] = L::widen(i);
            pr[k] = L::widen(cr), pi[k] = L::widen(ci), gn[k] = L::widen(g);
        }
    }
    VoiceEnvelope env[N];
    for (int n = 0; n < N; ++n) env[n] = VoiceEnvelope(b, v[n]);
    bool ended[N];
    for (int n = 0; n < N; ++n) ended[n] = false;
    int i = from;
    for (bool go = i < to; go; go = i < to) {
        F lr = F{};  // lanes 0, 1 (and 4, 5): each voice's partner sums, in mode order
#pragma GCC unroll 3
        for (int k = 0; k < groups; ++k) {
            // No strike: u = 0 + re is re but for the sign of a zero.
            F w;
            if (kind[k] == GROUP_FLOAT) {
                const F u = L::held(re[k]), m = L::held(im[k]), p = L::held(pr[k]), q = L::held(pi[k]);
                F nr = p * u - m * q, ni = m * p + q * u;
                if (k == groups - 1 && lanesInLast < 4) nr = L::mask(nr, lastMask), ni = L::mask(ni, lastMask);
                re[k] = L::hold(nr), im[k] = L::hold(ni);
                w = ni * L::held(gn[k]);
            } else if (kind[k] == GROUP_WIDE) {
                F nr = L::narrow(re[k] * pr[k]) - L::narrow(im[k] * pi[k]);
                F ni = L::narrow(im[k] * pr[k]) + L::narrow(re[k] * pi[k]);
                if (k == groups - 1 && lanesInLast < 4) nr = L::mask(nr, lastMask), ni = L::mask(ni, lastMask);
                re[k] = L::widen(nr), im[k] = L::widen(ni);
                w = L::narrow(im[k] * gn[k]);
            } else {
                D g;
                gridFrame(re[k], im[k], g, pr[k], pi[k], gn[k], C);
                w = L::narrow(g);  // a grid value is a float: exact
            }
            lr = lr + w;                                        // mode 2k
            if (4 * k + 2 < 2 * M) lr = lr + L::upperMode(w);  // mode 2k + 1
        }
        for (int n = 0; n < N; ++n) env[n].step();
        L::out(lr, env, left, right, i);
        ++i;
        bool any = false;
        for (int n = 0; n < N; ++n) any = (ended[n] = env[n].advance()) || any;
        if (any) break;
    }
    for (int k = 0; k < groups; ++k) {
        // Wide and grid values are floats, so narrowing them is exact.
        L::store(b->stateRe, base, k, kind[k] == GROUP_FLOAT ? L::held(re[k]) : L::narrow(re[k]));
        L::store(b->stateIm, base, k, kind[k] == GROUP_FLOAT ? L::held(im[k]) : L::narrow(im[k]));
    }
    for (int n = 0; n < N; ++n) {
        if (ended[n]) {
            velmoraFreeVoice(b, v[n]);  // zeroes the states; age, level and releaseFrames are its or stale
            b->age[v[n]] = env[n].age;
            until[n] = i;
            continue;
        }
        env[n].store(b, v[n]);
        until[n] = to;
        if constexpr (N == 2) {
            if (i < to) {
                // Alone from here: a pair's group kinds hold for each voice.
                const int w[1] = {v[n]};
                float *const l[1] = {left[n]}, *const r[1] = {right[n]};
                renderMixed<M, OneVoice>(b, w, i, to, l, r, kinds, until + n);
            }
        }
    }
}

// The group kinds of mixed voices v[0 .. n - 1] rendered together.
void mixedKinds(const VoiceBank *b, const int *v, int n, const uint8_t (*classes)[MAX_MODES], uint8_t kinds[3]) {
    const int M = tnr_f64_to_i32_sat(b->modeCount[v[0]]);
    bool normal[3] = {true, true, true}, tiny[3] = {true, true, true};
    for (int k = 0; k < n; ++k) {
        for (int q = 0; q < M; ++q) {
            normal[q / 2] = normal[q / 2] && classes[v[k]][q] == MODE_NORMAL;
            tiny[q / 2] = tiny[q / 2] && classes[v[k]][q] == MODE_TINY;
        }
    }
    for (int k = 0; k < 3; ++k) kinds[k] = tiny[k] ? GROUP_GRID : (normal[k] ? GROUP_FLOAT : GROUP_WIDE);
}

// Mixed voices v[0 .. n - 1] (n is 1 or 2, of one recipe length) on a
// processor with AVX-512; writes the frame after each one's last into
// until[0 .. n - 1].
void renderMixedVoices(ProcessorState *state, const int *v, int n, int from, int to,
                       const uint8_t (*classes)[MAX_MODES], int *until) {
    VoiceBank *b = state->voices;
    uint8_t kinds[3];
    mixedKinds(b, v, n, classes, kinds);
    float *const left[2] = {state->voiceLeft[v[0]], state->voiceLeft[v[n - 1]]};
    float *const right[2] = {state->voiceRight[v[0]], state->voiceRight[v[n - 1]]};
    const int M = tnr_f64_to_i32_sat(b->modeCount[v[0]]);
    if (n == 2) {
        switch (M) {
        case 3: return renderMixed<3, TwoVoices>(b, v, from, to, left, right, kinds, until);
        case 4: return renderMixed<4, TwoVoices>(b, v, from, to, left, right, kinds, until);
        case 5: return renderMixed<5, TwoVoices>(b, v, from, to, left, right, kinds, until);
        default: return renderMixed<6, TwoVoices>(b, v, from, to, left, right, kinds, until);
        }
    }
    switch (M) {
    case 3: return renderMixed<3, OneVoice>(b, v, from, to, left, right, kinds, until);
    case 4: return renderMixed<4, OneVoice>(b, v, from, to, left, right, kinds, until);
    case 5: return renderMixed<5, OneVoice>(b, v, from, to, left, right, kinds, until);
    default: return renderMixed<6, OneVoice>(b, v, from, to, left, right, kinds, until);
    }
}

// Voices v[0 .. n - 1] (n is 1 or 2; two are of one recipe length and on
// the float path) over frames [from, to) of a call, their state held in
// registers: writes each frame's narrowed contributions to the channel sums
// into the voices' scratch rows and the frame after the last one each
// sounded in into until[] (to, or earlier when it was freed on the way).
// frames[v] holds voice v's envelope and strike for the float path.
void renderVoices(Isa isa, ProcessorState *state, const int *v, int n, int from, int to,
                  const uint8_t (*classes)[MAX_MODES], VoiceFrames *const *frames, int *until) {
    VoiceBank *b = state->voices;
    float *const left[2] = {state->voiceLeft[v[0]], state->voiceLeft[v[n - 1]]};
    float *const right[2] = {state->voiceRight[v[0]], state->voiceRight[v[n - 1]]};
    VoiceFrames *const f[2] = {frames[v[0]], frames[v[n - 1]]};
    const int M = tnr_f64_to_i32_sat(b->modeCount[v[0]]);
    if (n == 2) return renderOn<2, PlainFloat>(isa, M, b, v, f, from, to, left, right, nullptr, until);
    if (b->tiny[v[0]] == PATH_TINY)
        return renderOn<1, Shadows>(isa, M, b, v, f, from, to, left, right, nullptr, until);
    if (b->tiny[v[0]] == PATH_MIXED) {
        // A group multiplies wide when either of its modes is not normal.
        bool wide[3] = {false, false, false};
        for (int q = 0; q < M; ++q) wide[q / 2] = wide[q / 2] || classes[v[0]][q] != MODE_NORMAL;
        // With AVX-512, process renders mixed voices through renderMixed.
        if (isa == ISA_SSE2)
            return renderOn<ISA_SSE2, 1, WideSse2>(M, b, v, f, from, to, left, right, wide, until);
        return renderOn<ISA_AVX, 1, WideAvx>(M, b, v, f, from, to, left, right, wide, until);
    }
    return renderOn<1, PlainFloat>(isa, M, b, v, f, from, to, left, right, nullptr, until);
}

// One call's mix: the sounding voices' rows (voice sounding[k] up to frame
// until[k]) summed into the output frames [start, end), and the last
// frame's sums.
struct MixCall {
    const ProcessorState *state;
    const int *sounding, *until;
    int n, start, end, frames;
    bool anyTiny;  // a voice sounds on its shadows
    double master;
    float *out;
};

// The sums run in float, voice by voice in order, each voice over its
// frames at once: every frame's sum still adds the voices in order, as a
// frame-by-frame render would, and the loops are elementwise, so any vector
// width gives the same bits. Every contribution is a float (the shadow path
// narrows its own exactly), and a float add costs no assist even when an
// operand or the sum is subnormal. Only the master level's multiply would:
// when a voice sounds on its shadows its sums can be subnormal, so that
// product is taken in double, where the product of a float and the level is
// rounded to single precision once, exactly as the narrowing of the double
// product names it.
inline void mixVoices(const MixCall &c, float &m0, float &m1) {
    alignas(32) float sum0[VELMORA_MAX_FRAMES], sum1[VELMORA_MAX_FRAMES];
    for (int i = c.start; i < c.end; ++i) sum0[i] = 0, sum1[i] = 0;
    for (int k = 0; k < c.n; ++k) {
        const float *l = c.state->voiceLeft[c.sounding[k]], *r = c.state->voiceRight[c.sounding[k]];
        for (int i = c.start; i < c.until[k]; ++i) {
            sum0[i] = sum0[i] + l[i];
            sum1[i] = sum1[i] + r[i];
        }
    }
    float *out = c.out;
    if (c.anyTiny) {
        for (int i = c.start; i < c.end; ++i) {
            out[i] = static_cast<float>(static_cast<double>(sum0[i]) * c.master);
            out[c.frames + i] = static_cast<float>(static_cast<double>(sum1[i]) * c.master);
        }
    } else {
        const float masterf = static_cast<float>(c.master);
        for (int i = c.start; i < c.end; ++i) {
            out[i] = sum0[i] * masterf;
            out[c.frames + i] = sum1[i] * masterf;
        }
    }
    m0 = c.end > c.start ? sum0[c.end - 1] : 0;
    m1 = c.end > c.start ? sum1[c.end - 1] : 0;
}

__attribute__((target("avx"), flatten)) void mixVoicesAvx(const MixCall &c, float &m0, float &m1) {
    mixVoices(c, m0, m1);
}

}  // namespace

void setRenderIsaLimit(int limit) {
    isaLimit = limit < ISA_SSE2 ? ISA_SSE2 : (limit > ISA_AVX512 ? ISA_AVX512 : limit);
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
    uint8_t classes[MAX_VOICES][MAX_MODES];
    for (int v = 0; v < MAX_VOICES; ++v)
        if (b->note[v] >= 0) chooseResonatorPath(b, v, classes[v]);

    const int start = tnr_f64_to_i32_sat(blk.start);
    const int end = start + tnr_f64_to_i32_sat(blk.count);
    const int frames = tnr_f64_to_i32_sat(blk.frames);
    const double master = b->masterLevel;

    // Voices are independent within a call (events fall between calls), so
    // each runs through all the frames on its own; the mix then adds their
    // contributions frame by frame in voice order, as a frame-by-frame
    // render would. A voice adds nothing after the frame it was freed in.
    int sounding[MAX_VOICES], until[MAX_VOICES], n = 0;
    for (int v = 0; v < MAX_VOICES; ++v)
        if (b->note[v] >= 0) sounding[n++] = v;
    const Isa isa = renderIsa();
    // Known before any voice is freed (which resets its path).
    bool anyTiny = false;
    for (int k = 0; k < n; ++k) anyTiny = anyTiny || b->tiny[sounding[k]] == PATH_TINY;
    // The envelopes and strikes of every voice on the float path (renderFloat),
    // all in one pass, so that their serial noise filters overlap.
    VoiceFrames voiceCall[MAX_VOICES];
    VoiceFrames *byVoice[MAX_VOICES] = {};
    int floatVoices[MAX_VOICES], nf = 0;
    for (int k = 0; k < n; ++k) {
        const int v = sounding[k];
        if (b->tiny[v] == PATH_FLOAT || (b->tiny[v] == PATH_MIXED && isa != ISA_AVX512)) {
            byVoice[v] = &voiceCall[nf];
            floatVoices[nf++] = v;
        }
    }
    voiceFrames(b, floatVoices, nf, start, end, voiceCall);
    // From AVX on, float voices of one recipe length go in pairs (see
    // renderFloat), and on AVX-512 so do mixed ones (see renderMixed): such
    // a voice waits for the next one on its path.
    auto paired = [&](uint8_t path) {
        return (path == PATH_FLOAT && isa >= ISA_AVX) || (path == PATH_MIXED && isa == ISA_AVX512);
    };
    auto render = [&](int k0, int k1) {  // k1 < 0: k0 alone
        const int v[2] = {sounding[k0], k1 < 0 ? -1 : sounding[k1]};
        int ends[2];
        if (isa == ISA_AVX512 && b->tiny[v[0]] == PATH_MIXED)
            renderMixedVoices(state, v, k1 < 0 ? 1 : 2, start, end, classes, ends);
        else
            renderVoices(isa, state, v, k1 < 0 ? 1 : 2, start, end, classes, byVoice, ends);
        until[k0] = ends[0];
        if (k1 >= 0) until[k1] = ends[1];
    };
    int waiting[3] = {-1, -1, -1};  // per path: a voice (its place in sounding) not yet rendered
    for (int k = 0; k < n; ++k) {
        const uint8_t path = b->tiny[sounding[k]];
        int &w = waiting[path];
        if (!paired(path)) {
            render(k, -1);
        } else if (w < 0) {
            w = k;
        } else if (b->modeCount[sounding[w]] == b->modeCount[sounding[k]]) {
            render(w, k);
            w = -1;
        } else {
            render(w, -1);
            w = k;
        }
    }
    for (int w : waiting)
        if (w >= 0) render(w, -1);
    float m0 = 0, m1 = 0;
    const MixCall mix = {state, sounding, until, n, start, end, frames, anyTiny, master, blk.outputView};
    if (isa == ISA_SSE2)
        mixVoices(mix, m0, m1);
    else
        mixVoicesAvx(mix, m0, m1);
    const double mix0 = m0, mix1 = m1;
    state->mix[0] = mix0;
    state->mix[1] = mix1;
    return true;
}

}  // namespace velmora
