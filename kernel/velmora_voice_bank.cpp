// The voice bank: the recipe tables the notes read, and a bank's typed
// arrays with every voice free.
#include "kernel/velmora_kernel.h"

#include "runtime/core/tnr_arr.h"
#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_math.h"
#include "runtime/core/tnr_str.h"
#include "runtime/core/tnr_trap.h"

#include <new>

namespace velmora {

VoiceTables voiceTables;

namespace {

// N is deduced from the row, so the loop covers a table of whatever length. Integer rows are
// widened: a -1 in a key map is stored as -1.0.
template <class T, size_t N>
tnr_arr *numberArray(const T (&row)[N]) {
    tnr_arr *a = tnr_arr_new(0, N);
    for (size_t i = 0; i < N; ++i) tnr_arr_push_f64(a, static_cast<double>(row[i]));
    return a;
}

}  // namespace

void buildVoiceTables() {
    // A repeated initialisation would otherwise overwrite the old pointers and leak their arrays.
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
    // Every field of VoiceTables has to be listed: the reset below nulls them all, so a table left
    // out here would leak.
    tnr_arr *all[] = {t.modeCounts, t.shapeFamily, t.reference,    t.damping,    t.ombak,
                      t.modeFreq,   t.modeDecay,   t.modeAmp,      t.slendroSteps, t.pelogSteps,
                      t.justRatios, t.slendroKeyMap, t.pelogKeyMap};
    for (tnr_arr *a : all) tnr_arr_release(a);
    // With the pointers null, the next buildVoiceTables cannot release the same arrays twice.
    t = VoiceTables{};
}

namespace {

// A new typed array, or a trap: these lengths are always valid, so a
// failure can only be exhausted memory (which traps inside) or an exception
// the check turns into a trap.
tnr_bytes *bankArray(int32_t kind, double length) {
    tnr_bytes *b = tnr_bytes_new(kind, length);
    if (b == nullptr) tnr_library_check_exc();
    return b;
}

}  // namespace

VoiceBank *initVelmoraVoice(double sampleRate) {
    VoiceBank *b = new (std::nothrow) VoiceBank{};  // value-initialised
    if (b == nullptr) tnr_oom();
    b->rc = 1;
    // List order fixes each field's place in arrays: gain is 0, stateIm 4, note 5 and
    // voiceHardness 22.
    float **resonator[] = {&b->gain, &b->coefRe, &b->coefIm, &b->stateRe, &b->stateIm};
    double **voice[] = {&b->note,          &b->gate,          &b->releasing,        &b->velocity,
                        &b->level,         &b->age,           &b->endFrame,         &b->startStamp,
                        &b->modeCount,     &b->normGain,      &b->releaseFrames,    &b->releaseStep,
                        &b->exciterRemaining, &b->exciterLength, &b->noiseCoef,     &b->noiseState,
                        &b->rngState,      &b->voiceHardness};
    // 5 + 18 = 23 fields; adding one without raising BANK_ARRAYS stops the build.
    static_assert(sizeof resonator / sizeof resonator[0] + sizeof voice / sizeof voice[0] == BANK_ARRAYS);
    int k = 0;
    try {
        for (float **field : resonator) {
            // The bank's reference is kept in arrays, while the field only points into that
            // array's data and must not be used after its release.
            b->arrays[k] = bankArray(tnr_bytes_f32, RESONATORS);
            *field = static_cast<float *>(b->arrays[k++]->data);
        }
        for (double **field : voice) {
            b->arrays[k] = bankArray(tnr_bytes_f64, MAX_VOICES);
            *field = static_cast<double *>(b->arrays[k++]->data);
        }
    } catch (...) {
        // The caller has not received the bank yet, so a failure part-way must release the arrays
        // made so far here.
        freeVoiceBank(b);
        throw;
    }
    // These settings repeat PARAM_DEFAULTS by value (ampDecay 4 is its entry 8), so a changed
    // default has to be changed in both places. As 4 is above DECAY_OPEN, a new bank starts with
    // the level holding.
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
    // Only these four per-voice arrays get explicit values; the others keep what tnr_bytes_new put
    // in them.
    for (int v = 0; v < MAX_VOICES; ++v) {
        b->note[v] = -1;
        b->normGain[v] = 1;
        b->rngState[v] = 1;
        b->voiceHardness[v] = 0.5;
    }
    return b;
}

// Does not look at rc, so the caller must be giving up the last reference.
void freeVoiceBank(VoiceBank *bank) {
    if (bank == nullptr) return;
    for (tnr_bytes *a : bank->arrays) tnr_bytes_release(a);
    delete bank;
}

}  // namespace velmora
