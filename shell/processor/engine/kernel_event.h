#pragma once
// Engine events and the engine's MIDI output entries.
//
// KernelEvent is one queued engine event. The processor's push operations write
// whole records (unused fields 0, `absoluteFrame` 0, `stamped` false); the rate
// adapter alone sets `absoluteFrame` and `stamped`. Kinds: 0 parameter change
// (`index` = parameter id, `value` plain), 1 note-on (`note`, `value` = velocity
// 0..1), 2 note-off (`note`, `value` 0), 3 controller (`index` = controller
// number, `value` 0..127). The queue holds at most ENGINE_EVENT_CAPACITY events
// per host block.

#include <cstdint>

namespace halvo {

inline constexpr int ENGINE_EVENT_CAPACITY = 2048;
inline constexpr int MIDI_OUTPUT_CAPACITY = 2048;

inline constexpr std::int32_t ENGINE_EVENT_PARAMETER = 0;
inline constexpr std::int32_t ENGINE_EVENT_NOTE_ON = 1;
inline constexpr std::int32_t ENGINE_EVENT_NOTE_OFF = 2;
inline constexpr std::int32_t ENGINE_EVENT_CONTROLLER = 3;

struct KernelEvent {
    std::int32_t kind;
    std::int32_t sampleOffset;    // frame within the host block
    std::uint32_t index;          // parameter id or controller number, else 0
    double value;
    std::int32_t note;            // note-on and note-off, else 0
    std::uint32_t route;          // route of the input bus (always 0)
    std::uint32_t channel;        // MIDI channel 0..15
    std::uint64_t absoluteFrame;  // host input frame, set by the rate adapter
    bool stamped;                 // absoluteFrame has been set
};

struct MidiOutputEvent {
    std::int32_t sampleOffset;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
    std::uint8_t busIndex;
};

}  // namespace halvo
