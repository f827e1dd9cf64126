// The parameter store: the ids programs name the parameters by, and the
// limits each value is held to as it is stored.
#include "kernel/velmora_kernel.h"

#include "runtime/core/tnr_math.h"
#include "runtime/core/tnr_str.h"

namespace velmora {

// Turns a textual parameter id and a value into a clamped field of the voice bank or processor
// state. setParameter finds the id's position by comparing it with each string parameterId
// returns, rejects non-finite values and narrows the rest, then stores the performance settings
// and tuning root itself and hands other positions to setVelmoraParam. That method can also be
// called with a numeric index, which it validates first. The renderer reads several of these
// fields on each call, so a change between calls reaches voices already sounding.
static double limit(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

void setVelmoraParam(VoiceBank *b, double index, double v) {
    // The index is one of 0..15 as a double; anything else stores nothing.
    const int32_t i = tnr_f64_to_i32_sat(index);
    // Written as a negated range test so that a NaN index, which fails every comparison, is
    // refused too. The last test drops fractions: 3.5 equals no converted integer.
    if (!(index >= 0 && index < VELMORA_PARAM_COUNT) || index != static_cast<double>(i)) return;
    switch (i) {
    // Rounding comes before the limit, so the stored choice is whole and in range: 2.4 gives 2,
    // and -3 gives 0.
    case PARAM_IR_INSTRUMENT: b->instrument = limit(tnr_math_round(v), 0, RECIPE_COUNT - 1); break;
    case PARAM_IR_DECAY_SCALE: b->decayScale = limit(v, 0.1, 3); break;
    case PARAM_IR_DAMPING: b->damping = limit(v, 0.05, 4); break;
    case PARAM_IR_STEREO_WIDTH: b->stereoWidth = limit(v, 0, 1); break;
    case PARAM_OMBAK_AMOUNT: b->ombakAmount = limit(v, 0, 2); break;
    case PARAM_OMBAK_RATE: b->ombakRate = limit(v, 0, 20); break;
    case PARAM_EXCITER_HARDNESS: b->hardness = limit(v, 0, 1); break;
    // The renderer scales the strike by noise * 0.65 + 0.35, so 0 still leaves a factor of 0.35
    // and 1 gives the full 1.
    case PARAM_EXCITER_NOISE: b->noise = limit(v, 0, 1); break;
    // VoiceEnvelope multiplies this by the sample rate and divides the voice's age by the result,
    // so the lower limit also keeps that divisor above zero: 0.05 at 48000 Hz is 2400 frames.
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
// A string's number here must match its PARAM_ constant, because setParameter switches on the
// position it matched.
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
static constinit auto k_id16 = tnr_str_make("performance.fixedVelocity");
static constinit auto k_id17 = tnr_str_make("performance.velocity");
static constinit auto k_id18 = tnr_str_make("performance.noteMode");
static constinit auto k_id19 = tnr_str_make("tuning.root");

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

// Returns false, with nothing stored, for an unknown id or a non-finite value. A value outside its
// limits is clamped and still returns true.
bool setParameter(ProcessorState *state, const tnr_str *id, double value) {
    int index = -1;
    for (int i = 0; i < VELMORA_PUBLIC_PARAM_COUNT; ++i) {
        if (tnr_str_eq(parameterId(i), id)) {
            index = i;
            break;
        }
    }
    if (index < 0) return false;
    // This must precede the stores: limit returns a NaN unchanged, since both its comparisons are
    // false.
    if (!(value - value == 0)) return false;  // NaN or an infinity
    // The thresholds and limits below see the narrowed value: 0.499999999 becomes 0.5 and switches
    // a flag on.
    const double v = f32(value);
    switch (index) {
    case PARAM_PERFORMANCE_FIXED_VELOCITY: state->fixedVelocity = v >= 0.5 ? 1 : 0; break;
    case PARAM_PERFORMANCE_VELOCITY: state->performanceVelocity = limit(v, 0, 1); break;
    case PARAM_PERFORMANCE_NOTE_MODE: state->voices->noteMode = v >= 0.5 ? 1 : 0; break;
    case PARAM_TUNING_ROOT: state->voices->tuningRoot = tnr_math_round(v); break;
    default: setVelmoraParam(state->voices, index, v); break;
    }
    return true;
}

}  // namespace velmora
