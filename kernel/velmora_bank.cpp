// Voice bank construction and the parameter store.
#include "kernel/velmora_voice.h"

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_math.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <new>

namespace velmora {

// Shared by the whole process. The pointers own their arrays from buildVoiceTables until
// releaseVoiceTables, so nothing may hold one across a runtime_init, which releases and rebuilds
// them all.
VoiceTables voiceTables;

namespace {

// Taking the row by reference keeps N in its type, so the array's length follows the recipe table
// when that is resized. Every element is widened to double, whatever its source type.
template <class T, size_t N>
tnr_arr *numberArray(const T (&row)[N]) {
    tnr_arr *a = tnr_arr_new(0, N);
    for (size_t i = 0; i < N; ++i) tnr_arr_push_f64(a, static_cast<double>(row[i]));
    return a;
}

}  // namespace

// Releasing first lets a repeated call replace the tables without leaking. In runtime_init,
// releaseAll has already emptied them before the library reset, so here the release meets only
// null pointers.
void buildVoiceTables() {
    releaseVoiceTables();
    VoiceTables &t = voiceTables;
    t.modeCounts = numberArray(RECIPE_MODE_COUNTS);
    t.shapeFamily = numberArray(RECIPE_SHAPE_FAMILY);
    t.reference = numberArray(RECIPE_REFERENCE);
    t.damping = numberArray(RECIPE_DAMPING);
    t.ombak = numberArray(RECIPE_OMBAK);
    t.modeFreq = numberArray(RECIPE_MODE_FREQ);
    t.modeDecay = numberArray(RECIPE_MODE_DECAY);
    t.modeAmp = numberArray(RECIPE_MODE_AMP);
    t.slendroSteps = numberArray(SLENDRO_STEPS);
    t.pelogSteps = numberArray(PELOG_STEPS);
    t.justRatios = numberArray(JUST_RATIOS);
    t.slendroKeyMap = numberArray(SLENDRO_KEY_MAP);
    t.pelogKeyMap = numberArray(PELOG_KEY_MAP);
}

void releaseVoiceTables() {
    VoiceTables &t = voiceTables;
    tnr_arr *all[] = {t.modeCounts, t.shapeFamily, t.reference,    t.damping,    t.ombak,
                      t.modeFreq,   t.modeDecay,   t.modeAmp,      t.slendroSteps, t.pelogSteps,
                      t.justRatios, t.slendroKeyMap, t.pelogKeyMap};
    for (tnr_arr *a : all) tnr_arr_release(a);
    // Clearing the struct leaves no dangling pointers, so a second release cannot drop the same
    // references twice. A table added to buildVoiceTables must also join the list above, or this
    // line loses its only pointer.
    t = VoiceTables{};
}

namespace {

constexpr int32_t KIND_F32 = 2, KIND_F64 = 4;

// A new typed array, or a trap: these lengths are always valid, so a
// failure can only be exhausted memory (which traps inside) or an exception
// the check turns into a trap.
tnr_bytes *bankArray(int32_t kind, double length) {
    tnr_bytes *b = tnr_bytes_new(kind, length);
    if (b == nullptr) tnr_library_check_exc();
    return b;
}

}  // namespace

// Returns a bank holding one reference, owned by the caller. The sample rate is stored as given;
// tnpr_velmod_create has already refused zero, negative and non-finite rates.
VoiceBank *initVelmoraVoice(double sampleRate) {
    VoiceBank *b = new (std::nothrow) VoiceBank{};  // value-initialised
    if (b == nullptr) tnr_oom();
    b->rc = 1;
    // These two lists fix the order of the arrays slots: the resonator fields come first, then the
    // per-voice fields. The fields only borrow element pointers, while ownership stays with
    // arrays.
    float **resonator[] = {&b->gain, &b->coefRe, &b->coefIm, &b->stateRe, &b->stateIm};
    double **voice[] = {&b->note,          &b->gate,          &b->releasing,        &b->velocity,
                        &b->level,         &b->age,           &b->endFrame,         &b->startStamp,
                        &b->modeCount,     &b->normGain,      &b->releaseFrames,    &b->releaseStep,
                        &b->exciterRemaining, &b->exciterLength, &b->noiseCoef,     &b->noiseState,
                        &b->rngState,      &b->voiceHardness};
    // 5 resonator fields and 18 voice fields make 23. Equality with BANK_ARRAYS means the running
    // k can neither pass the end of arrays nor leave a slot unfilled.
    static_assert(sizeof resonator / sizeof resonator[0] + sizeof voice / sizeof voice[0] == BANK_ARRAYS);
    int k = 0;
    try {
        for (float **field : resonator) {
            // The owner goes into its slot before the element pointer is read, so an array is
            // already on the release list if a later allocation throws.
            b->arrays[k] = bankArray(KIND_F32, RESONATORS);
            *field = static_cast<float *>(b->arrays[k++]->data);
        }
        for (double **field : voice) {
            b->arrays[k] = bankArray(KIND_F64, MAX_VOICES);
            *field = static_cast<double *>(b->arrays[k++]->data);
        }
    } catch (...) {
        // Slots not yet reached are still null from the value-initialisation, so a half-built bank
        // can go through the ordinary release path. The rethrow lets the trap carry on to the
        // export's boundary.
        freeVoiceBank(b);
        throw;
    }
    // These values are written directly, without the clamping of setVelmoraParam. When
    // applyDefaults runs, PARAM_DEFAULTS replaces those that are public parameters; sampleRate and
    // startCounter are not among them.
    b->ampDecay = 4;
    b->ampRelease = 0.25;
    b->baseFreq = 440;
    b->damping = 1;
    b->decayScale = 1;
    b->hardness = 0.5;
    b->instrument = 0;
    b->masterLevel = 0.8;
    b->noise = 0.1;
    b->noteMode = 0;
    b->ombakAmount = 1;
    b->ombakRate = 3;
    b->sampleRate = sampleRate;
    b->size = 1;
    b->stereoWidth = 0.5;
    b->startCounter = 0;
    b->strikePosition = 0.5;
    b->tuningMode = TUNING_SLENDRO;
    b->tuningRoot = 0;
    b->velTone = 0.5;
    for (int v = 0; v < MAX_VOICES; ++v) {
        // Keys run from 0 to 127, so 0 would name a real key; -1 lies outside that range.
        b->note[v] = -1;
        b->normGain[v] = 1;
        b->rngState[v] = 1;
        b->voiceHardness[v] = 0.5;
    }
    return b;
}

// Does not look at rc, so the last reference must be gone before the call. Releasing the owners
// invalidates every element pointer taken from the bank.
void freeVoiceBank(VoiceBank *bank) {
    if (bank == nullptr) return;
    for (tnr_bytes *a : bank->arrays) tnr_bytes_release(a);
    delete bank;
}

// A NaN fails both comparisons and comes back unchanged, so callers must reject it first, as
// setParameter does.
static double limit(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

void setVelmoraParam(VoiceBank *b, double index, double v) {
    // The index is one of 0..15 as a double; anything else stores nothing.
    const int32_t i = tnr_f64_to_i32_sat(index);
    // A NaN index fails the range test, and 3.5 saturates to 3 and then differs from it. The
    // caller gets no sign that nothing was stored.
    if (!(index >= 0 && index < VELMORA_PARAM_COUNT) || index != static_cast<double>(i)) return;
    switch (i) {
    // Rounding comes before clamping, so the stored value is a whole number from 0 to RECIPE_COUNT
    // - 1: 1.4 becomes 1, and -3 becomes 0.
    case PARAM_IR_INSTRUMENT: b->instrument = limit(tnr_math_round(v), 0, RECIPE_COUNT - 1); break;
    case PARAM_IR_DECAY_SCALE: b->decayScale = limit(v, 0.1, 3); break;
    case PARAM_IR_DAMPING: b->damping = limit(v, 0.05, 4); break;
    case PARAM_IR_STEREO_WIDTH: b->stereoWidth = limit(v, 0, 1); break;
    case PARAM_OMBAK_AMOUNT: b->ombakAmount = limit(v, 0, 2); break;
    case PARAM_OMBAK_RATE: b->ombakRate = limit(v, 0, 20); break;
    case PARAM_EXCITER_HARDNESS: b->hardness = limit(v, 0, 1); break;
    case PARAM_EXCITER_NOISE: b->noise = limit(v, 0, 1); break;
    case PARAM_AMP_DECAY: b->ampDecay = limit(v, 0.05, 4); break;
    case PARAM_AMP_RELEASE: b->ampRelease = limit(v, 0.02, 4); break;
    case PARAM_TUNING_MODE: b->tuningMode = limit(tnr_math_round(v), 0, 4); break;
    case PARAM_TUNING_BASE_FREQ: b->baseFreq = limit(v, 220, 880); break;
    case PARAM_MASTER_LEVEL: b->masterLevel = limit(v, 0, 1); break;
    case PARAM_STRIKE_POSITION: b->strikePosition = limit(v, 0, 1); break;
    case PARAM_STRIKE_VEL_TONE: b->velTone = limit(v, 0, 1); break;
    case PARAM_IR_SIZE: b->size = limit(v, 0.5, 2); break;
    default: break;
    }
}

// The ids the shell's parameter table uses, in the same order.
static constinit auto k_id0 = tnr_str_make("ir.instrument");
static constinit auto k_id1 = tnr_str_make("ir.decayScale");
static constinit auto k_id2 = tnr_str_make("ir.damping");
static constinit auto k_id3 = tnr_str_make("ir.stereoWidth");
static constinit auto k_id4 = tnr_str_make("ombak.amount");
static constinit auto k_id5 = tnr_str_make("ombak.rate");
static constinit auto k_id6 = tnr_str_make("exciter.hardness");
static constinit auto k_id7 = tnr_str_make("exciter.noise");
static constinit auto k_id8 = tnr_str_make("amp.decay");
static constinit auto k_id9 = tnr_str_make("amp.release");
static constinit auto k_id10 = tnr_str_make("tuning.mode");
static constinit auto k_id11 = tnr_str_make("tuning.baseFreq");
static constinit auto k_id12 = tnr_str_make("master.level");
static constinit auto k_id13 = tnr_str_make("strike.position");
static constinit auto k_id14 = tnr_str_make("strike.velTone");
static constinit auto k_id15 = tnr_str_make("ir.size");
// Ids from here on lie beyond the 0..15 that setVelmoraParam stores, so setParameter handles them
// itself.
static constinit auto k_id16 = tnr_str_make("performance.fixedVelocity");
static constinit auto k_id17 = tnr_str_make("performance.velocity");
static constinit auto k_id18 = tnr_str_make("performance.noteMode");
static constinit auto k_id19 = tnr_str_make("tuning.root");

// The inverse of the search in setParameter: applyParameter turns an index into an id here, and
// setParameter finds the index again. An index outside 0..19 gives null.
tnr_str *parameterId(int index) {
    switch (index) {
    case 0: return tnr_str_lit(k_id0);
    case 1: return tnr_str_lit(k_id1);
    case 2: return tnr_str_lit(k_id2);
    case 3: return tnr_str_lit(k_id3);
    case 4: return tnr_str_lit(k_id4);
    case 5: return tnr_str_lit(k_id5);
    case 6: return tnr_str_lit(k_id6);
    case 7: return tnr_str_lit(k_id7);
    case 8: return tnr_str_lit(k_id8);
    case 9: return tnr_str_lit(k_id9);
    case 10: return tnr_str_lit(k_id10);
    case 11: return tnr_str_lit(k_id11);
    case 12: return tnr_str_lit(k_id12);
    case 13: return tnr_str_lit(k_id13);
    case 14: return tnr_str_lit(k_id14);
    case 15: return tnr_str_lit(k_id15);
    case 16: return tnr_str_lit(k_id16);
    case 17: return tnr_str_lit(k_id17);
    case 18: return tnr_str_lit(k_id18);
    case 19: return tnr_str_lit(k_id19);
    default: return nullptr;
    }
}

// Fails only for an unknown id or a non-finite value. A finite value out of range is clamped and
// still succeeds: 5 for the master level stores 1. A failure during process makes that call return
// 2 with its events still queued.
bool setParameter(ProcessorState *state, const tnr_str *id, double value) {
    int index = -1;
    for (int i = 0; i < VELMORA_PUBLIC_PARAM_COUNT; ++i) {
        if (tnr_str_eq(parameterId(i), id)) {
            index = i;
            break;
        }
    }
    if (index < 0) return false;
    if (!(value - value == 0)) return false;  // NaN or an infinity
    // Rounding to single precision makes a default, held as a double, match the same value sent
    // through the float event queue. 0.1 becomes about 0.1000000015, not the 0.1 that
    // initVelmoraVoice writes.
    const double v = f32(value);
    switch (index) {
    // On/off parameters switch at one half: 0.49 stores 0 and 0.5 stores 1. The two velocity
    // settings live in the processor state, the note mode and root in the bank.
    case PARAM_PERFORMANCE_FIXED_VELOCITY: state->fixedVelocity = v >= 0.5 ? 1 : 0; break;
    case PARAM_PERFORMANCE_VELOCITY: state->performanceVelocity = limit(v, 0, 1); break;
    case PARAM_PERFORMANCE_NOTE_MODE: state->voices->noteMode = v >= 0.5 ? 1 : 0; break;
    case PARAM_TUNING_ROOT: state->voices->tuningRoot = tnr_math_round(v); break;
    default: setVelmoraParam(state->voices, index, v); break;
    }
    return true;
}

}  // namespace velmora
