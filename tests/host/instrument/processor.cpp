/*
 * Plays one sine voice from note events and a gain, and saves or restores that gain as state. A
 * process call takes the block's gain first, then walks the events, rendering the frames before an
 * event with the old voice and applying the event afterwards, so a note starts at its own frame.
 * The voice fields carry over between blocks, which lets a held note continue. The gain is atomic
 * because setState and getState use it as well as process.
 */
#include "tests/host/instrument/processor.h"

#include <algorithm>
#include <cmath>

#include "tests/host/instrument/instrument_ids.h"

namespace testinstrument {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {
constexpr double kTwoPi = 6.283185307179586476925286766559;
// Equal temperament around A4 = MIDI 69 = 440 Hz.
double pitchToHz(int16 pitch) { return 440.0 * std::exp2((pitch - 69) / 12.0); }
}  // namespace

Processor::Processor() {
    setControllerClass(kControllerUID);
    gain_.store(kDefaultGain);
}

// AudioEffect reaches FUnknown through several bases, so the cast names one path to keep the
// conversion unambiguous.
FUnknown* Processor::create(void*) { return static_cast<IAudioProcessor*>(new Processor); }

tresult PLUGIN_API Processor::initialize(FUnknown* context) {
    const tresult r = AudioEffect::initialize(context);
    if (r != kResultOk) return r;
    addAudioOutput(u"Stereo Out", SpeakerArr::kStereo);
    addEventInput(u"Notes", 1);
    return kResultOk;
}

tresult PLUGIN_API Processor::setActive(TBool state) {
    // Runs on activation and deactivation alike, so a held note does not resume and the next one
    // starts at sin(0).
    sounding_ = false;
    phase_ = 0;
    return AudioEffect::setActive(state);
}

void Processor::applyParameterChanges(IParameterChanges* changes) {
    if (!changes) return;
    const int32 n = changes->getParameterCount();
    for (int32 i = 0; i < n; ++i) {
        IParamValueQueue* q = changes->getParameterData(i);
        if (!q || q->getParameterId() != kGainId) continue;
        const int32 points = q->getPointCount();
        int32 offset = 0;
        ParamValue v = 0;
        // The block is short; the last point stands for all of it.
        if (points > 0 && q->getPoint(points - 1, offset, v) == kResultOk && v >= 0.0 && v <= 1.0)
            gain_.store(v);
    }
}

void Processor::applyEvent(const Event& e) {
    if (e.type == Event::kNoteOnEvent) {
        // Returns before touching the voice, so a bad pitch leaves the current note playing.
        if (e.noteOn.pitch < 0 || e.noteOn.pitch > 127) return;
        sounding_ = e.noteOn.velocity > 0;
        pitch_ = e.noteOn.pitch;
        amplitude_ = std::clamp(static_cast<double>(e.noteOn.velocity), 0.0, 1.0);
        // Radians per frame: pitch 69 at 48000 Hz gives 2π * 440 / 48000, about 0.0576. The phase
        // is kept, so a new note continues the wave from where it stands.
        step_ = kTwoPi * pitchToHz(pitch_) / processSetup.sampleRate;
    } else if (e.type == Event::kNoteOffEvent && e.noteOff.pitch == pitch_) {
        sounding_ = false;
    }
}

bool Processor::render(AudioBusBuffers& out, int32 from, int32 to) {
    const double gain = gain_.load();
    for (int32 i = from; i < to; ++i) {
        float s = 0;
        if (sounding_) {
            s = static_cast<float>(amplitude_ * gain * std::sin(phase_));
            phase_ += step_;
            if (phase_ >= kTwoPi) phase_ -= kTwoPi;
        }
        for (int32 c = 0; c < out.numChannels; ++c) out.channelBuffers32[c][i] = s;
    }
    return sounding_ && to > from;
}

tresult PLUGIN_API Processor::process(ProcessData& data) {
    applyParameterChanges(data.inputParameterChanges);
    const bool haveOutput = data.numOutputs > 0 && data.outputs && data.outputs[0].numChannels > 0 &&
                            data.outputs[0].channelBuffers32 && data.numSamples > 0;
    // The gain changes are already applied when this refuses the block.
    if (haveOutput && data.symbolicSampleSize != kSample32) return kResultFalse;
    // Checked before rendering because render writes through these pointers unchecked.
    if (haveOutput)
        for (int32 c = 0; c < data.outputs[0].numChannels; ++c)
            if (!data.outputs[0].channelBuffers32[c]) return kInvalidArgument;
    // With no output, events still update the voice, at frame 0.
    const int32 frames = haveOutput ? data.numSamples : 0;

    // Events apply at their offsets, clamped into the block; a list that is not
    // sorted still plays, each event no earlier than the one before it.
    int32 done = 0;
    bool sounded = false;
    const int32 count = data.inputEvents ? data.inputEvents->getEventCount() : 0;
    for (int32 i = 0; i < count; ++i) {
        Event e{};
        if (data.inputEvents->getEvent(i, e) != kResultOk || e.busIndex != 0) continue;
        // In a 512-frame block, offsets 300 then 100 both apply at 300, and 600 applies at 512, so
        // it is first heard in the next block.
        const int32 at = std::clamp(e.sampleOffset, done, frames);
        if (haveOutput) sounded |= render(data.outputs[0], done, at);
        done = at;
        applyEvent(e);
    }
    if (haveOutput) {
        sounded |= render(data.outputs[0], done, frames);
        const int32 ch = data.outputs[0].numChannels;
        // One bit per channel: stereo silence is (1 << 2) - 1 = 3. Shifting by 64 would be
        // undefined, hence the separate case.
        data.outputs[0].silenceFlags = sounded ? 0 : (ch >= 64 ? ~0ull : (1ull << ch) - 1);
    }
    return kResultOk;
}

tresult PLUGIN_API Processor::setState(IBStream* state) {
    if (!state) return kInvalidArgument;
    double g = 0;
    if (!readGain(state, g)) return kResultFalse;
    gain_.store(g);
    // Tell the controller what the processor now plays with.
    IPtr<IMessage> msg = owned(allocateMessage());
    IAttributeList* attributes = msg ? msg->getAttributes() : nullptr;
    // Without a message the new gain still holds and the call still succeeds.
    if (attributes) {
        msg->setMessageID(kStateAppliedMessage);
        attributes->setFloat(kGainAttr, g);
        sendMessage(msg);
    }
    return kResultOk;
}

tresult PLUGIN_API Processor::getState(IBStream* state) {
    if (!state) return kInvalidArgument;
    return writeGain(state, gain_.load()) ? kResultOk : kResultFalse;
}

}  // namespace testinstrument
