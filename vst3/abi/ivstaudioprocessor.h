/*
 * Defines the audio half's calls and the records they carry. The host agrees on bus arrangements
 * and sample size first, fixes the limits with setupProcessing while the component is inactive,
 * then calls process once per block with a ProcessData. The symbolicSampleSize chosen at setup
 * decides which buffer pointers are valid in each block.
 */
#pragma once
// IAudioProcessor and IProcessContextRequirements with the processing records:
// ProcessSetup, AudioBusBuffers and ProcessData.

#include "vst3/abi/ivstevents.h"
#include "vst3/abi/ivstparameterchanges.h"
#include "vst3/abi/ivstprocesscontext.h"
#include "vst3/abi/vsttypes.h"

namespace Steinberg {
namespace Vst {

enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

constexpr uint32 kNoTail = 0;
// The largest uint32, so code adding a tail to a sample position must test for it first.
constexpr uint32 kInfiniteTail = kMaxInt32u;

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    // Three int32 fields end at byte 12, so the default alignment puts this double at 16.
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // With two channels, 3 marks both silent and 2 only the second.
    uint64 silenceFlags;  // bit n set: channel n is silent
    // Nothing here tells which member is live; read ProcessData::symbolicSampleSize before
    // choosing.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

// Everything here is borrowed from the host for the duration of one process call.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // At most maxSamplesPerBlock, and may be 0 when the host only delivers parameter changes.
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
public:
    virtual tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                  SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 PLUGIN_API getLatencySamples() = 0;
    virtual tresult PLUGIN_API setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult PLUGIN_API setProcessing(TBool state) = 0;
    // Runs on the audio thread in realtime mode, so implementations must not block or allocate.
    virtual tresult PLUGIN_API process(ProcessData& data) = 0;
    virtual uint32 PLUGIN_API getTailSamples() = 0;
    VST3_INTERFACE_IID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

class IProcessContextRequirements : public FUnknown {
public:
    // Bits are or-ed together: tempo and transport state give 64 + 1024 = 1088.
    enum Flags : uint32 {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10,
    };
    virtual uint32 PLUGIN_API getProcessContextRequirements() = 0;
    VST3_INTERFACE_IID(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

}  // namespace Vst
}  // namespace Steinberg
