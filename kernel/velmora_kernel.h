#pragma once
// The kernel's internal interface, shared by its source files and its tests:
// the note processor's records (the voice bank, holding one instance's
// parameters and its 8 voices of 6 resonator pairs; the processor state
// around it; the configuration and render request the entry module hands
// in) and every operation on them, grouped by the file that defines it.
//
// Numbers are doubles, but every stored synthesis quantity is a
// single-precision value widened back: output matches the reference only when
// exactly the narrowing steps of the note set-up and the renderer are taken,
// in their written order. Resonator poles, gains and states are kept as
// floats (a float product or sum of two floats rounds exactly as the double
// one narrowed again), which is what lets the renderer run in float.
//
// Resonator (voice v, mode q, partner p) is element (v * 6 + q) * 2 + p;
// partner 0 feeds the left channel, partner 1 the right.
//
// Ownership: createState returns a new state owned by the caller
// (destroyState frees it, with its bank); prepare and reset replace the bank
// they hold. Nothing on the render or event path allocates or frees.

#include "kernel/velmora_tables.h"

#include <cstdint>

struct tnr_str;
struct tnr_bytes;

namespace velmora {

inline constexpr int BANK_ARRAYS = 23;  // 5 per resonator, 18 per voice

struct VoiceBank {
    int64_t rc;  // 1: each bank belongs to one processor state

    // Parameters (the single-precision forms of what was set, limited).
    double ampDecay, ampRelease, baseFreq, damping, decayScale, hardness, instrument, masterLevel, noise,
        noteMode, ombakAmount, ombakRate, sampleRate, size, stereoWidth, startCounter, strikePosition,
        tuningMode, tuningRoot, velTone;

    // The synthesis state lives in runtime typed arrays (owned, in
    // `arrays`), reached through their element pointers below. Per resonator
    // (96, Float32: every value stored is a single-precision one; the
    // storage is 16-byte aligned, so a voice's twelve are three aligned
    // groups of four):
    float *gain, *coefRe, *coefIm, *stateRe, *stateIm;
    // Per voice (8, Float64):
    double *note, *gate, *releasing, *velocity, *level, *age, *endFrame, *startStamp, *modeCount, *normGain,
        *releaseFrames, *releaseStep, *exciterRemaining, *exciterLength, *noiseCoef, *noiseState, *rngState,
        *voiceHardness;
    tnr_bytes *arrays[BANK_ARRAYS];

    // Renderer bookkeeping, not part of the voice's sound: the voice's
    // resonator path (0 float; 1 every mode tiny, on the double shadows
    // below, which then hold the states instead of stateRe/stateIm; 2 some
    // modes tiny, still on the float states but multiplying those groups
    // through double), chosen so that a float multiply never meets a
    // subnormal (see velmora_render.cpp).
    uint8_t tiny[MAX_VOICES];
    alignas(16) double tinyRe[RESONATORS];
    alignas(16) double tinyIm[RESONATORS];
    // Each voice's Hann window, filled as its strike plays: the window
    // depends only on the frame and the strike length, so a voice struck
    // again with the same length reads it instead of computing a cosine.
    float window[MAX_VOICES][1152];
    int32_t windowLength[MAX_VOICES];  // the strike length it was filled for, 0 for none
    int32_t windowFilled[MAX_VOICES];  // entries 0 .. windowFilled - 1 are valid
};

struct ProcessorState {
    int64_t rc;  // reference count; the entry module's `states` array holds one
    double mix[2];
    double fixedVelocity;
    double performanceVelocity;
    bool prepared;
    double sampleRate;
    VoiceBank *voices;  // owned
    // Render scratch: each sounding voice's narrowed contribution to the two
    // channel sums per frame, summed in voice order once every voice has
    // run through the frames of a call.
    float voiceLeft[MAX_VOICES][VELMORA_MAX_FRAMES];
    float voiceRight[MAX_VOICES][VELMORA_MAX_FRAMES];
};

struct PrepareConfig {
    double inputChannels, maxFrames, outputChannels, sampleRate;
};

struct ProcessBlock {
    int64_t rc;     // reference count; the entry module's `blocks` array holds one
    double frames;  // frames per channel in outputView; the right channel starts here
    double count;   // frames to render
    double start;   // first frame to render
    const float *inputView;
    double inputViewCount;
    double inputChannels;
    float *outputView;
    double outputViewCount;
    double outputChannels;
    tnr_bytes *inputOwner, *outputOwner;  // the typed-array views behind the two pointers, or null
};

// f32(x): x rounded to the nearest single-precision value (ties to even) and
// widened back. Finite values beyond the float range become infinities, as
// the conversion defines, without the undefined cast.
inline double f32(double x) noexcept {
    if (x >= 0x1.ffffffp127) return __builtin_inf();
    if (x <= -0x1.ffffffp127) return -__builtin_inf();
    return static_cast<double>(static_cast<float>(x));
}

// Voice bank (velmora_voice_bank.cpp). initVelmoraVoice: new bank, every
// voice free; exhausted memory traps. freeVoiceBank takes the bank and
// releases its typed arrays (null is ignored).
VoiceBank *initVelmoraVoice(double sampleRate);
void freeVoiceBank(VoiceBank *bank);

// Parameters (velmora_params.cpp). setVelmoraParam stores a bank parameter
// by index, limited; any other index stores nothing.
void setVelmoraParam(VoiceBank *bank, double index, double value);
// Parameter ids in index order, as immortal runtime strings (borrowed).
tnr_str *parameterId(int index);
// Borrowed: id. False with nothing stored for an unknown id or a value that
// is not finite.
bool setParameter(ProcessorState *state, const tnr_str *id, double value);

// Notes (velmora_notes.cpp).
bool handleEvent(ProcessorState *state, double kind, double note, double value);
void velmoraReleaseVoice(VoiceBank *bank, int v, double seconds);
void velmoraFreeVoice(VoiceBank *bank, int v);
// The frequency a key sounds at under the bank's tuning, 0 when the key is
// outside the scale. Velocity-free part of a note-on, exposed for tests.
double keyFrequency(const VoiceBank *bank, double n);

// Life cycle (velmora_lifecycle.cpp). createState: new state (count 1);
// destroyState takes one reference (null is ignored) and frees the state
// with its bank at zero. The _v forms are the callbacks of a reference
// array: retain returns its argument with one reference added.
ProcessorState *createState();
void destroyState(ProcessorState *state);
void *retainState_v(void *state);
void releaseState_v(void *state);
// New render request (count 1) over the two views, which it takes over;
// releasing its last reference releases them.
ProcessBlock *newProcessBlock(tnr_bytes *input, tnr_bytes *output, double frames);
void *retainBlock_v(void *block);
void releaseBlock_v(void *block);
bool prepare(ProcessorState *state, const PrepareConfig &config);
void reset(ProcessorState *state);
// Render (velmora_render.cpp).
bool process(ProcessorState *state, const ProcessBlock &block);

}  // namespace velmora
