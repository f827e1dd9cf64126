// The note processor's life cycle: states and render requests made and
// released through their reference counts, prepare and reset.
#include "kernel/velmora_kernel.h"

#include "runtime/core/tnr_bytes.h"
#include "runtime/core/tnr_trap.h"

#include <new>

namespace velmora {

ProcessorState *createState() {
    // The nothrow form gives null when memory runs out, so exhaustion goes through tnr_oom rather
    // than std::bad_alloc.
    ProcessorState *s = new (std::nothrow) ProcessorState{};
    if (s == nullptr) tnr_oom();
    s->rc = 1;
    s->mix[0] = s->mix[1] = 0;
    s->fixedVelocity = 0;
    s->performanceVelocity = 0.8;
    s->prepared = false;
    s->sampleRate = 48000;
    s->voices = nullptr;
    // Until this function returns, only the local pointer holds the state, so anything thrown
    // while the bank is built must free it here before travelling on.
    try {
        s->voices = initVelmoraVoice(48000);
    } catch (...) {
        delete s;
        throw;
    }
    return s;
}

void destroyState(ProcessorState *state) {
    // A count of 2 drops to 1 and returns; a count of 1 reaches 0 and frees the bank, then the
    // state.
    if (state == nullptr || --state->rc > 0) return;
    freeVoiceBank(state->voices);
    delete state;
}

void *retainState_v(void *state) {
    if (state != nullptr) static_cast<ProcessorState *>(state)->rc += 1;
    return state;
}

void releaseState_v(void *state) { destroyState(static_cast<ProcessorState *>(state)); }

ProcessBlock *newProcessBlock(tnr_bytes *input, tnr_bytes *output, double frames) {
    ProcessBlock *b = new (std::nothrow) ProcessBlock{};
    // The request takes over both views even when it cannot be made, so they are released before
    // the trap.
    if (b == nullptr) {
        tnr_bytes_release(input);
        tnr_bytes_release(output);
        tnr_oom();
    }
    *b = ProcessBlock{1, frames, 0, 0, static_cast<const float *>(input->data), tnr_bytes_len(input), 0,
                      static_cast<float *>(output->data), tnr_bytes_len(output), 2, input, output};
    return b;
}

void *retainBlock_v(void *block) {
    if (block != nullptr) static_cast<ProcessBlock *>(block)->rc += 1;
    return block;
}

void releaseBlock_v(void *block) {
    ProcessBlock *b = static_cast<ProcessBlock *>(block);
    if (b == nullptr || --b->rc > 0) return;
    tnr_bytes_release(b->inputOwner);
    tnr_bytes_release(b->outputOwner);
    delete b;
}

bool prepare(ProcessorState *state, const PrepareConfig &config) {
    // Cleared first, so a refused configuration leaves the state unprepared, still holding its
    // earlier rate and bank.
    state->prepared = false;
    const double rate = config.sampleRate;
    // rate - rate is 0 only for finite numbers: infinity and NaN both give NaN, which fails the
    // test.
    if (!(rate - rate == 0 && rate > 0) || config.maxFrames != VELMORA_MAX_FRAMES || config.inputChannels != 0 ||
        config.outputChannels != 2)
        return false;
    state->sampleRate = rate;
    // Built before the old bank is freed, so a trap here leaves state->voices pointing at a live
    // bank.
    VoiceBank *fresh = initVelmoraVoice(rate);
    freeVoiceBank(state->voices);
    state->voices = fresh;
    state->fixedVelocity = 0;
    state->performanceVelocity = 0.8;
    state->prepared = true;
    return true;
}

// Parameters live in the bank, so replacing it drops them along with the sounding voices; mix,
// sampleRate and prepared stay as they were.
void reset(ProcessorState *state) {
    VoiceBank *fresh = initVelmoraVoice(state->sampleRate);
    freeVoiceBank(state->voices);
    state->voices = fresh;
    state->fixedVelocity = 0;
    state->performanceVelocity = 0.8;
}

}  // namespace velmora
